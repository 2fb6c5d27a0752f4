#!/usr/bin/python3
"""The corpus's values that ogr_fdw gets wrong: every table of the corpus
read through ogr_fdw and through dbf_fdw (which the load check holds equal
to dbfexport -f sql, value for value), compared value by value in record
order, each difference put in the kind of fault it shows. Against the
server that PGHOST names, with both extensions available.

  ogr_values.py --corpus DIR

A value counts as right when it is the same one in PostgreSQL's terms: the
same text (a blank text and a null alike), the same date, a number whose
double is the exact number's double, the same truth value ("T" for true).
"""
import argparse
import collections
import decimal
import json
import os
import subprocess
import sys

EXAMPLES = 2


def psql(sql, check=True):
    done = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1"],
                          input=sql.encode("utf-8"), capture_output=True,
                          env=dict(os.environ, PGOPTIONS="-c client_min_messages=error "
                                   "-c max_parallel_workers_per_gather=0"))
    if check and done.returncode != 0:
        sys.exit("ogr_values: psql: %s" % done.stderr.decode("utf-8", "replace").strip())
    return done


def rows_of(table):
    done = psql("SELECT row_to_json(r) FROM %s r" % table, check=False)
    if done.returncode != 0:
        return None
    text = done.stdout.decode("utf-8", "replace")
    return [json.loads(line, object_pairs_hook=list, parse_float=decimal.Decimal)
            for line in text.split("\n") if line]


def types_of(schema, table):
    done = psql("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                "attrelid = '%s.\"%s\"'::regclass AND attnum > 0 ORDER BY attnum"
                % (schema, table.replace('"', '""')))
    return [line.split("|", 1) for line in done.stdout.decode("utf-8").splitlines()]


def field_types(path):
    """Each field's type byte, from the descriptors, and whether the table
    declares its code page (a language driver, or a .cpg beside it)."""
    with open(path, "rb") as f:
        header = f.read(65536)
    types, at = [], 68 if header[:1] in (b"\x04", b"\x8c") else 32
    size = 48 if at == 68 else 32
    while at + size <= len(header) and header[at] != 0x0D:
        types.append(chr(header[at + (32 if size == 48 else 11)]))
        at += size
    stem = os.path.splitext(path)[0]
    declared = len(header) > 29 and header[29] != 0 or any(
        os.path.exists(stem + suffix) for suffix in (".cpg", ".CPG"))
    return types, declared


def same(kind, ours, theirs):
    if ours in (None, "") or theirs in (None, ""):
        return ours in (None, "") and theirs in (None, "")
    if kind == "numeric" or kind == "double precision" or kind == "integer":
        try:
            return float(decimal.Decimal(str(ours))) == float(decimal.Decimal(str(theirs)))
        except (decimal.InvalidOperation, ValueError):
            return False
    if kind == "boolean":
        truth = {"T": True, "Y": True, "t": True, "y": True, "F": False, "N": False, "f": False,
                 "n": False, True: True, False: False, 1: True, 0: False}
        return truth.get(theirs) == ours
    if kind.startswith("timestamp"):
        return str(theirs).replace(" ", "T").rstrip("0").rstrip(".") == \
            str(ours).replace(" ", "T").rstrip("0").rstrip(".")
    if kind == "bytea":
        return isinstance(theirs, str) and (theirs == ours or
                                            theirs.encode("utf-8").hex() == ours[2:])
    return str(ours) == str(theirs)


KNOWN_TYPES = set("CNFDLMITBYO@+GPWVQ0")
BINARY_TYPES = set("ITBYO@+QV")
# Differences that are no fault of ogr_fdw's: neither reader can be right.
NOT_FAULTS = ("damaged values (NULL and a defect in dbf_fdw)", "fields of unknown types",
              "text of tables that declare no code page (dbf_fdw: cp437 and a notice)")


