"""Damaged, truncated and hostile tables: each is read, or refused with an
error that names its file, and no server process ever ends by a signal."""

import os
import random
import struct

import pytest

from conftest import CORPUS, corpus_tables, needs_corpus
from tables import Field, compressed_bytes, dbase3_memo, table_bytes

GOOD_FIELDS = [Field("NAME", "C", 10), Field("PRICE", "N", 8, 2), Field("BORN", "D", 8),
               Field("OK", "L", 1), Field("NOTES", "M", 10)]


def good_table():
    memo, pointers = dbase3_memo([b"a memo", b"another one, longer" * 40])
    records = [["Anna", "1.50", "19900131", "T", pointers[0]],
               ["Bob", "-2", "20000229", "F", pointers[1]],
               ["Carl", "3", "20101010", "?", pointers[0]]]
    return table_bytes(GOOD_FIELDS, records), memo


def patched(data, at, new):
    return data[:at] + new + data[at + len(new):]


def broken_tables():
    """(name, table bytes, memo bytes): one fault each."""
    table, memo = good_table()
    header_length = struct.unpack_from("<H", table, 8)[0]
    wide = table_bytes([Field("F%d" % i, "C", 1) for i in range(2046)], [["x"] * 2046])
    return [
        ("header_cut", table[:20], memo),
        ("descriptors_cut", table[:60], memo),
        ("record_cut", table[:header_length + 20], memo),
        ("count_too_large", patched(table, 4, struct.pack("<I", 4000000000)), memo),
        ("count_zero_records_present", patched(table, 4, struct.pack("<I", 0)), memo),
        ("header_length_huge", patched(table, 8, struct.pack("<H", 0xFFFF)), memo),
        ("header_length_tiny", patched(table, 8, struct.pack("<H", 1)), memo),
        ("record_length_zero", patched(table, 10, struct.pack("<H", 0)), memo),
        ("record_length_one", patched(table, 10, struct.pack("<H", 1)), memo),
        ("field_past_record", patched(table, 32 + 16, b"\xff"), memo),
        ("field_offset_huge", patched(table, 32 + 12, struct.pack("<I", 0xFFFFFFF0)), memo),
        ("name_bytes", patched(table, 32, b"\xff\x00\xfe\x80\x81\x82\x83\x84\x85\x86\x87"), memo),
        ("type_unknown", patched(table, 32 + 11, b"\x00"), memo),
        ("no_terminator", table.replace(b"\r", b"\x00", 1), memo),
        ("memo_missing", table, None),
        ("memo_cut", table, memo[:600]),
        ("memo_empty", table, b""),
        ("memo_next_block_huge", table, patched(memo, 0, struct.pack("<I", 0xFFFFFFFF))),
        ("memo_pointer_huge", table.replace(b"         1", b"9999999999"), memo),
        ("memo_pointer_text", table.replace(b"         1", b"  1e99 x  "), memo),
        ("flags", table.replace(b" Anna", b"\x1aAnna").replace(b" Bob", b"\x00Bob"), memo),
        ("too_many_columns", wide, None),
        ("empty_file", b"", None),
        ("zeros", bytes(4096), None),
        ("ones", b"\xff" * 4096, None),
    ]


def mutations(count, seed=20240131):
    """Tables and memos of the good one with a few random bytes changed or
    cut: the same ones on every run."""
    table, memo = good_table()
    rng = random.Random(seed)
    made = []
    for i in range(count):
        t, m = bytearray(table), bytearray(memo)
        target = t if rng.random() < 0.7 else m
        for _ in range(rng.randint(1, 8)):
            target[rng.randrange(len(target))] = rng.randrange(256)
        if rng.random() < 0.2:
            del target[rng.randrange(len(target)):]
        made.append(("mutation_%03d" % i, bytes(t), bytes(m)))
    return made


