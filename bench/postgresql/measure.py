#!/usr/bin/python3
"""The SQL benchmark's figures, in one run against the server that PGHOST
names: SELECT count(*), sum(QTY), sum(PRICE) over the orders table through
dbf_fdw (one process, and four parallel workers), ogr_fdw over the same
.dbf and file_fdw over the same records as CSV; the figures run in turns,
round after round, each keeping its best time. Then the peak memory of the
backend (VmHWM) after the query over 100,000 and over 1,000,000 records.

  measure.py --tables DIR [--runs N]

DIR holds orders.dbf, orders100k.dbf and orders.csv (bench/postgresql/run
writes them). Exits 1 when a bound is missed: dbf_fdw at least 10 times
faster than ogr_fdw and no slower than file_fdw; four workers at most 0.4 of
one process's time; the memory the scan adds the same, within a tenth, for
100,000 and for 1,000,000 records.
"""
import argparse
import os
import re
import subprocess
import sys

QUERY = 'SELECT count(*), sum({qty}), sum({price}) FROM {table}'
SERIAL = "SET max_parallel_workers_per_gather = 0;"
PARALLEL = "SET max_parallel_workers_per_gather = 4;"


def psql(sql, check=True):
    done = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1"],
                          input=sql, capture_output=True, text=True)
    if check and done.returncode != 0:
        sys.exit("measure: psql: %s" % done.stderr.strip())
    return done


def setup(tables):
    have_ogr = psql("CREATE EXTENSION ogr_fdw", check=False).returncode == 0
    psql("""
CREATE EXTENSION dbf_fdw; CREATE EXTENSION file_fdw;
CREATE SERVER dbf FOREIGN DATA WRAPPER dbf_fdw;
CREATE SCHEMA dbf; CREATE SCHEMA csv; CREATE SCHEMA ogr; CREATE SCHEMA ogr100k;
IMPORT FOREIGN SCHEMA "{t}" LIMIT TO (orders, orders100k) FROM SERVER dbf INTO dbf;
CREATE SERVER csv FOREIGN DATA WRAPPER file_fdw;
CREATE FOREIGN TABLE csv.orders ("ID" numeric, "ITEM" varchar(24), "CUSTOMER" varchar(30),
  "CITY" varchar(18), "QTY" numeric, "PRICE" numeric, "ORDERED" date, "PAID" boolean,
  "NOTE" varchar(40))
  SERVER csv OPTIONS (filename '{t}/orders.csv', format 'csv', header 'true');
""".format(t=tables))
    if have_ogr:
        psql("""
CREATE SERVER ogr FOREIGN DATA WRAPPER ogr_fdw OPTIONS (datasource '{t}/orders.dbf',
  format 'ESRI Shapefile');
IMPORT FOREIGN SCHEMA ogr_all FROM SERVER ogr INTO ogr;
CREATE SERVER ogr100k FOREIGN DATA WRAPPER ogr_fdw OPTIONS (datasource '{t}/orders100k.dbf',
  format 'ESRI Shapefile');
IMPORT FOREIGN SCHEMA ogr_all FROM SERVER ogr100k INTO ogr100k;
""".format(t=tables))
    return have_ogr


def timed(settings, query):
    """The query's time in seconds as psql measures it, and its result."""
    done = psql(settings + "\n\\timing on\n" + query + ";\n")
    times = re.findall(r"^Time: ([0-9.]+) ms", done.stdout, re.M)
    result = [line for line in done.stdout.splitlines() if "|" in line]
    return float(times[-1]) / 1000, result[-1]


def peak_kilobytes(settings, query):
    """The backend's peak resident size after the query, in a session of
    its own."""
    done = psql(settings + query + ";\nSELECT substring(pg_read_file('/proc/self/status') "
                "from 'VmHWM:\\s*(\\d+)');\n")
    return int(done.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tables", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    have_ogr = setup(args.tables)

    dbf = QUERY.format(qty='"QTY"', price='"PRICE"', table="dbf.orders")
    figures = [("dbf_fdw, one process", SERIAL, dbf),
               ("dbf_fdw, 4 parallel workers", PARALLEL, dbf),
               ("file_fdw, CSV", SERIAL, QUERY.format(qty='"QTY"', price='"PRICE"',
                                                      table="csv.orders"))]
    if have_ogr:
        figures.append(("ogr_fdw", SERIAL, QUERY.format(qty="qty", price="price",
                                                        table="ogr.orders")))
    plan = psql(PARALLEL + "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF) " + dbf).stdout
    workers = re.findall(r"Workers (Planned|Launched): (\d+)", plan)
    best = {}
    results = {}
    for name, settings, query in figures:
        results[name] = timed(settings, query)[1]  # the first run warms the page cache
    for _ in range(args.runs):
        for name, settings, query in figures:
            seconds, _ = timed(settings, query)
            best[name] = min(best.get(name, seconds), seconds)

    size = os.path.getsize(os.path.join(args.tables, "orders.dbf")) >> 20
    print("SELECT count(*), sum(QTY), sum(PRICE) over 1,000,000 records (%d MiB), best of %d"
          % (size, args.runs))
    serial = best["dbf_fdw, one process"]
    for name, _, _ in figures:
        print("  %-30s %7.3f s  %6.2f x dbf_fdw  %s" % (name, best[name], best[name] / serial,
                                                      results[name]))
    print("  parallel plan: %s" % ", ".join("%s %s" % w for w in workers))
    bounds = [("4 workers / one process", best["dbf_fdw, 4 parallel workers"] / serial, "<=", 0.4),
              ("file_fdw / dbf_fdw", best["file_fdw, CSV"] / serial, ">=", 1)]
    if have_ogr:
        bounds.append(("ogr_fdw / dbf_fdw", best["ogr_fdw"] / serial, ">=", 10))
        if results["ogr_fdw"] != results["dbf_fdw, one process"]:
            print("  ogr_fdw's sums differ: %s against %s" % (results["ogr_fdw"],
                                                           results["dbf_fdw, one process"]))

    print("Backend's peak resident size (VmHWM) after the query, one process")
    sizes = [("dbf_fdw", '"QTY"', '"PRICE"', ("dbf.orders100k", "dbf.orders"))]
    if have_ogr:
        sizes.append(("ogr_fdw", "qty", "price", ("ogr100k.orders100k", "ogr.orders")))
    idle = peak_kilobytes(SERIAL, "SELECT 1")
    print("  %-10s %9s %9s" % ("", "100,000", "1,000,000"))
    print("  %-10s %6d kB %6d kB" % ("idle", idle, idle))
    for name, qty, price, tables in sizes:
        small, large = (peak_kilobytes(SERIAL, QUERY.format(qty=qty, price=price, table=t))
                        for t in tables)
        print("  %-10s %6d kB %6d kB" % (name, small, large))
        if name == "dbf_fdw":
            bounds.append(("added memory, 1,000,000 / 100,000 records",
                           (large - idle) / max(small - idle, 1), "<=", 1.1))
    missed = 0
    for name, value, relation, bound in bounds:
        holds = value <= bound if relation == "<=" else value >= bound
        missed += not holds
        print("%-44s %6.2f  %s %-4g %s" % (name, value, relation, bound,
                                           "holds" if holds else "MISSED"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
