#!/usr/bin/python3
"""The Python benchmark, every figure in one run: dbfframe.read_dbf against its
floor (dbfframe_floor, a pybind11 loop per field building the same columns
without checks), against Python's dbfread through pandas and against
pandas.read_csv of the same data as CSV; the numeric, date and logical
columns alone; peak memory whole and in chunks.

  bench/python/run.py [--build BUILD_DIR] [--runs N]

BUILD_DIR is a build of the bench preset (build/bench), which makes the
module and the floor. The tables (1,000,000 and 100,000 records of 8 fields,
bench/python/make_table.py) and the CSV (dbfexport's) are written once into
BUILD_DIR/python-bench. Every figure runs in a process of its own, in turns,
round after round; each keeps its best time and its highest peak. Exits 1
when a bound is missed.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
READ_BLOCK_BYTES = 1 << 20  # the records the module decodes between two holds of the GIL
TYPED_COLUMNS = ["ID", "BORN", "SALARY", "RATE", "ACTIVE", "JOINED"]

# What each child process has: the floor's frame built as the module builds
# its own, and the chunks read one after another.
HELPERS = r"""
import json, resource, sys, time
import numpy as np, pandas as pd
import dbfframe, dbfframe_floor

ALL = ["ID", "NAME", "CITY", "BORN", "SALARY", "RATE", "ACTIVE", "JOINED"]

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

def floor_frame(path, names):
    fields = [ALL.index(n) for n in names]
    data = {}
    index = None
    for name, (kind, values, mask) in zip(names, dbfframe_floor.read_columns(path, fields)):
        if index is None:
            index = pd.RangeIndex(len(values))
        if kind == "int64":
            data[name] = pd.arrays.IntegerArray(values, mask)
        elif kind == "boolean":
            data[name] = pd.arrays.BooleanArray(values, mask)
        elif values.dtype == object:
            data[name] = pd.Series(values, index=index, dtype=object, copy=False)
        else:
            data[name] = values
    return pd.DataFrame(data, index=index, columns=names, copy=False)

def chunks(path, chunksize):
    rows = 0
    with dbfframe.read_dbf(path, chunksize=chunksize) as reader:
        for chunk in reader:
            rows += len(chunk)
    return rows
"""

# One figure: builds the frame, reports its time, its deep size and the peak
# resident size before and after.
CHILD = HELPERS + r"""
work, path, extra = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
if work == "dbfread":
    import dbfread
after_import = peak()
start = time.perf_counter()
if work == "floor":
    result = floor_frame(path, extra.get("columns", ALL))
elif work == "dbfframe":
    result = dbfframe.read_dbf(path, columns=extra.get("columns"))
elif work == "read_csv":
    result = pd.read_csv(path, **extra.get("options", {}))
elif work == "dbfread":
    result = pd.DataFrame(iter(dbfread.DBF(path)))
elif work == "chunks":
    result = chunks(path, extra["chunksize"])
seconds = time.perf_counter() - start
deep = int(result.memory_usage(deep=True).sum()) if isinstance(result, pd.DataFrame) else 0
print(json.dumps({"seconds": seconds, "after_import": after_import, "peak": peak(),
                  "deep": deep}))
"""

# The floor's frame is read_dbf's, value for value, whole and typed columns alone.
CHECK = HELPERS + r"""
for names in (ALL, json.loads(sys.argv[2])):
    pd.testing.assert_frame_equal(floor_frame(sys.argv[1], names),
                                  dbfframe.read_dbf(sys.argv[1], columns=names))
