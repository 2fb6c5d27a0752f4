#!/usr/bin/env python3
"""Loads tables' exports into PostgreSQL and SQLite and compares every value
read back with the JSON Lines export of the same table.

For each table: the PostgreSQL SQL through psql (ON_ERROR_STOP), the SQLite
SQL through the sqlite3 shell, and the CSV through COPY ... FROM STDIN (CSV,
HEADER MATCH) into the table that the SQL's CREATE TABLE makes; each load in
a schema (a database file for SQLite) of its own. The values read back are
compared by kind: numbers numerically, dates and timestamps as such, booleans,
bytes (base64 in JSON Lines and CSV, bytea and BLOB in the databases) and
text exactly. With --fdw, every table of the corpus is also made a foreign
table by dbf_fdw's IMPORT FOREIGN SCHEMA, whose types and rows must equal
those of the table its PostgreSQL SQL loaded, value for value. Run by tests/load/check, which starts the server and sets
PGHOST; run alone, it needs a server that psql reaches.

  load_tables.py --exporter DBFEXPORT --corpus DIR [--fdw] --work DIR
  load_tables.py --samples DIR --work DIR   (NAME.jsonl, NAME.pg.sql,
                                             NAME.sqlite.sql, NAME.csv)
"""
import argparse
import base64
import datetime
import decimal
import json
import math
import os
import sqlite3
import subprocess
import sys

EXIT_UNREADABLE_TABLE = 3  # dbfexport's status for a table it cannot read
ROW_COLUMN = "dbfload_row__"

# PostgreSQL keeps no order of rows: a COPY fills free space in earlier pages.
# Every table created with columns gets a last column numbering its rows as
# they come, and the rows are read back in that order; the exports' COPY names
# its columns, so the number fills itself. (A table without columns has a COPY
# without names, and rows without values in no order to keep.)
NUMBER_ROWS = """
CREATE FUNCTION dbfload_number_rows() RETURNS event_trigger LANGUAGE plpgsql AS $$
DECLARE created record;
BEGIN
  FOR created IN SELECT objid FROM pg_event_trigger_ddl_commands()
                 WHERE command_tag = 'CREATE TABLE' AND object_type = 'table'
                   AND EXISTS (SELECT FROM pg_attribute WHERE attrelid = objid AND attnum > 0) LOOP
    EXECUTE format('ALTER TABLE %s ADD COLUMN %I bigserial', created.objid::regclass, '""" + ROW_COLUMN + """');
  END LOOP;
END $$;
CREATE EVENT TRIGGER dbfload_number_rows ON ddl_command_end WHEN TAG IN ('CREATE TABLE')
  EXECUTE FUNCTION dbfload_number_rows();
"""
EXAMPLES_PER_TABLE = 3
FDW_SCHEMA = "fdw"


class LoadFailure(Exception):
    pass


def run(command, stdin=None, env=None):
    """Runs a command and returns its standard output; LoadFailure on failure."""
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        done = subprocess.run(command, stdin=source, capture_output=True, env=env)
    if done.returncode != 0:
        lines = done.stderr.decode("utf-8", "replace").strip().splitlines()
        errors = [line for line in lines if "ERROR" in line or "Error" in line] or lines[-1:]
        raise LoadFailure("%s: status %d: %s" % (os.path.basename(command[0]), done.returncode,
                                                 " / ".join(errors[:2])))
    return done.stdout


def psql(schema, *arguments, stdin=None):
    env = dict(os.environ, PGOPTIONS="-c search_path=%s -c client_min_messages=warning" % schema)
    return run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", *arguments],
               stdin=stdin, env=env)


def quote_identifier(name):
    return '"' + name.replace('"', '""') + '"'


def parse_json(text):
    # Exact digits: numbers become Decimal; keys keep their order.
    return json.loads(text, object_pairs_hook=list, parse_float=decimal.Decimal,
                      parse_int=decimal.Decimal)


