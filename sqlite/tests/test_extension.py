"""The SQLite extension as its users load it: Python's sqlite3 module and the
sqlite3 shell; and every corpus table read through it, value for value the
table that loading dbfexport's SQL for SQLite makes."""

import os
import sqlite3
import struct
import subprocess

import pytest

EXTENSION = os.environ["DBFREAD_SQLITE_EXTENSION"]  # without its suffix, as users name it
DBFEXPORT = os.environ.get("DBFEXPORT", "")
SHELL = os.environ.get("SQLITE3_SHELL", "")
CORPUS = os.environ.get("DBFREAD_CORPUS_DIR", "")
SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "TEST.DBF")


def connect():
    connection = sqlite3.connect(":memory:")
    connection.enable_load_extension(True)
    connection.load_extension(EXTENSION)
    connection.enable_load_extension(False)
    return connection


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def write_table(path, fields, records, version=0x03):
    """A table of (name, type, width, decimals) fields; records as their
    bytes, the deletion flag first."""
    length = 1 + sum(f[2] for f in fields)
    header = struct.pack("<BBBBIHH20x", version, 124, 1, 2, len(records),
                         32 * (len(fields) + 1) + 1, length)
    for name, type_, width, decimals in fields:
        header += name.encode().ljust(11, b"\0") + type_.encode() + bytes(4)
        header += bytes([width, decimals]) + bytes(14)
    with open(path, "wb") as out:
        out.write(header + b"\r" + b"".join(records) + b"\x1a")


def test_python_loads_the_extension_and_reads_the_sample():
    connection = connect()
    connection.execute(f"CREATE VIRTUAL TABLE temp.sample USING dbf({quoted(SAMPLE)})")
    rows = connection.execute("SELECT rowid, * FROM sample").fetchall()
    assert rows == [(1, "Apple", 1.5, 1, 42), (2, "Banana", 12.346, 0, -7)]
    assert [d[0] for d in connection.execute("SELECT * FROM sample").description] == [
        "ALPHA", "REAL", "BOOLEAN", "INTEGER"]


def test_errors_come_as_sqlite3_errors_naming_the_file(tmp_path):
    connection = connect()
    missing = str(tmp_path / "missing.dbf")
    with pytest.raises(sqlite3.OperationalError, match=f"dbf: {missing}: No such file"):
        connection.execute(f"CREATE VIRTUAL TABLE temp.t USING dbf({quoted(missing)})")
    connection.execute(f"CREATE VIRTUAL TABLE temp.t USING dbf({quoted(SAMPLE)})")
    with pytest.raises(sqlite3.OperationalError, match="read-only"):
        connection.execute("DELETE FROM t")


def test_threads_each_with_their_connection(tmp_path):
    from concurrent.futures import ThreadPoolExecutor
    path = str(tmp_path / "numbers.dbf")
    write_table(path, [("N", "N", 6, 0)], [b" %6d" % n for n in range(1, 20001)])

    def total(_):
        connection = connect()
        connection.execute(f"CREATE VIRTUAL TABLE temp.t USING dbf({quoted(path)})")
        return connection.execute("SELECT sum(N) FROM t").fetchone()[0]

    with ThreadPoolExecutor(8) as pool:
        assert list(pool.map(total, range(16))) == [20000 * 20001 // 2] * 16


@pytest.mark.skipif(not SHELL, reason="no sqlite3 shell")
def test_shell_loads_it_and_logs_defects(tmp_path):
    path = str(tmp_path / "dates.dbf")
    write_table(path, [("D", "D", 8, 0)], [b" 20240230", b" 20240229"])
    script = "\n".join([
        f".load {EXTENSION}",
        ".log stderr",
        f"CREATE VIRTUAL TABLE temp.t USING dbf({quoted(path)});",
        "SELECT rowid, quote(D), _defects FROM t;",
    ]) + "\n"
    done = subprocess.run([SHELL, "-bail", ":memory:"], input=script, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "1|NULL|1\n2|'2024-02-29'|0\n"
    assert done.stderr == (f"(28) dbf: {path}: 1 defect in 2 records read (defective values are "
                           "NULL; the hidden column _defects counts each record's)\n")


def corpus_tables():
    if not CORPUS or not os.path.isdir(CORPUS):
        return []
    return sorted(name for name in os.listdir(CORPUS) if name.lower().endswith((".dbf", ".dbc")))


def loaded_export(database, path, include_deleted):
    """Loads dbfexport's SQL for SQLite of `path` with the sqlite3 shell, as
    table `loaded`; False when dbfexport cannot read the table."""
    options = ["--include-deleted"] if include_deleted else []
    export = subprocess.run([DBFEXPORT, "-q", "-f", "sql", "--dialect=sqlite",
                             "--table-name=loaded", *options, path],
                            capture_output=True, timeout=300)
    if export.returncode == 3:
        return False
    assert export.returncode == 0, export.stderr
    load = subprocess.run([SHELL, "-bail", database], input=export.stdout, capture_output=True,
                          timeout=300)
    assert load.returncode == 0, load.stderr
    return True


def same(a, b):
    return type(a) is type(b) and (a == b or (a != a and b != b))


@pytest.mark.skipif(not DBFEXPORT or not SHELL, reason="needs dbfexport and the sqlite3 shell")
@pytest.mark.skipif(not corpus_tables(), reason="no corpus")
@pytest.mark.parametrize("include_deleted", [False, True], ids=["live", "with-deleted"])
def test_every_corpus_table_is_its_loaded_export(tmp_path, include_deleted):
    compared = 0
    for name in corpus_tables():
        path = os.path.join(CORPUS, name)
        database = str(tmp_path / (name + ".sqlite"))
        readable = loaded_export(database, path, include_deleted)
        connection = sqlite3.connect(database)
        connection.enable_load_extension(True)
        connection.load_extension(EXTENSION)
        create = (f"CREATE VIRTUAL TABLE temp.v USING dbf({quoted(path)}"
                  f"{', deleted=include' if include_deleted else ''})")
        if not readable:
            with pytest.raises(sqlite3.OperationalError, match="dbf: "):
                connection.execute(create)
            continue
        connection.execute(create)
        # The export's columns, _deleted first when it is asked for: the
        # virtual table's hidden one (a table without fields has none else).
        expected_columns = [(r[1], r[2]) for r in connection.execute("PRAGMA table_info(loaded)")]
        columns = [(r[1], r[2]) for r in connection.execute("PRAGMA table_xinfo(v)") if not r[6]]
        if include_deleted:
            columns = [("_deleted", "BOOLEAN")] + (
                [] if columns == [("_empty", "INTEGER")] else columns)
        assert columns == expected_columns, name
        selected = ", ".join('"' + c[0].replace('"', '""') + '"' for c in columns)
        expected = connection.execute("SELECT * FROM loaded ORDER BY rowid").fetchall()
        got = connection.execute(f"SELECT {selected} FROM v").fetchall()
        assert len(got) == len(expected), name
        for number, (want, have) in enumerate(zip(expected, got), start=1):
            for column, (a, b) in enumerate(zip(want, have)):
                assert same(a, b), (name, number, columns[column][0], a, b)
        connection.close()
        compared += 1
    assert compared > 0