"""


def run_child(build, code, *arguments):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.join(build, "python"), os.path.join(build, "bench", "python")]),
        PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([PYTHON, "-c", code, *arguments], capture_output=True, text=True,
                          env=environment, check=False)


def child(build, work, path, **extra):
    done = run_child(build, CHILD, work, path, json.dumps(extra))
    if done.returncode != 0:
        sys.exit(f"{work} on {path} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def check_floor(build, table):
    done = run_child(build, CHECK, table, json.dumps(TYPED_COLUMNS))
    if done.returncode != 0:
        sys.exit(f"the floor's frame is not read_dbf's:\n{done.stderr}")


def prepare(build):
    folder = os.path.join(build, "python-bench")
    os.makedirs(folder, exist_ok=True)
    tables = {}
    for name, records in (("big", 1_000_000), ("small", 100_000)):
        path = os.path.join(folder, f"t{records // 1000}k.dbf")
        if not os.path.exists(path):
            subprocess.run([PYTHON, os.path.join(HERE, "make_table.py"), path, str(records)],
                           check=True)
        tables[name] = path
    csv = os.path.join(folder, "t1000k.csv")
    if not os.path.exists(csv):
        with open(csv + ".part", "wb") as out:
            subprocess.run([os.path.join(build, "dbfexport"), tables["big"]], stdout=out,
                           check=True)
        os.replace(csv + ".part", csv)
    tables["csv"] = csv
    for path in tables.values():
        with open(path, "rb") as table:  # into the page cache
            while table.read(1 << 24):
                pass
    return tables


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    tables = prepare(build)
    check_floor(build, tables["small"])
    big, small, csv = tables["big"], tables["small"], tables["csv"]

    figures = [
        ("floor, whole frame", "floor", big, {}, arguments.runs),
        ("dbfframe.read_dbf", "dbfframe", big, {}, arguments.runs),
        ("floor, numeric, date, logical", "floor", big, {"columns": TYPED_COLUMNS},
         arguments.runs),
        ("dbfframe.read_dbf, numeric, date, logical", "dbfframe", big,
         {"columns": TYPED_COLUMNS}, arguments.runs),
        ("pandas.read_csv", "read_csv", csv, {}, arguments.runs),
        ("pandas.read_csv, dates parsed", "read_csv", csv,
         {"options": {"parse_dates": ["BORN", "JOINED"]}}, arguments.runs),
        ("read_dbf chunksize=50000, 1,000,000 records", "chunks", big, {"chunksize": 50_000},
         arguments.runs),
        ("read_dbf chunksize=50000, 100,000 records", "chunks", small, {"chunksize": 50_000},
         arguments.runs),
        ("pd.DataFrame(iter(dbfread.DBF(p)))", "dbfread", big, {}, 1),
    ]
    best = {}
    for round_ in range(max(f[4] for f in figures)):
        for name, work, path, extra, runs in figures:
            if round_ >= runs:
                continue
            measured = child(build, work, path, **extra)
            kept = best.setdefault(name, measured)
            kept["seconds"] = min(kept["seconds"], measured["seconds"])
            kept["peak"] = max(kept["peak"], measured["peak"])

    floor = best["floor, whole frame"]["seconds"]
    typed_floor = best["floor, numeric, date, logical"]["seconds"]
    print(f"{'':44} {'seconds':>8} {'x floor':>8} {'peak MB':>8} {'added MB':>9} {'deep MB':>8}")
    for name, _, _, extra, _ in figures:
        m = best[name]
        against = typed_floor if "columns" in extra else floor
        added = (m["peak"] - m["after_import"]) / 1e6
        deep = f"{m['deep'] / 1e6:8.1f}" if m["deep"] else f"{'':8}"
        print(f"{name:44} {m['seconds']:8.3f} {m['seconds'] / against:8.2f} "
              f"{m['peak'] / 1e6:8.1f} {added:9.1f} {deep}")

    whole = best["dbfframe.read_dbf"]
    typed = best["dbfframe.read_dbf, numeric, date, logical"]
    peers = best["pd.DataFrame(iter(dbfread.DBF(p)))"]["seconds"]
    csv_seconds = best["pandas.read_csv"]["seconds"]
    memory_bound = whole["after_import"] + 1.2 * whole["deep"] + READ_BLOCK_BYTES
    big_chunks = best["read_dbf chunksize=50000, 1,000,000 records"]
    small_chunks = best["read_dbf chunksize=50000, 100,000 records"]
    chunk_growth = ((big_chunks["peak"] - big_chunks["after_import"]) /
                    max(small_chunks["peak"] - small_chunks["after_import"], 1))
    bounds = [
        ("whole frame / floor", whole["seconds"] / floor, "<=", 1.5),
        ("dbfread through pandas / whole frame", peers / whole["seconds"], ">=", 20),
        ("whole frame / pandas.read_csv", whole["seconds"] / csv_seconds, "<=", 0.5),
        ("numeric, date, logical / their floor", typed["seconds"] / typed_floor, "<=", 2),
        ("peak / (after import + 1.2 x deep size + one read block)",
         whole["peak"] / memory_bound, "<=", 1),
        ("chunks: added memory, 1,000,000 / 100,000 records", chunk_growth, "<=", 1.1),
    ]
    missed = False
    print()
    for name, value, relation, bound in bounds:
        held = value <= bound if relation == "<=" else value >= bound
        missed |= not held
        print(f"{name:58} {value:7.2f}  {relation} {bound:<4} {'holds' if held else 'MISSED'}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