def create_table_statement(sql):
    """The CREATE TABLE statement of an export and the table's identifier, as
    written (quoted): found by scanning, since identifiers and literals may
    hold any text."""
    start = sql.find("CREATE TABLE ")
    if start < 0:
        raise LoadFailure("no CREATE TABLE in the SQL")
    at = start + len("CREATE TABLE ")
    name_start = at
    quote = None
    name_end = None
    while at < len(sql):
        c = sql[at]
        if quote:
            if c == quote:
                if at + 1 < len(sql) and sql[at + 1] == quote:
                    at += 1
                else:
                    quote = None
        elif c in "\"'":
            quote = c
        elif name_end is None and c in " (":
            name_end = at
        elif c == ";":
            return sql[start:at + 1], sql[name_start:name_end]
        at += 1
    raise LoadFailure("CREATE TABLE has no end")


# Kinds of column, from the database's type names.
def postgresql_kind(type_name):
    if type_name in ("numeric", "integer", "bigint", "smallint"):
        return "number"
    if type_name in ("double precision", "real"):
        return "real"
    if type_name == "boolean":
        return "boolean"
    if type_name == "date":
        return "date"
    if type_name.startswith("timestamp"):
        return "timestamp"
    if type_name == "bytea":
        return "bytes"
    return "text"


def sqlite_kind(declared):
    declared = declared.upper()
    if "INT" in declared:
        return "lossy number"  # beyond 64 bits SQLite stores a REAL
    if "NUMERIC" in declared or "DECIMAL" in declared:
        return "lossy number"  # SQLite keeps 15 significant digits
    if "REAL" in declared or "DOUBLE" in declared or "FLOAT" in declared:
        return "real"
    if "BOOL" in declared:
        return "boolean"
    if declared == "DATE":
        return "date"
    if "TIMESTAMP" in declared or "DATETIME" in declared:
        return "timestamp"
    if "BLOB" in declared or "BYTEA" in declared:
        return "bytes"
    return "text"


def same_value(kind, expected, got):
    """Whether a database's value is the JSON Lines value, by the column's kind."""
    if expected is None or got is None:
        return expected is None and got is None
    try:
        if kind in ("number", "real", "lossy number"):
            if isinstance(got, bool) or isinstance(expected, bool):
                return False
            # JSON Lines writes a number in exponent form as a string.
            if isinstance(expected, str):
                expected = decimal.Decimal(expected)
            if isinstance(got, str):
                return kind == "lossy number" and decimal.Decimal(got) == expected
            if decimal.Decimal(str(got)) == expected:
                return True
            if isinstance(got, float) or kind == "real":
                return (float(got) == float(expected) or
                        kind == "lossy number" and
                        math.isclose(float(got), float(expected), rel_tol=1e-14, abs_tol=0.0))
            return False
        if kind == "boolean":
            if isinstance(got, int) and not isinstance(got, bool) and got in (0, 1):
                got = bool(got)
            return isinstance(got, bool) and got is expected
        if kind == "timestamp":
            return datetime.datetime.fromisoformat(got) == datetime.datetime.fromisoformat(expected)
        if kind == "bytes":
            return got == base64.b64decode(expected, validate=True)
        # The databases cannot hold NUL: SQL and CSV write U+FFFD where JSON
        # Lines keeps \u0000.
        return isinstance(got, str) and got == expected.replace("\x00", "\ufffd")
    except (ValueError, TypeError, decimal.InvalidOperation, base64.binascii.Error):
        return False


class Comparison:
    def __init__(self, table, target):
        self.table = table
        self.target = target
        self.differences = 0
        self.examples = []
        self.failure = None

    def differ(self, text):
        self.differences += 1
        if len(self.examples) < EXAMPLES_PER_TABLE:
            self.examples.append("load: %s: %s: %s" % (self.table, self.target, text))


