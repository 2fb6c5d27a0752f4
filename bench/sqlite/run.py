#!/usr/bin/python3
"""The SQLite extension's benchmark, every figure in one run: the aggregate
query over the 1,000,000-record table of orders read by the module `dbf`,
by SpatiaLite's VirtualDbf and from the table loaded into SQLite with
dbfexport's SQL, in turns, best of RUNS; a rowid lookup; and peak memory on
100,000 and 1,000,000 records. Exits 1 when a goal is missed.

  bench/sqlite/run.py [--build DIR] [--runs N]

DIR is a build with the extension (the bench preset's, build/bench, by
default); the tables are written once into DIR/sqlite-bench (make_table.py)
and read from the page cache.
"""
import argparse
import os
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUERY = "SELECT count(*), sum(QTY), sum(PRICE) FROM {}"
LOOKUP = "SELECT * FROM {} WHERE rowid = 500000"
FULL_SCAN = "SELECT max(length(ITEM || CUSTOMER || CITY || NOTE)), sum(ID), count(ORDERED) FROM {}"
LOOKUPS = 2000


def prepare(build):
    work = os.path.join(build, "sqlite-bench")
    os.makedirs(work, exist_ok=True)
    tables = {}
    for name, records in (("orders.dbf", 1_000_000), ("orders100k.dbf", 100_000)):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "make_table.py"), path,
                            str(records)], check=True)
        tables[records] = path
    loaded = os.path.join(work, "orders.sqlite")
    if not os.path.exists(loaded):
        export = subprocess.Popen([os.path.join(build, "dbfexport"), "-q", "-f", "sql",
                                   "--dialect=sqlite", "--table-name=orders",
                                   tables[1_000_000]], stdout=subprocess.PIPE)
        subprocess.run(["sqlite3", loaded + ".part"], stdin=export.stdout, check=True)
        if export.wait() != 0:
            sys.exit("dbfexport failed")
        os.rename(loaded + ".part", loaded)
    for path in list(tables.values()) + [loaded]:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass
    return tables, loaded


def connection(extension, table, kind, loaded):
    """A connection and the name to query for one way of reading the table."""
    if kind == "loaded":
        return sqlite3.connect(loaded), "orders"
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    quoted = "'" + table.replace("'", "''") + "'"
    if kind == "dbf":
        db.load_extension(extension)
        db.execute(f"CREATE VIRTUAL TABLE temp.orders USING dbf({quoted})")
    else:
        db.load_extension("mod_spatialite")
        db.execute(f"CREATE VIRTUAL TABLE temp.orders USING VirtualDbf({quoted}, 'CP1252')")
    return db, "orders"


def timed(db, sql):
    start = time.perf_counter()
    rows = db.execute(sql).fetchall()
    return time.perf_counter() - start, rows


def peak_memory(extension, table, kind, sql):
    """The peak resident size, in MB, of the sqlite3 shell running `sql` on
    `table` (/usr/bin/time's maximum resident size)."""
    quoted = "'" + table.replace("'", "''") + "'"
    if kind == "dbf":
        setup = [f".load {extension}", f"CREATE VIRTUAL TABLE temp.orders USING dbf({quoted});"]
    else:
        setup = [".load mod_spatialite",
                 f"CREATE VIRTUAL TABLE temp.orders USING VirtualDbf({quoted}, 'CP1252');"]
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "sqlite3", ":memory:", *setup,
                           sql.format("orders") + ";"], capture_output=True, text=True,
                          check=True)
    return int(done.stderr.split()[-1]) / 1024


def has_spatialite():
    try:
        db = sqlite3.connect(":memory:")
        db.enable_load_extension(True)
        db.load_extension("mod_spatialite")
        return True
    except sqlite3.Error:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    extension = os.path.join(build, "sqlite", "dbfread_sqlite")
    tables, loaded = prepare(build)
    kinds = ["dbf", "loaded"] + (["VirtualDbf"] if has_spatialite() else [])
    best = {kind: float("inf") for kind in kinds}
    answers = {}
    for _ in range(arguments.runs):
        for kind in kinds:
            db, name = connection(extension, tables[1_000_000], kind, loaded)
            seconds, rows = timed(db, QUERY.format(name))
            best[kind] = min(best[kind], seconds)
            answers[kind] = rows
            db.close()
    failed = False
    if len({repr(a) for a in answers.values()}) != 1:
        print("the answers differ:", answers)
        failed = True

    db, name = connection(extension, tables[1_000_000], "dbf", loaded)
    lookups = []
    for _ in range(LOOKUPS):
        seconds, rows = timed(db, LOOKUP.format(name))
        lookups.append(seconds)
    assert rows[0][0] == 500000 or rows == [], rows

    print(f"{QUERY.format('t')}, 1,000,000 records ({os.path.getsize(tables[1_000_000]) >> 20} "
          f"MB), best of {arguments.runs}:")
    names = {"dbf": "dbf module", "loaded": "table loaded into SQLite",
             "VirtualDbf": "SpatiaLite's VirtualDbf"}
    for kind in kinds:
        print(f"  {names[kind]:<28} {best[kind]:7.3f} s")
    against_loaded = best["dbf"] / best["loaded"]
    print(f"  dbf / loaded                 {against_loaded:7.2f}   (goal: at most 1.5)")
    failed |= against_loaded > 1.5
    if "VirtualDbf" in best:
        against_peer = best["dbf"] / best["VirtualDbf"]
        print(f"  dbf / VirtualDbf             {against_peer:7.2f}   (goal: at most 0.5)")
        failed |= against_peer > 0.5
    median = statistics.median(lookups) * 1000
    print(f"{LOOKUP.format('t')}: median {median:.3f} ms of {LOOKUPS}, "
          f"90% {sorted(lookups)[LOOKUPS * 9 // 10] * 1000:.3f} ms   (goal: below 1 ms)")
    failed |= median >= 1

    print("peak memory (MB)                         100k records   1M records")
    for kind in [k for k in kinds if k != "loaded"]:
        for label, sql in (("aggregate", QUERY), ("every column", FULL_SCAN)):
            small = peak_memory(extension, tables[100_000], kind, sql)
            large = peak_memory(extension, tables[1_000_000], kind, sql)
            print(f"  {names[kind] + ', ' + label:<38} {small:8.1f} {large:12.1f}")
            if kind == "dbf" and large > small * 1.1 + 1:
                print("  (memory grows with the table)")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
