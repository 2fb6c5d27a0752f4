#!/usr/bin/python3
"""Every corpus table read by the module `dbf` and by SpatiaLite's VirtualDbf
(with the code page dbfexport --info names, CP437 where the table declares
none: VirtualDbf finds none itself), compared value for value by rowid and
column name, VirtualDbf's dates as the Julian days it gives (its text dates
read fewer tables still). Prints what VirtualDbf gets otherwise, by kind,
with a few examples each.

  bench/sqlite/peer_values.py --build DIR [CORPUS]
"""
import argparse
import collections
import datetime
import os
import sqlite3
import subprocess


def code_page(exporter, path):
    info = subprocess.run([exporter, "--info", path], capture_output=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith("code page:"):
            value = line.split(":", 1)[1].split()
            return None if not value or value[0].startswith("undeclared") else value[0]
    return None


def julian_day(text):
    """The Julian day VirtualDbf gives for an ISO date, or None."""
    try:
        return datetime.date.fromisoformat(text).toordinal() + 1721424.5
    except (TypeError, ValueError):
        return None


def kind_of(ours, theirs):
    if ours is None:
        return "a value where the table has none (blank: 0, or a defect)"
    if theirs is None:
        return "NULL where the table has a value"
    if isinstance(ours, bytes) or isinstance(theirs, bytes):
        return "bytes"
    if isinstance(ours, (int, float)) and isinstance(theirs, (int, float)):
        return "another number"
    if julian_day(ours) is not None:
        return "another date"
    return "another text"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("corpus", nargs="?", default=os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "shared", "corpus"))
    arguments = parser.parse_args()
    extension = os.path.join(os.path.abspath(arguments.build), "sqlite", "dbfread_sqlite")
    exporter = os.path.join(os.path.abspath(arguments.build), "dbfexport")
    counts = collections.Counter()
    examples = collections.defaultdict(list)
    tables_of = collections.defaultdict(collections.Counter)
    tables = sorted(name for name in os.listdir(arguments.corpus)
                    if name.lower().endswith((".dbf", ".dbc")))
    for name in tables:
        path = os.path.join(arguments.corpus, name)
        quoted = "'" + path.replace("'", "''") + "'"
        db = sqlite3.connect(":memory:")
        db.enable_load_extension(True)
        db.load_extension(extension)
        db.load_extension("mod_spatialite")
        try:
            db.execute(f"CREATE VIRTUAL TABLE temp.ours USING dbf({quoted})")
        except sqlite3.Error:
            counts["tables neither reads"] += 1
            continue
        page = (code_page(exporter, path) or "cp437").upper().replace("-", "")
        counts["tables"] += 1
        try:
            db.execute(f"CREATE VIRTUAL TABLE temp.theirs USING VirtualDbf({quoted}, '{page}')")
            columns = [r[1] for r in db.execute("PRAGMA table_info(theirs)")]
        except sqlite3.Error:
            columns = []
        ours = db.execute("SELECT rowid, * FROM ours").fetchall()
        names = [d[0] for d in db.execute("SELECT * FROM ours LIMIT 0").description]
        theirs = db.execute("SELECT rowid, * FROM theirs").fetchall() if columns else []
        if not theirs and ours:
            counts["tables VirtualDbf gives no rows of"] += 1
            examples["no rows"].append(name)
            continue
        counts["values"] += len(ours) * len(names)
        by_name = {c.lower(): i + 1 for i, c in enumerate(columns)}
        left_out = [n for n in names if n.lower() not in by_name]
        counts["columns VirtualDbf leaves out (memos)"] += len(left_out)
        counts["values in them"] += len(left_out) * len(ours)
        if left_out and len(examples["left out"]) < 6:
            examples["left out"].append((name, left_out[:3]))
        rows = {row[0]: row for row in theirs}
        if len(theirs) != len(ours):
            counts["tables with other records"] += 1
            examples["records"].append((name, len(ours), len(theirs)))
        for row in ours:
            other = rows.get(row[0])
            for column, value in enumerate(row[1:], start=1):
                if names[column - 1].lower() not in by_name:
                    continue
                theirs_value = other[by_name[names[column - 1].lower()]] if other else None
                same = value == theirs_value or (
                    isinstance(value, str) and isinstance(theirs_value, str)
                    and value.rstrip() == theirs_value.rstrip()) or (
                    isinstance(theirs_value, float) and julian_day(value) == theirs_value)
                if other is None or same:
                    continue
                kind = kind_of(value, theirs_value)
                counts[kind] += 1
                tables_of[kind][name] += 1
                if len(examples[kind]) < 4:
                    examples[kind].append((name, row[0], names[column - 1], value, theirs_value))
    for key, value in counts.most_common():
        print(f"{value:8d}  {key}")
    for kind, found in examples.items():
        print(f"-- {kind}:")
        if kind in tables_of:
            print("    tables:", ", ".join(f"{n} {c}" for n, c in tables_of[kind].most_common(6)))
        for example in found[:8]:
            print("   ", repr(example)[:160])


if __name__ == "__main__":
    main()