def compare(comparison, names, kinds, got_rows, expected, empty_is_null=False):
    """Compares rows read back (lists of values, in column order) with the
    JSON Lines rows (lists of key and value pairs); with `empty_is_null`, an
    empty text is taken as the null it loads as."""
    if expected and not any(expected):
        # Records of no fields: neither a CSV nor SQLite can hold rows without
        # columns, so there is nothing to compare.
        return
    if expected:
        keys = [key for key, _ in expected[0]]
        if keys != names:
            comparison.differ("column names %r, JSON Lines %r" % (names, keys))
    if len(got_rows) != len(expected):
        comparison.differ("%d rows, JSON Lines %d" % (len(got_rows), len(expected)))
    for number, (want, got) in enumerate(zip(expected, got_rows), start=1):
        if len(want) != len(got):
            comparison.differ("row %d: %d values, JSON Lines %d" % (number, len(got), len(want)))
            continue
        for (name, value), kind, have in zip(want, kinds, got):
            if empty_is_null and value == "":
                value = None
            if not same_value(kind, value, have):
                comparison.differ("row %d, column %s (%s): %r, JSON Lines %r" %
                                  (number, name, kind, have, value))


def postgresql_columns(schema):
    """The names and kinds of the columns of the one table in `schema`."""
    columns = psql(schema, "-F", "\t", "-c",
                   "SELECT column_name, data_type FROM information_schema.columns "
                   "WHERE table_schema = current_schema() ORDER BY ordinal_position")
    names, kinds = [], []
    for line in columns.decode("utf-8").splitlines():
        name, type_name = line.rsplit("\t", 1)
        if name != ROW_COLUMN:
            names.append(name)
            kinds.append(postgresql_kind(type_name))
    return names, kinds


def postgresql_rows(schema, table_name, bytes_from_text):
    names, kinds = postgresql_columns(schema)
    order = " ORDER BY dbfload_record__.%s" % ROW_COLUMN if names else ""
    lines = psql(schema, "-c", "SELECT row_to_json(dbfload_record__) FROM %s AS dbfload_record__%s" %
                 (table_name, order))
    rows = []
    for line in lines.decode("utf-8").splitlines():
        values = [value for key, value in parse_json(line) if key != ROW_COLUMN]
        for i, kind in enumerate(kinds):
            if kind == "bytes" and isinstance(values[i], str):
                data = bytes.fromhex(values[i][2:])
                # Loaded from CSV, a bytea holds the base64 text itself.
                values[i] = base64.b64decode(data, validate=True) if bytes_from_text else data
            elif kind in ("date", "text") and values[i] is not None and not isinstance(values[i], str):
                values[i] = str(values[i])
        rows.append(values)
    return names, kinds, rows


def sqlite_rows(path, table_name):
    connection = sqlite3.connect(path)
    try:
        info = connection.execute("PRAGMA table_info(%s)" % table_name).fetchall()
        names = [row[1] for row in info]
        kinds = [sqlite_kind(row[2]) for row in info]
        if not names:
            count = connection.execute("SELECT count(*) FROM %s" % table_name).fetchone()[0]
            return names, kinds, [[] for _ in range(count)]
        rows = [list(row) for row in
                connection.execute("SELECT * FROM %s ORDER BY rowid" % table_name)]
        return names, kinds, rows
    finally:
        connection.close()


def import_corpus(corpus):
    """The corpus's foreign tables, made by IMPORT FOREIGN SCHEMA: the name
    of each, by its file's name."""
    psql("public", "-c", "CREATE EXTENSION dbf_fdw; CREATE SERVER dbf_files FOREIGN DATA WRAPPER "
         "dbf_fdw; CREATE SCHEMA %s; IMPORT FOREIGN SCHEMA %s FROM SERVER dbf_files INTO %s" %
         (FDW_SCHEMA, quote_identifier(corpus), FDW_SCHEMA))
    lines = psql(FDW_SCHEMA, "-F", "\t", "-c",
                 "SELECT option_value, relname FROM pg_foreign_table JOIN pg_class ON oid = ftrelid, "
                 "pg_options_to_table(ftoptions) WHERE relnamespace = %s::regnamespace "
                 "AND option_name = 'filename'" % quote_literal(FDW_SCHEMA))
    return dict(line.split("\t", 1) for line in lines.decode("utf-8").splitlines())


def quote_literal(text):
    return "'" + text.replace("'", "''") + "'"


def table_types(schema, table_name):
    """The columns of a table and their types as PostgreSQL writes them."""
    lines = psql(schema, "-F", "\t", "-c",
                 "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                 "attrelid = %s::regclass AND attnum > 0 AND NOT attisdropped AND attname <> %s "
                 "ORDER BY attnum" % (quote_literal(table_name), quote_literal(ROW_COLUMN)))
    return [tuple(line.split("\t")) for line in lines.decode("utf-8").splitlines()]


