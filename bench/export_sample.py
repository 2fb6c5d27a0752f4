#!/usr/bin/python3
"""Sampled values of tables as each peer reads them, against dbfexport's JSON
Lines: how many of N sampled values each peer gets wrong, and of what kind.

Peers, each run as its users run it, with its defaults: pgdbf (the COPY data
of its SQL), Python's dbfread and python-dbf (in a child process each, so that
a crash or a hang costs one table), GDAL's ogr2ogr (its CSV driver). A value
is wrong when it differs once representation is set aside: numbers compare
numerically, dates and timestamps as such (YYYY/MM/DD and Julian days too),
logicals as true/false, text without trailing blanks (and empty text as
null), bytes as bytes. A value a peer does not give (it stopped early,
failed, or left a column out) is wrong too.

  export_sample.py --exporter DBFEXPORT [--samples N] [--details FILE] TABLE_OR_DIR...
"""
import argparse
import base64
import collections
import csv
import datetime
import decimal
import io
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys

TIMEOUT_SECONDS = 120
EXIT_UNREADABLE_TABLE = 3  # dbfexport's status for a table it cannot read
JULIAN_DAY_OF_1970 = 2440588

csv.field_size_limit(1 << 30)


# ---- the peers that run in a child process: values as tagged JSON -------

def tagged(value):
    """A Python value as JSON that keeps its type."""
    if value is None:
        return None
    if isinstance(value, bool):
        return ["l", value]
    if isinstance(value, (int, float, decimal.Decimal)):
        return ["n", repr(value) if isinstance(value, float) else str(value)]
    if isinstance(value, datetime.datetime):
        return ["t", value.isoformat()]
    if isinstance(value, datetime.date):
        return ["d", value.isoformat()]
    if isinstance(value, (bytes, bytearray, memoryview)):
        return ["b", bytes(value).hex()]
    if isinstance(value, str):
        return ["s", value]
    return ["s", str(value)]


CHILD_MARK = "\x1edbfsample "  # begins the child's lines; a peer may print too


def emit(item):
    print(CHILD_MARK + json.dumps(item), flush=True)


def child_dbfread(path):
    import dbfread
    table = dbfread.DBF(path)
    emit(["h", list(table.field_names)])
    for record in table:
        emit(["r", [tagged(v) for v in record.values()]])


def child_dbf(path):
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    emit(["h", list(table.field_names)])
    for record in table:
        if dbf.is_deleted(record):
            continue
        emit(["r", [tagged(v) for v in record]])


def run_child(peer, path):
    try:
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", peer, path],
                              capture_output=True, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired as expired:
        return [], [], "hangs"
    header, rows = [], []
    for line in done.stdout.decode("utf-8", "surrogateescape").split("\n"):
        if not line.startswith(CHILD_MARK):
            continue
        kind, payload = json.loads(line[len(CHILD_MARK):])
        if kind == "h":
            header = payload
        else:
            rows.append([None if v is None else (v[0], v[1]) for v in payload])
    failure = None
    if done.returncode != 0:
        last = done.stderr.decode("utf-8", "replace").strip().splitlines()
        failure = last[-1] if last else "status %d" % done.returncode
        failure = re.sub(r"^(\w+(Error|Exception)):.*", r"\1", failure)
    return header, rows, failure


# ---- the peers that are programs ----------------------------------------

def memo_beside(path):
    stem = os.path.splitext(path)[0]
    folder = os.path.dirname(path) or "."
    for name in os.listdir(folder):
        full = os.path.join(folder, name)
        if os.path.splitext(full)[0] == stem and os.path.splitext(name)[1].lower() in (".dbt", ".fpt"):
            return full
    return None


def copy_field(text):
    """A value of PostgreSQL's COPY text format."""
    if text == b"\\N":
        return None
    out = bytearray()
    i = 0
    escapes = {ord("n"): b"\n", ord("r"): b"\r", ord("t"): b"\t", ord("\\"): b"\\",
               ord("b"): b"\b", ord("f"): b"\f", ord("v"): b"\v"}
    while i < len(text):
        c = text[i]
        if c == 0x5C and i + 1 < len(text):
            out += escapes.get(text[i + 1], bytes([text[i + 1]]))
            i += 2
        else:
            out.append(c)
            i += 1
    return ("raw", bytes(out))