def fault(kind, field_type, ours, theirs, declared):
    """The kind of fault a wrong value shows."""
    if field_type not in KNOWN_TYPES:
        return NOT_FAULTS[1]
    if ours in (None, ""):
        return NOT_FAULTS[0]
    if theirs in (None, ""):
        return "values lost (null where the table holds one)"
    if field_type == "M" and kind == "text":
        return "memos as block numbers or bytes"
    if field_type in "GPWBM" and kind == "bytea":
        return "binary memos"
    if field_type in BINARY_TYPES:
        return "I/T/B/Y/O/+/@/Q values as raw bytes"
    if kind.startswith("character") or kind == "text":
        if isinstance(theirs, str) and theirs == ours.lstrip():
            return "leading blanks stripped"
        return "text cut, shifted or decoded otherwise" if declared else NOT_FAULTS[2]
    if field_type in "NF":
        return "numbers cut to the declared decimals, or read otherwise"
    return "other values (%s)" % field_type


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    psql("CREATE EXTENSION IF NOT EXISTS dbf_fdw; CREATE EXTENSION IF NOT EXISTS ogr_fdw;"
         "CREATE SERVER corpus FOREIGN DATA WRAPPER dbf_fdw; CREATE SCHEMA corpus;"
         "IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER corpus INTO corpus" % args.corpus)
    lines = psql("SELECT option_value, relname FROM pg_foreign_table JOIN pg_class ON oid = "
                 "ftrelid, pg_options_to_table(ftoptions) WHERE relnamespace = "
                 "'corpus'::regnamespace AND option_name = 'filename'").stdout.decode("utf-8")
    tables = sorted(line.split("|", 1) for line in lines.splitlines())

    values = wrong = refused_values = 0
    excused = collections.Counter()
    refused, misaligned = [], []
    faults = collections.Counter()
    examples = collections.defaultdict(list)
    for index, (path, name) in enumerate(tables):
        ours = rows_of('corpus."%s"' % name.replace('"', '""'))
        kinds = [k for _, k in types_of("corpus", name)]
        count = sum(len(r) for r in ours)
        values += count
        server, schema = "ogr_%d" % index, "ogr_%d" % index
        made = psql("CREATE SERVER %s FOREIGN DATA WRAPPER ogr_fdw OPTIONS (datasource '%s', "
                    "format 'ESRI Shapefile'); CREATE SCHEMA %s; IMPORT FOREIGN SCHEMA ogr_all "
                    "FROM SERVER %s INTO %s" % (server, path.replace("'", "''"), schema, server,
                                                schema), check=False).returncode == 0
        layers = psql("SELECT relname FROM pg_class WHERE relnamespace = '%s'::regnamespace"
                      % schema).stdout.decode("utf-8").split() if made else []
        theirs = rows_of("%s.\"%s\"" % (schema, layers[0])) if layers else None
        psql("DROP SCHEMA IF EXISTS %s CASCADE; DROP SERVER IF EXISTS %s CASCADE"
             % (schema, server), check=False)
        if theirs is None:
            refused.append(os.path.basename(path))
            refused_values += count
            wrong += count
            continue
        types, declared = field_types(path)
        # ogr_fdw's first column is its feature id.
        theirs = [[v for k, v in row if k != "fid"] for row in theirs]
        if len(theirs) != len(ours) or (ours and len(theirs[0]) != len(ours[0])):
            misaligned.append(os.path.basename(path))
        for number, row in enumerate(ours):
            other = theirs[number] if number < len(theirs) else []
            for column, (key, value) in enumerate(row):
                theirs_value = other[column] if column < len(other) else None
                if same(kinds[column], value, theirs_value):
                    continue
                kind = fault(kinds[column], types[column] if column < len(types) else "?",
                             value, theirs_value, declared)
                if kind in NOT_FAULTS:
                    excused[kind] += 1
                    continue
                wrong += 1
                faults[kind] += 1
                if len(examples[kind]) < EXAMPLES:
                    examples[kind].append("%s, record %d, %s: %r, ogr_fdw %r" % (
                        os.path.basename(path), number + 1, key, value, theirs_value))
    print("ogr_fdw against dbf_fdw on the corpus: %d tables, %d values; ogr_fdw gets %d wrong"
          % (len(tables), values, wrong))
    print("  refused: %d tables (%d values): %s" % (len(refused), refused_values,
                                                     ", ".join(refused)))
    for kind, count in faults.most_common():
        print("  %s: %d, e.g. %s" % (kind, count, "; ".join(examples[kind])))
    for kind, count in excused.most_common():
        print("  not counted, %s: %d" % (kind, count))
    if misaligned:
        print("  tables with other rows or columns: %s" % ", ".join(misaligned))


if __name__ == "__main__":
    main()