def compare_foreign(comparison, sql_schema, table_name, foreign_name):
    """The foreign table against the table the SQL loaded: the same columns
    of the same types, and the same rows in the same order, each value's text
    the same (NUMERIC's digits and scale, dates, bytea's hex, text)."""
    foreign = quote_identifier(foreign_name)
    loaded_types = table_types(sql_schema, table_name)
    foreign_types = table_types(FDW_SCHEMA, foreign)
    if loaded_types != foreign_types:
        comparison.differ("columns %r, loaded %r" % (foreign_types, loaded_types))
        return
    columns = ", ".join(quote_identifier(name) for name, _ in loaded_types)
    order = " ORDER BY %s" % ROW_COLUMN if columns else ""
    loaded = psql(sql_schema, "-c", "SELECT row_to_json(r) FROM (SELECT %s FROM %s%s) r" %
                  (columns, table_name, order)).decode("utf-8").split("\n")
    # In the file's order: no parallel plan, which would interleave ranges.
    read = psql(FDW_SCHEMA, "-c", "SET max_parallel_workers_per_gather = 0; "
                "SELECT row_to_json(r) FROM (SELECT %s FROM %s) r" % (columns, foreign)
                ).decode("utf-8").split("\n")
    if len(read) != len(loaded):
        comparison.differ("%d rows, loaded %d" % (len(read), len(loaded)))
    for number, (want, got) in enumerate(zip(loaded, read), start=1):
        if want != got:
            comparison.differ("row %d: %s, loaded %s" % (number, got, want))


def load_table(label, index, files, work, foreign_name=None, fdw_wanted=False):
    """Loads one table's exports into each database and compares what each
    holds; returns the comparisons, a failed load noted in its own."""
    expected = []
    with open(files["jsonl"], encoding="utf-8") as jsonl:
        for line in jsonl:
            expected.append(parse_json(line))
    with open(files["pg.sql"], encoding="utf-8") as f:
        create, table_name = create_table_statement(f.read())
    with open(files["sqlite.sql"], encoding="utf-8") as f:
        _, sqlite_table_name = create_table_statement(f.read())

    sql_schema, csv_schema = "load_%d" % index, "csv_%d" % index
    database = os.path.join(work, "load_%d.sqlite" % index)

    def postgresql_sql(comparison):
        psql(sql_schema, "-f", files["pg.sql"])
        compare(comparison, *postgresql_rows(sql_schema, table_name, False), expected=expected)

    def postgresql_fdw(comparison):
        if foreign_name is None:
            raise LoadFailure("IMPORT FOREIGN SCHEMA made no foreign table of it")
        compare_foreign(comparison, sql_schema, table_name, foreign_name)

    def postgresql_csv(comparison):
        psql(csv_schema, "-c", create)
        names = postgresql_columns(csv_schema)[0]
        if not names:
            if os.path.getsize(files["csv"]) != 0:
                comparison.differ("a table without columns and a CSV that is not empty")
            return
        columns = ", ".join(quote_identifier(name) for name in names)
        # A table of one column writes a null as "", which FORCE_NULL loads
        # as one (an empty text too).
        one = len(names) == 1
        force = ", FORCE_NULL (%s)" % columns if one else ""
        psql(csv_schema, "-c", "COPY %s (%s) FROM STDIN WITH (FORMAT csv, HEADER match%s)" %
             (table_name, columns, force), stdin=files["csv"])
        compare(comparison, *postgresql_rows(csv_schema, table_name, True), expected=expected,
                empty_is_null=one)

    def sqlite(comparison):
        run(["sqlite3", "-bail", database], stdin=files["sqlite.sql"])
        compare(comparison, *sqlite_rows(database, sqlite_table_name), expected=expected)

    comparisons = []
    psql("public", "-c", "CREATE SCHEMA %s; CREATE SCHEMA %s" % (sql_schema, csv_schema))
    try:
        targets = [("postgresql sql", postgresql_sql), ("postgresql csv", postgresql_csv),
                   ("sqlite", sqlite)]
        if fdw_wanted:
            targets.insert(1, ("postgresql fdw", postgresql_fdw))
        for target, load in targets:
            comparison = Comparison(label, target)
            comparisons.append(comparison)
            try:
                load(comparison)
            except (LoadFailure, UnicodeDecodeError, json.JSONDecodeError, sqlite3.Error) as failure:
                comparison.failure = str(failure)
    finally:
        psql("public", "-c", "DROP SCHEMA %s CASCADE; DROP SCHEMA %s CASCADE" %
             (sql_schema, csv_schema))
        if os.path.exists(database):
            os.remove(database)
    return comparisons