def run_pgdbf(path):
    command = ["pgdbf"]
    memo = memo_beside(path)
    if memo:
        command += ["-m", memo]
    try:
        done = subprocess.run(command + [path], capture_output=True, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return [], [], "hangs"
    lines = done.stdout.split(b"\n")
    header, rows, in_copy = [], [], False
    for line in lines:
        if in_copy:
            if line == b"\\.":
                in_copy = False
                continue
            rows.append([copy_field(f) for f in line.split(b"\t")] if line else [])
        elif line.startswith(b"CREATE TABLE") and b"(" in line and b")" in line:
            inner = line[line.index(b"(") + 1:line.rindex(b")")].decode("utf-8", "replace")
            depth, item, items = 0, "", []
            for c in inner:
                depth += c == "("
                depth -= c == ")"
                if c == "," and depth == 0:
                    items.append(item)
                    item = ""
                else:
                    item += c
            items.append(item)
            header = [i.split()[0] for i in items if i.strip()]
        elif line.startswith(b"\\COPY") or line.startswith(b"COPY"):
            in_copy = True
    failure = None
    if done.returncode != 0:
        failure = "crashes (signal %d)" % -done.returncode if done.returncode < 0 else \
            "status %d" % done.returncode
    return header, rows, failure


def run_ogr2ogr(path):
    try:
        done = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", path], capture_output=True,
                              timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return [], [], "hangs"
    text = done.stdout.decode("utf-8", "surrogateescape")
    parsed = list(csv.reader(io.StringIO(text, newline="")))
    header = parsed[0] if parsed else []
    rows = [[("csv", v) for v in row] for row in parsed[1:]]
    failure = None
    if done.returncode != 0:
        failure = "crashes (signal %d)" % -done.returncode if done.returncode < 0 else \
            "status %d" % done.returncode
    return header, rows, failure


PEERS = collections.OrderedDict([
    ("pgdbf", (lambda: shutil.which("pgdbf"), run_pgdbf)),
    ("dbfread", (lambda: importable("dbfread"), lambda p: run_child("dbfread", p))),
    ("python-dbf", (lambda: importable("dbf"), lambda p: run_child("dbf", p))),
    ("ogr2ogr", (lambda: shutil.which("ogr2ogr"), run_ogr2ogr)),
])


def importable(module):
    return subprocess.run([sys.executable, "-c", "import " + module], capture_output=True).returncode == 0


# ---- dbfexport: the reference --------------------------------------------

def reference(exporter, path):
    info = subprocess.run([exporter, "--info", "--format=jsonl", path], capture_output=True)
    if info.returncode != 0:
        return None
    fields = json.loads(info.stdout)["fields"]
    done = subprocess.run([exporter, "--quiet", "--format=jsonl", path], capture_output=True)
    if done.returncode != 0:
        return None
    rows = [json.loads(line, object_pairs_hook=list, parse_float=decimal.Decimal,
                       parse_int=decimal.Decimal)
            for line in done.stdout.decode("utf-8").splitlines()]
    names = [key for key, _ in rows[0]] if rows else [f["name"] for f in fields]
    return fields, names, [[v for _, v in row] for row in rows]


def kind_of(field):
    t = field["type"]
    if field.get("binary") or t in ("G", "P", "W", "Q"):
        return "bytes"
    if t in ("N", "F", "Y", "I", "+", "B", "O"):
        return "number"
    if t == "D":
        return "date"
    if t in ("T", "@"):
        return "timestamp"
    if t == "L":
        return "logical"
    return "text"


# ---- normalising a peer's value ------------------------------------------

def as_text(value):
    tag, data = value
    if tag == "raw":
        return data.decode("utf-8")  # not UTF-8: wrong, as PostgreSQL would say
    if tag == "b":
        return bytes.fromhex(data).decode("utf-8")
    return str(data) if not isinstance(data, str) else data


def parse_date_text(text):
    text = text.strip()
    if not text:
        return None
    if text.startswith("J") and text[1:].isdigit():
        return (datetime.date(1970, 1, 1) + datetime.timedelta(days=int(text[1:]) - JULIAN_DAY_OF_1970)).isoformat()
    if re.fullmatch(r"\d{8}", text):
        text = "%s-%s-%s" % (text[:4], text[4:6], text[6:])
    return datetime.date.fromisoformat(text.replace("/", "-")).isoformat()


def parse_timestamp_text(text):
    text = text.strip()
    if not text:
        return None
    match = re.fullmatch(r"J(\d+)[ T](.*)", text)
    if match:
        day = datetime.date(1970, 1, 1) + datetime.timedelta(days=int(match.group(1)) - JULIAN_DAY_OF_1970)
        text = day.isoformat() + "T" + match.group(2)
    text = re.sub(r"^(\d{4})/(\d\d)/(\d\d)", r"\1-\2-\3", text)
    text = re.sub(r"([+-]\d\d)$", r"\1:00", text)
    stamp = datetime.datetime.fromisoformat(text)
    return stamp.replace(tzinfo=None)


LOGICAL = {"t": True, "true": True, "y": True, "yes": True, "1": True,
           "f": False, "false": False, "n": False, "no": False, "0": False}


def same(kind, want, value):
    """Whether a peer's value is the reference value."""
    if value is None:
        return want is None or (kind == "text" and want == "")
    tag, data = value
    try:
        if kind == "text":
            text = as_text(value).rstrip(" \0")
            return text == (want or "").rstrip(" ")
        if tag in ("csv", "raw", "s") and as_text(value).strip() == "" and kind != "bytes":
            return want is None
        if kind == "number":
            if want is None:
                return False
            if tag == "l":
                return False
            got = decimal.Decimal(as_text(value).strip())
            return got == want or (math.isfinite(float(got)) and float(got) == float(want) and
                                   "e" in str(want).lower())
        if kind == "date":
            got = data if tag == "d" else parse_date_text(as_text(value))
            if tag == "t":
                got = data[:10]
            return got == want
        if kind == "timestamp":
            got = datetime.datetime.fromisoformat(data) if tag == "t" else parse_timestamp_text(as_text(value))
            return want is not None and got == datetime.datetime.fromisoformat(want)
        if kind == "logical":
            got = data if tag == "l" else LOGICAL.get(as_text(value).strip().lower())
            return got == want
        if kind == "bytes":
            got = bytes.fromhex(data) if tag == "b" else data if tag == "raw" else as_text(value).encode()
            return want is not None and got == base64.b64decode(want)
    except (ValueError, TypeError, ArithmeticError, UnicodeDecodeError, OverflowError):
        return False
    return False


def column_map(names, header):
    """The peer's column for each reference column: by name (any case, the
    NAME_2 of a duplicate the second NAME), else by position."""
    lower = collections.defaultdict(list)
    for i, name in enumerate(header):
        lower[name.lower()].append(i)
    used, columns = set(), []
    for position, name in enumerate(names):
        base = re.sub(r"_\d+$", "", name).lower()
        choice = None
        for candidate in (name.lower(), base):
            free = [i for i in lower.get(candidate, []) if i not in used]
            if free:
                choice = free[0]
                break
        if choice is None and position < len(header) and position not in used:
            choice = position
        if choice is not None:
            used.add(choice)
        columns.append(choice)
    return columns


def tables_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if name.lower().endswith(".dbf"):
                    yield os.path.join(path, name)
        else:
            yield path


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        {"dbfread": child_dbfread, "dbf": child_dbf}[sys.argv[2]](sys.argv[3])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--exporter", required=True)
    parser.add_argument("--samples", type=int, default=12000)
    parser.add_argument("--label", default=None)
    parser.add_argument("--details")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()

    tables = list(tables_of(args.paths))
    references = {}
    for path in tables:
        ref = reference(args.exporter, path)
        if ref is not None:
            references[path] = ref
    # An equal share of the samples for each table; what a small table cannot
    # take goes to the larger ones.
    by_size = sorted(references, key=lambda p: len(references[p][2]) * len(references[p][1]))
    budget, samples = args.samples, {}
    for left, path in zip(range(len(by_size), 0, -1), by_size):
        fields, names, rows = references[path]
        cells = len(rows) * len(names)
        take = min(cells, budget // left)
        budget -= take
        rng = random.Random(os.path.basename(path))
        picked = sorted(rng.sample(range(cells), take)) if cells else []
        samples[path] = [(c // len(names), c % len(names)) for c in picked]
    total = sum(len(s) for s in samples.values())

    label = args.label or ", ".join(args.paths)
    print("sample: %s: %d values from %d tables (%d more that dbfexport cannot read)" %
          (label, total, len(references), len(tables) - len(references)))
    details = open(args.details, "w") if args.details else None
    verdicts = collections.defaultdict(list)  # (table, record, column): each peer's "ok", "wrong", "missing"
    for peer, (available, runner) in PEERS.items():
        if not available():
            print("  %-11s not installed" % peer)
            continue
        wrong = 0
        kinds = collections.Counter()
        failures = collections.Counter()
        for path, picks in samples.items():
            fields, names, rows = references[path]
            header, got_rows, failure = runner(path)
            if failure:
                failures[failure] += 1
            columns = column_map(names, header)
            field_kinds = [kind_of(f) for f in fields]
            for row, column in picks:
                want = rows[row][column]
                kind = field_kinds[column] if column < len(field_kinds) else "text"
                peer_column = columns[column]
                if row >= len(got_rows) or peer_column is None or peer_column >= len(got_rows[row]):
                    ok, got = False, "(missing)"
                else:
                    got = got_rows[row][peer_column]
                    ok = same(kind, want, got)
                verdicts[(path, row, column)].append(
                    "ok" if ok else "missing" if got == "(missing)" else "wrong")
                if not ok:
                    wrong += 1
                    why = "missing" if got == "(missing)" else "wrong"
                    kinds["%s %s (%s)" % (why, kind, fields[column]["type"] if column < len(fields) else "?")] += 1
                    if details:
                        details.write("%s\t%s\t%d\t%s\t%r\t%r\n" % (
                            peer, os.path.basename(path), row + 1, names[column], want, got))
        text = "  %-11s %d of %d wrong" % (peer, wrong, total)
        if failures:
            text += "; fails on %d tables (%s)" % (sum(failures.values()), ", ".join(
                "%s: %d" % item for item in failures.most_common(4)))
        print(text)
        for what, count in kinds.most_common(8):
            print("      %6d %s" % (count, what))
    # Where every peer that gives a value disagrees with dbfexport, the fault
    # may well be dbfexport's: those values are counted apart, to be looked at.
    alone = [key for key, seen in verdicts.items() if "ok" not in seen and seen.count("wrong") >= 2]
    print("  dbfexport against every peer that gives the value (2 at least): %d values" % len(alone))
    if details:
        for path, row, column in sorted(alone):
            fields, names, rows = references[path]
            details.write("every peer\t%s\t%d\t%s\t%r\t\n" % (
                os.path.basename(path), row + 1, names[column], rows[row][column]))
        details.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
