"""DBF against Python's dbfread, on tables that dbfread reads right, and
where it reads them wrong."""

import datetime
import decimal
import struct

import pytest

import dbfframe
from conftest import dbase3_memo, field, foxpro_memo

dbfread = pytest.importorskip("dbfread")

PEOPLE = [field("NAME", "C", 10), field("AGE", "N", 3), field("HEIGHT", "N", 5, 2),
          field("RATIO", "F", 8, 4), field("BORN", "D", 8), field("MARRIED", "L", 1),
          field("NOTES", "M", 10)]


@pytest.fixture
def people(write_table):
    memo, pointers = dbase3_memo([b"likes tea", b"two\r\nlines"])
    return write_table(PEOPLE, [
        [b"Alice", b"34", b"1.68", b"0.5", b"19900315", b"T", pointers[0]],
        [b"Bob", b"", b"", b"", b"", b"?", b""],
        [b"Carol", b"7", b"1.20", b"-2.25", b"20180102", b"F", pointers[1]],
    ], memo_file=memo, deleted={1})


@pytest.mark.parametrize("options", [{}, {"lowernames": True}, {"recfactory": None},
                                     {"load": True}])
def test_records_are_those_of_dbfread(people, options):
    ours, theirs = dbfframe.DBF(people, **options), dbfread.DBF(str(people), **options)
    assert ours.field_names == theirs.field_names
    assert [(f.name, f.type, f.length, f.decimal_count) for f in ours.fields] == [
        (f.name, f.type, f.length, f.decimal_count) for f in theirs.fields]
    for source in ("records", "deleted"):
        mine, peer = list(getattr(ours, source)), list(getattr(theirs, source))
        assert mine == peer
        assert [[type(v) for v in dict(r).values()] for r in mine] == [
            [type(v) for v in dict(r).values()] for r in peer]
    assert len(ours) == len(theirs) == 2 and len(ours.deleted) == 1
    assert ours.date == theirs.date == datetime.date(2026, 12, 25)
    assert ours.loaded == theirs.loaded


def test_values_where_dbfread_is_wrong(write_table):
    memo, pointers = foxpro_memo([(1, "grüße".encode("cp1252"))])
    path = write_table([field("M", "M", 4), field("T", "T", 8), field("Y", "Y", 8, 4),
                        field("C", "C", 5)],
                       [[pointers[0], struct.pack("<ii", 2460000, 43_200_999),
                         struct.pack("<q", -15), "né".encode("cp1252")]],
                       variant="vfp", memo_file=memo, memo_suffix=".fpt", language_driver=0x03)
    [record] = dbfframe.DBF(path)
    assert record == {"M": "grüße", "T": datetime.datetime(2023, 2, 24, 12, 0, 0, 999000),
                      "Y": decimal.Decimal("-0.0015"), "C": "né"}


def test_missing_memo_file_and_decode_errors(write_table):
    path = write_table([field("M", "M", 10), field("C", "C", 2)], [[b"1", b"\x81x"]],
                       variant="dbase3", memo=True, language_driver=0x03)
    with pytest.raises(dbfframe.MissingMemoFile):
        dbfframe.DBF(path)
    # 0x81 is no character of cp1252.
    table = dbfframe.DBF(path, ignore_missing_memofile=True, char_decode_errors="replace")
    assert list(table) == [{"M": None, "C": "\ufffdx"}]
    table.char_decode_errors = "ignore"
    assert list(table) == [{"M": None, "C": "x"}]
    table.char_decode_errors = "strict"
    with pytest.raises(UnicodeDecodeError):
        list(table)