def exported(exporter, table, work, index):
    """Writes the four exports of a table; None when dbfexport cannot read it."""
    files = {}
    formats = {"jsonl": ["--format=jsonl"], "pg.sql": ["--format=sql"],
               "sqlite.sql": ["--format=sql", "--dialect=sqlite"], "csv": ["--format=csv"]}
    for suffix, options in formats.items():
        path = os.path.join(work, "export_%d.%s" % (index, suffix))
        done = subprocess.run([exporter, "--quiet", *options, "--output=" + path, table],
                              capture_output=True)
        if done.returncode == EXIT_UNREADABLE_TABLE and suffix == "jsonl":
            return None, done.stderr.decode("utf-8", "replace").strip()
        if done.returncode != 0:
            raise LoadFailure("dbfexport %s: status %d: %s" % (
                " ".join(options), done.returncode, done.stderr.decode("utf-8", "replace").strip()))
        files[suffix] = path
    return files, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exporter")
    parser.add_argument("--corpus")
    parser.add_argument("--samples")
    parser.add_argument("--fdw", action="store_true")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    if args.samples:
        tables = sorted(name[:-len(".jsonl")] for name in os.listdir(args.samples)
                        if name.endswith(".jsonl"))
    else:
        tables = sorted(name for name in os.listdir(args.corpus)
                        if name.lower().endswith((".dbf", ".dbc")))

    psql("public", "-c", NUMBER_ROWS)
    foreign_tables = import_corpus(args.corpus) if args.fdw and args.corpus else {}
    loaded = differ = failed = unreadable = 0
    for index, name in enumerate(tables, start=1):
        try:
            if args.samples:
                files = {suffix: os.path.join(args.samples, "%s.%s" % (name, suffix))
                         for suffix in ("jsonl", "pg.sql", "sqlite.sql", "csv")}
            else:
                files, reason = exported(args.exporter, os.path.join(args.corpus, name), args.work, index)
                if files is None:
                    unreadable += 1
                    print("load: %s: not readable, left out (%s)" % (name, reason))
                    continue
            foreign_name = foreign_tables.get(os.path.join(args.corpus, name)) if args.corpus else None
            comparisons = load_table(name, index, files, args.work, foreign_name,
                                     bool(foreign_tables))
        except (LoadFailure, UnicodeDecodeError, json.JSONDecodeError) as failure:
            loaded += 1
            failed += 1
            print("load: %s: %s" % (name, failure))
            continue
        finally:
            if not args.samples:
                for suffix in ("jsonl", "pg.sql", "sqlite.sql", "csv"):
                    path = os.path.join(args.work, "export_%d.%s" % (index, suffix))
                    if os.path.exists(path):
                        os.remove(path)
        loaded += 1
        for c in comparisons:
            if c.failure:
                print("load: %s: %s: %s" % (name, c.target, c.failure))
            for example in c.examples:
                print(example)
            if c.differences > len(c.examples):
                print("load: %s: %s: %d differences in all" % (name, c.target, c.differences))
        failed += any(c.failure for c in comparisons)
        differ += any(c.differences for c in comparisons)

    summary = "load: %d tables, %d differ" % (loaded, differ)
    if failed:
        summary += ", %d failed to load" % failed
    if unreadable:
        summary += ", %d not readable" % unreadable
    print(summary)
    return 1 if differ or failed else 0


if __name__ == "__main__":
    sys.exit(main())