def read_all(db, folder, tables, suffix=".dbf"):
    """Writes the tables into `folder`, imports it and reads every table
    whole; the errors met, each of which must name its file."""
    for name, table, memo in tables:
        with open(os.path.join(folder, name + suffix), "wb") as f:
            f.write(table)
        if memo is not None:
            with open(os.path.join(folder, name + ".dbt"), "wb") as f:
                f.write(memo)
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o644)
    imported = db.psql("IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER files INTO %s" % (folder, db.schema))
    made = [row[0] for row in db.rows("SELECT relname FROM pg_class WHERE relnamespace = '%s'"
                                      "::regnamespace AND relkind = 'f'" % db.schema)]
    errors = []
    for name in made:
        result = db.psql("SELECT * FROM \"%s\"; SELECT count(*) FROM \"%s\"" % (name, name),
                         check=False)
        for line in result.err.splitlines():
            if line.startswith("ERROR:"):
                assert os.path.join(folder, name) in line, line
                errors.append(line)
    assert db.server.crashes() == []
    assert db.value("SELECT 1") == "1"
    return imported.err, made, errors


def test_broken_tables_are_read_or_refused_by_name(db, folder):
    warnings, made, errors = read_all(db, folder, broken_tables())
    # Those that are no table at all are left out by name; the one too wide
    # for PostgreSQL too.
    for name in ("header_cut", "empty_file", "too_many_columns"):
        assert name + ".dbf" in warnings and name not in made, warnings
    assert "has 2046 columns, more than the 1600 of a table" in warnings
    for name in ("count_too_large", "record_cut", "memo_missing", "memo_cut", "flags",
                 "memo_pointer_huge", "name_bytes"):
        assert name in made
    # The damage in what was imported shows as NULLs and defects; a memo
    # file that cannot be read at all is an error of the table.
    assert db.rows("SELECT \"NAME\", \"NOTES\" IS NULL FROM count_too_large") == [
        ("Anna", "f"), ("Bob", "f"), ("Carl", "f")]
    assert db.rows("SELECT count(*) FROM memo_missing") == [("3",)]


def test_random_damage_never_ends_a_server_process(db, folder):
    _, made, _ = read_all(db, folder, mutations(150))
    assert len(made) > 100


def test_damaged_compressed_tables_never_end_a_server_process(db, folder):
    pytest.importorskip("numpy")  # for the compressor
    table, _ = good_table()
    packed = compressed_bytes(table.replace(b"NOTES\0\0\0\0\0\0M", b"NOTES\0\0\0\0\0\0C"))
    rng = random.Random(7)
    tables = [("cut_%02d" % i, packed[:len(packed) * i // 20], None) for i in range(1, 20)]
    for i in range(60):
        changed = bytearray(packed)
        for _ in range(rng.randint(1, 4)):
            changed[rng.randrange(len(changed))] = rng.randrange(256)
        tables.append(("flip_%02d" % i, bytes(changed), None))
    _, made, _ = read_all(db, folder, tables, suffix=".dbc")
    assert len(made) > 40


def test_a_wide_table_is_read_by_the_columns_declared(db, write):
    path = write("wide.dbf", table_bytes([Field("F%d" % i, "C", 1) for i in range(2046)],
                                         [["x"] * 2045 + ["y"]]))
    db.psql("CREATE FOREIGN TABLE wide (\"F0\" text, \"F2045\" text) SERVER files OPTIONS "
            "(filename '%s')" % path)
    assert db.rows("SELECT * FROM wide") == [("x", "y")]


@needs_corpus
def test_every_corpus_table_is_read_whole(db):
    imported = db.psql("IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER files INTO %s"
                       % (CORPUS, db.schema))
    made = [row[0] for row in db.rows("SELECT relname FROM pg_class WHERE relnamespace = '%s'"
                                      "::regnamespace" % db.schema)]
    assert len(made) >= len(corpus_tables()) - imported.err.count("not imported")
    script = "".join("SELECT count(*) FROM (SELECT * FROM \"%s\") t;\n" % name for name in made)
    result = db.psql(script, options="-c client_min_messages=warning")
    assert len(result.rows) == len(made)
    assert db.server.crashes() == []
