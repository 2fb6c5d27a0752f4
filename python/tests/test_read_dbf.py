"""read_dbf: each field type to its dtype and value, the variants and memo
files, the code pages, the defects, chunks, columns, nrows and skiprows."""

import datetime
import decimal
import gzip
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import dbfframe
from conftest import (dbase3_memo, dbase4_memo, dbfexport, field, foxpro_memo, needs_dbfexport,
                      table_bytes)

NA = pd.NA
NaT = pd.NaT


def vfp_time(day, ms):
    return struct.pack("<ii", day, ms)


def dbase7_double(x):
    bits = struct.unpack(">Q", struct.pack(">d", x))[0]
    bits = bits ^ 0xFFFFFFFFFFFFFFFF if x < 0 else bits | 1 << 63
    return struct.pack(">Q", bits)


def dbase7_timestamp(moment):
    ordinal = moment.toordinal()
    ms = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000
    return struct.pack(">d", float(ordinal * 86400000 + ms))


# variant, field, stored bytes, dtype, value; options when not the defaults.
TYPE_CASES = [
    ("dbase3", field("C", "C", 8), b"Apple", "object", "Apple", {}),
    ("dbase3", field("C", "C", 8), b"Apple", "object", "Apple   ", {"keep_padding": True}),
    ("dbase3", field("C", "C", 8), b"Apple", "string", "Apple", {"strings": "string"}),
    ("dbase3", field("C", "C", 8), b"Apple", "category", "Apple", {"strings": "category"}),
    ("dbase3", field("N", "N", 5), b"-42", "Int64", -42, {}),
    ("dbase3", field("N", "N", 5), b"", "Int64", NA, {}),
    ("dbase3", field("N", "N", 18), b"999999999999999999", "Int64", 999999999999999999, {}),
    ("dbase3", field("N", "N", 19), b"1234567890123456789", "Int64", 1234567890123456789, {}),
    ("dbase3", field("N", "N", 20), b"9223372036854775800", "Int64", 9223372036854775800, {}),
    ("dbase3", field("N", "N", 20), b"-9223372036854775808", "Int64", -2**63, {}),
    ("dbase3", field("N", "N", 20), b"99999999999999999999", "object",
     decimal.Decimal("99999999999999999999"), {"decimals": "decimal"}),
    # An integer that a double holds exactly, and one that it does not.
    ("dbase3", field("N", "N", 22), b"100000000000000000000", "float64", 1e20, {}),
    ("dbase3", field("N", "N", 8, 2), b"12.35", "float64", 12.35, {}),
    ("dbase3", field("N", "N", 8, 2), b"", "float64", np.nan, {}),
    # 0.1 + 0.2 as digits is 0.3, not the sum of two doubles.
    ("dbase3", field("F", "F", 20, 17), b"0.30000000000000001", "float64", 0.3, {}),
    ("dbase3", field("N", "N", 8, 2), b"12.35", "object", decimal.Decimal("12.35"),
     {"decimals": "decimal"}),
    ("dbase3", field("N", "N", 8, 2), b"12.30", "object", "12.30", {"decimals": "str"}),
    ("dbase3", field("N", "N", 5), b"7", "object", decimal.Decimal("7"),
     {"decimals": "decimal"}),
    ("dbase3", field("D", "D", 8), b"20261225", "datetime64[ns]", pd.Timestamp("2026-12-25"),
     {}),
    ("dbase3", field("D", "D", 8), b"", "datetime64[ns]", NaT, {}),
    ("dbase3", field("D", "D", 8), b"20261225", "object", datetime.date(2026, 12, 25),
     {"dates": "object"}),
    ("dbase3", field("L", "L", 1), b"T", "boolean", True, {}),
    ("dbase3", field("L", "L", 1), b"n", "boolean", False, {}),
    ("dbase3", field("L", "L", 1), b"?", "boolean", NA, {}),
    ("vfp", field("I", "I", 4), struct.pack("<i", -7), "Int32", -7, {}),
    ("vfp", field("B", "B", 8, 2), struct.pack("<d", 2.5), "float64", 2.5, {}),
    ("vfp", field("Y", "Y", 8, 4), struct.pack("<q", 123456), "float64", 12.3456, {}),
    ("vfp", field("Y", "Y", 8, 4), struct.pack("<q", 123456), "object",
     decimal.Decimal("12.3456"), {"decimals": "decimal"}),
    ("vfp", field("T", "T", 8), vfp_time(2440588, 3723004), "datetime64[ns]",
     pd.Timestamp("1970-01-01 01:02:03.004"), {}),
    ("vfp", field("T", "T", 8), vfp_time(2440588, 3723004), "object",
     datetime.datetime(1970, 1, 1, 1, 2, 3, 4000), {"dates": "object"}),
    ("dbase7", field("I", "I", 4), struct.pack(">I", (1 << 31) - 5), "Int32", -5, {}),
    ("dbase7", field("+", "+", 4), struct.pack(">I", (1 << 31) + 9), "Int32", 9, {}),
    ("dbase7", field("O", "O", 8), dbase7_double(-1.25), "float64", -1.25, {}),
    ("dbase7", field("@", "@", 8), dbase7_timestamp(datetime.datetime(2001, 2, 3, 4, 5, 6)),
     "datetime64[ns]", pd.Timestamp("2001-02-03 04:05:06"), {}),
]


@pytest.mark.parametrize("variant, spec, stored, dtype, expected, options", TYPE_CASES,
                         ids=[f"{c[0]}-{c[1][1]}-{c[3]}-{c[2][:8]!r}" for c in TYPE_CASES])
def test_field_type_gives_its_dtype_and_value(write_table, variant, spec, stored, dtype,
                                              expected, options):
    path = write_table([spec], [[stored]], variant=variant)
    frame = dbfframe.read_dbf(path, **options)
    assert str(frame.dtypes.iloc[0]) == dtype
    value = frame.iloc[0, 0]
    if expected is NA or expected is NaT:
        assert pd.isna(value)
    elif isinstance(expected, float) and np.isnan(expected):
        assert np.isnan(value)
    else:
        assert value == expected and type(value) is type(expected) or (
            isinstance(expected, (int, float, bool)) and value == expected)
    assert frame.attrs["defects"] == 0


# A value that the column's dtype cannot hold: NA and a defect that names it,
# and the option that reads it whole.
BEYOND_CASES = [
    (field("N", "N", 6), b"1.5", "fraction_in_integer", {"decimals": "decimal"},
     decimal.Decimal("1.5")),
    (field("N", "N", 20), b"99999999999999999999", "integer_beyond_dtype",
     {"decimals": "decimal"}, decimal.Decimal("99999999999999999999")),
    (field("N", "N", 24, 2), b"9007199254740993.00", "integer_beyond_dtype",
     {"decimals": "decimal"}, decimal.Decimal("9007199254740993.00")),
    (field("N", "F", 10, 2), b"1E400", "number_beyond_float64", {"decimals": "decimal"},
     decimal.Decimal("1E400")),
    (field("D", "D", 8), b"15000101", "date_beyond_datetime64", {"dates": "object"},
     datetime.date(1500, 1, 1)),
    (field("D", "D", 8), b"29991231", "date_beyond_datetime64", {"dates": "object"},
     datetime.date(2999, 12, 31)),
]


@pytest.mark.parametrize("spec, stored, kind, lossless, whole", BEYOND_CASES)
def test_value_beyond_its_dtype_is_na_and_a_defect(write_table, spec, stored, kind, lossless,
                                                   whole):
    path = write_table([spec, field("K", "C", 1)], [[stored, b"a"], [b"", b"b"]])
    frame = dbfframe.read_dbf(path)
    assert pd.isna(frame.iloc[0, 0]) and frame.attrs["defects"] == 1
    with pytest.raises(dbfframe.DefectError) as raised:
        dbfframe.read_dbf(path, on_defect="raise")
    assert (raised.value.kind, raised.value.record, raised.value.column) == (kind, 1, spec[0])
    lossless = dbfframe.read_dbf(path, **lossless)
    assert lossless.iloc[0, 0] == whole and lossless.attrs["defects"] == 0


MEMO_TEXTS = [b"first memo", b"x" * 700 + b" crosses blocks"]


def memo_case(kind):
    if kind == "dbase3":
        data, pointers = dbase3_memo(MEMO_TEXTS)
        return "dbase3", data, ".dbt", field("M", "M", 10), pointers
    if kind == "dbase4":
        data, pointers = dbase4_memo(MEMO_TEXTS)
        return "dbase4", data, ".dbt", field("M", "M", 10), pointers
    if kind == "foxpro2":
        data, pointers = foxpro_memo([(1, t) for t in MEMO_TEXTS], binary_pointers=False)
        return "foxpro2", data, ".fpt", field("M", "M", 10), pointers
    data, pointers = foxpro_memo([(1, t) for t in MEMO_TEXTS])
    return "vfp", data, ".fpt", field("M", "M", 4), pointers


@pytest.mark.parametrize("kind", ["dbase3", "dbase4", "foxpro2", "vfp"])
def test_text_memos_of_each_memo_file(write_table, kind):
    variant, data, suffix, spec, pointers = memo_case(kind)
    path = write_table([spec], [[p] for p in pointers], variant=variant, memo_file=data,
                       memo_suffix=suffix)
    frame = dbfframe.read_dbf(path)
    assert frame["M"].tolist() == [t.decode() for t in MEMO_TEXTS]
    assert frame.attrs["defects"] == 0


def test_binary_memo_is_bytes_and_a_missing_memo_file_raised(write_table, tmp_path):
    data, pointers = foxpro_memo([(0, b"\x00\xffPNG"), (1, b"text")])
    path = write_table([field("G", "G", 4), field("M", "M", 4)], [pointers], variant="vfp",
                       memo_file=data, memo_suffix=".fpt")
    frame = dbfframe.read_dbf(path)
    assert frame.iloc[0].tolist() == [b"\x00\xffPNG", "text"]
    assert dbfframe.read_dbf(path, memo=False).isna().all(axis=None)
    os.remove(path.with_suffix(".fpt"))
    looked_for = os.fspath(path.with_suffix(".fpt"))
    for read in (lambda: dbfframe.read_dbf(path), lambda: dbfframe.read_dbf(path, chunksize=1),
                 lambda: dbfframe.DBF(path)):
        with pytest.raises(dbfframe.MissingMemoFile) as raised:
            read()
        assert isinstance(raised.value, FileNotFoundError)
    with pytest.raises(dbfframe.MissingMemoFile, match=f"no {looked_for} beside the table"):
        dbfframe.read_dbf(path)
    # Read from a file object, the memo file is the caller's to name.
    with open(path, "rb") as file, pytest.raises(dbfframe.MissingMemoFile, match="memo="):
        dbfframe.read_dbf(file)
    frame = dbfframe.read_dbf(path, memo=False)
    assert frame.isna().all(axis=None) and frame.attrs["defects"] >= 1
    assert "memo_file_missing" in dbfframe.check(path)["kind"].tolist()
    moved = tmp_path / "elsewhere.fpt"
    moved.write_bytes(data)
    assert dbfframe.read_dbf(path, memo=moved).iloc[0, 1] == "text"


# How the code page is found: its name and source in attrs, and the text.
CODE_PAGE_CASES = [
    ({"language_driver": 0x03}, {}, b"caf\xe9", "cp1252", "language_driver", "café"),
    ({"language_driver": 0x65}, {}, b"\xa0\xa1", "cp866", "language_driver", "аб"),
    ({"cpg": "1251"}, {}, b"\xe0\xe1", "cp1251", "cpg_file", "аб"),
    ({"language_driver": 0x03}, {"encoding": "latin-1"}, b"\xa4", "iso-8859-1", "option", "¤"),
    ({"language_driver": 0x03}, {"encoding": "utf_8"}, "é".encode(), "utf-8", "option", "é"),
    ({}, {}, "é".encode(), None, "undeclared", "é"),
    ({}, {}, "中文".encode(), None, "undeclared", "中文"),
    ({}, {}, "😀é".encode(), None, "undeclared", "😀é"),
    ({}, {}, b"\x82", None, "undeclared", "é"),  # not UTF-8: cp437
]


@pytest.mark.parametrize("table, options, stored, page, source, text", CODE_PAGE_CASES)
def test_code_page_from_each_source(write_table, table, options, stored, page, source, text):
    path = write_table([field("C", "C", 6)], [[stored]], **table)
    frame = dbfframe.read_dbf(path, **options)
    assert frame.iloc[0, 0] == text
    assert (frame.attrs["code_page"], frame.attrs["code_page_source"]) == (page, source)


def test_text_of_every_width_at_every_place_in_a_word(write_table):
    """A str is made from the reader's UTF-8 eight bytes at a time: a letter
    beyond ASCII of each width (Latin-1, the BMP, beyond it) at each place of
    a value longer than a word, and two of different widths, come out as
    they are stored."""
    texts = []
    for letters in ["é", "€", "中", "😀", "é€", "ä😀", "ÿ"]:
        for place in range(0, 19, 3):
            texts.append(("abcdefghijklmnopqrstu"[:place] + letters + "vwxyz0123456789")[:24])
    path = write_table([field("T", "C", 100)], [[t.encode()] for t in texts])
    frame = dbfframe.read_dbf(path)
    assert frame["T"].tolist() == texts


@pytest.mark.skipif(shutil.which("strace") is None, reason="strace is not installed")
def test_a_folder_is_listed_once_for_every_table_of_the_process(tmp_path):
    """The search for the files beside a table lists its folder when no exact
    name is there; the listing is kept for every later call of the process,
    however many other files the folder holds."""
    folder = tmp_path / "crowded"
    folder.mkdir()
    table = table_bytes([field("C", "C", 3)], [[b"abc"]])
    for t in range(200):
        (folder / f"t{t}.dbf").write_bytes(table)
    for o in range(3000):
        (folder / f"other{o}.txt").write_bytes(b"")
    (folder / "T7.CPG").write_text("cp1251")  # a stem in another case: found by the listing
    time.sleep(0.06)  # a folder changed within the clock's step is listed again
    program = ("import sys, dbfframe\n"
               "frames = [dbfframe.read_dbf(f'{sys.argv[1]}/t{t}.dbf') for t in range(200)]\n"
               "print(frames[7].attrs['code_page'], frames[8].attrs['code_page'])\n")
    trace = tmp_path / "trace"
    run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", str(trace),
                          sys.executable, "-c", program, str(folder)],
                         capture_output=True, timeout=120)
    if run.returncode != 0 and b"ptrace" in run.stderr:
        pytest.skip("strace cannot trace here")
    assert run.returncode == 0, run.stderr
    assert run.stdout.decode().split() == ["cp1251", "None"]
    listings = [line for line in trace.read_text().splitlines()
                if f'"{folder}/"' in line and "O_DIRECTORY" in line]
    assert len(listings) == 1, listings


def test_unknown_encoding_is_a_lookup_error(write_table):
    path = write_table([field("C", "C", 1)], [[b"a"]])
    with pytest.raises(LookupError, match="no-such-page"):
        dbfframe.read_dbf(path, encoding="no-such-page")


@pytest.fixture
def damaged(write_table):
    """Two records, each with a bad date, between good ones."""
    return write_table([field("D", "D", 8), field("N", "N", 3)],
                       [[b"20260101", b"1"], [b"2026xx01", b"2"], [b"20260103", b"3"],
                        [b"99999999", b"4"]])


def test_on_defect_null_warn_and_raise(damaged):
    frame = dbfframe.read_dbf(damaged)
    assert frame["D"].isna().tolist() == [False, True, False, True]
    assert frame["N"].tolist() == [1, 2, 3, 4] and frame.attrs["defects"] == 2
    with pytest.warns(dbfframe.DefectWarning, match=r"record 2, column D: bad_date"):
        warned = dbfframe.read_dbf(damaged, on_defect="warn")
    pd.testing.assert_frame_equal(warned, frame)
    with pytest.raises(dbfframe.DefectError, match="record 2, column D: bad_date") as raised:
        dbfframe.read_dbf(damaged, on_defect="raise")
    assert isinstance(raised.value, ValueError)
    header, record = 32 + 2 * 32 + 1, 1 + 8 + 3
    assert (raised.value.offset, raised.value.data) == (header + record + 1, b"2026xx01")
    assert raised.value.file == os.fspath(damaged)


@pytest.fixture
def numbered(write_table):
    """Ten records N = 1 to 10, C = a to j; records 3 and 7 deleted."""
    return write_table([field("N", "N", 3), field("C", "C", 1)],
                       [[str(i).encode(), bytes([96 + i])] for i in range(1, 11)],
                       deleted={2, 6})


def test_deleted_records_left_out_or_marked(numbered):
    assert dbfframe.read_dbf(numbered)["N"].tolist() == [1, 2, 4, 5, 6, 8, 9, 10]
    frame = dbfframe.read_dbf(numbered, include_deleted=True)
    assert frame.columns.tolist() == ["_deleted", "N", "C"]
    assert frame["_deleted"].tolist() == [i in (3, 7) for i in range(1, 11)]
    assert frame.index.tolist() == list(range(10))


# columns, nrows, skiprows, index: the record numbers of the frame. Rows
# are counted as pandas and dbfexport -n count them: deleted records only
# when they are read.
SELECTION_CASES = [
    ({"nrows": 4}, [1, 2, 4, 5]),
    ({"skiprows": 3}, [5, 6, 8, 9, 10]),
    ({"skiprows": 2, "nrows": 3}, [4, 5, 6]),
    ({"skiprows": 2, "nrows": 3, "include_deleted": True}, [3, 4, 5]),
    ({"skiprows": 20}, []),
    ({"nrows": 0}, []),
    ({"skiprows": 6, "nrows": 100}, [9, 10]),
]


@pytest.mark.parametrize("options, records", SELECTION_CASES)
def test_nrows_and_skiprows_count_rows(numbered, options, records):
    frame = dbfframe.read_dbf(numbered, index="recno", **options)
    assert frame.index.tolist() == records and frame.index.name == "recno"
    assert frame["N"].tolist() == records
    with open(numbered, "rb") as file:
        streamed = dbfframe.read_dbf(file, index="recno", **options)
    pd.testing.assert_frame_equal(streamed, frame)


def test_columns_in_the_order_given(numbered):
    frame = dbfframe.read_dbf(numbered, columns=["C", "N"])
    assert frame.columns.tolist() == ["C", "N"]
    assert frame.iloc[0].tolist() == ["a", 1]
    with pytest.raises(ValueError, match="no such columns: X"):
        dbfframe.read_dbf(numbered, columns=["N", "X"])


@pytest.mark.parametrize("chunksize", [1, 2, 3, 7, 100])
@pytest.mark.parametrize("index", [None, "recno"])
def test_chunks_concatenate_to_the_whole_frame(numbered, chunksize, index):
    whole = dbfframe.read_dbf(numbered, index=index, skiprows=1)
    with dbfframe.read_dbf(numbered, index=index, skiprows=1, chunksize=chunksize) as reader:
        chunks = list(reader)
    assert [len(c) for c in chunks[:-1]] == [chunksize] * (len(chunks) - 1)
    assert 0 < len(chunks[-1]) <= chunksize
    pd.testing.assert_frame_equal(pd.concat(chunks), whole)


def test_dtypes_of_an_empty_table_are_those_of_the_header(write_table):
    path = write_table([field("N", "N", 3), field("D", "D", 8), field("L", "L", 1),
                        field("C", "C", 2)], [])
    frame = dbfframe.read_dbf(path)
    assert len(frame) == 0
    assert [str(d) for d in frame.dtypes] == ["Int64", "datetime64[ns]", "boolean", "object"]


@pytest.mark.parametrize("options, error", [
    ({"on_defect": "ignore"}, ValueError),
    ({"decimals": "double"}, ValueError),
    ({"nrows": -1}, ValueError),
    ({"chunksize": 0}, ValueError),
    ({"index": "N"}, ValueError),
    ({"columns": "N"}, TypeError),
])
def test_bad_options_are_refused(numbered, options, error):
    with pytest.raises(error):
        dbfframe.read_dbf(numbered, **options)


def test_refusals_name_the_file(tmp_path, write_table):
    missing = tmp_path / "missing.dbf"
    with pytest.raises(FileNotFoundError) as raised:
        dbfframe.read_dbf(missing)
    assert raised.value.filename == os.fspath(missing) and raised.value.errno == 2
    with pytest.raises(IsADirectoryError) as raised:
        dbfframe.read_dbf(tmp_path)
    assert raised.value.filename == os.fspath(tmp_path)
    no_memo = tmp_path / "no.dbt"
    with_memo = write_table([field("M", "M", 10)], [[b"1"]], name="m.dbf", memo=True)
    with pytest.raises(FileNotFoundError) as raised:
        dbfframe.read_dbf(with_memo, memo=no_memo)
    assert raised.value.filename == os.fspath(no_memo)
    short = tmp_path / "short.dbf"
    short.write_bytes(b"\x03abc")
    with pytest.raises(dbfframe.NotATableError, match="short.dbf: not a dBASE table"):
        dbfframe.read_dbf(short)
    assert issubclass(dbfframe.NotATableError, ValueError)
    # Devices are read as streams, and end.
    for device in ("/dev/null", "/dev/zero"):
        with pytest.raises(dbfframe.NotATableError, match=device):
            dbfframe.read_dbf(device)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_unreadable_table_is_a_permission_error(numbered):
    numbered.chmod(0)
    with pytest.raises(PermissionError):
        dbfframe.read_dbf(numbered)


def test_any_bytes_give_a_frame_or_a_refusal(tmp_path):
    memo, pointers = dbase3_memo([b"memo text"])
    good = table_bytes([field("C", "C", 3), field("N", "N", 5, 2), field("D", "D", 8),
                        field("L", "L", 1), field("M", "M", 10)],
                       [[b"abc", b"1.25", b"20260101", b"T", pointers[0]]] * 3, memo=True)
    (tmp_path / "t.dbt").write_bytes(memo)
    path = tmp_path / "t.dbf"
    rng = random.Random(23)
    for _ in range(400):
        data = bytearray(good)
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        path.write_bytes(bytes(data[:rng.randint(0, len(data))]) if rng.random() < 0.2
                         else bytes(data))
        try:
            frame = dbfframe.read_dbf(path)
        except dbfframe.NotATableError:
            continue
        assert frame.attrs["defects"] >= 0


class Failing(io.RawIOBase):
    """A file that fails after `good` bytes."""

    def __init__(self, data, good):
        self.data, self.good, self.at = data, good, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.at >= self.good:
            raise ConnectionResetError("the peer went away")
        n = min(len(buffer), self.good - self.at, 1000)
        buffer[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def test_file_objects_read_in_one_pass_as_the_path_reads(numbered, tmp_path):
    whole = dbfframe.read_dbf(numbered, index="recno", skiprows=1)
    data = numbered.read_bytes()
    gzipped = tmp_path / "t.dbf.gz"
    with gzip.open(gzipped, "wb") as out:
        out.write(data)
    pipe = subprocess.Popen(["cat", str(numbered)], stdout=subprocess.PIPE)
    sources = [open(numbered, "rb"), gzip.open(gzipped), pipe.stdout, io.BytesIO(data)]
    for source in sources:
        with source:
            frame = dbfframe.read_dbf(source, index="recno", skiprows=1)
        pd.testing.assert_frame_equal(frame, whole)
    pipe.wait()
    with open(numbered, "rb") as source:
        chunks = list(dbfframe.read_dbf(source, chunksize=3, columns=["C"]))
    assert pd.concat(chunks)["C"].tolist() == dbfframe.read_dbf(numbered)["C"].tolist()
    with open(numbered, "rb") as source:
        assert dbfframe.read_info(source)["file_records"] == 10
    assert dbfframe.read_info(io.BytesIO(data))["table"] == "<file>"


def test_a_file_objects_exception_comes_through(numbered):
    data = numbered.read_bytes()
    for good in (10, len(data) - 20):
        with pytest.raises(ConnectionResetError, match="peer went away"):
            dbfframe.read_dbf(Failing(data, good))


def test_a_non_blocking_pipe_is_waited_on(numbered):
    data = numbered.read_bytes()
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)

    def write_slowly():
        with os.fdopen(write_end, "wb", buffering=0) as out:
            for at in range(0, len(data), 50):
                time.sleep(0.002)
                out.write(data[at:at + 50])

    writer = threading.Thread(target=write_slowly)
    writer.start()
    with os.fdopen(read_end, "rb", buffering=0) as source:
        frame = dbfframe.read_dbf(source)
    writer.join()
    pd.testing.assert_frame_equal(frame, dbfframe.read_dbf(numbered))


def test_numbers_of_digits_are_the_nearest_doubles(write_table):
    rng = random.Random(7)
    texts = []
    for _ in range(3000):
        digits = rng.randint(1, 18)
        scale = rng.randint(0, min(digits, 12))
        whole = str(rng.randrange(10 ** (digits - 1), 10 ** digits))
        text = whole[:digits - scale] + ("." + whole[digits - scale:] if scale else "")
        texts.append(("-" if rng.random() < 0.3 else "") + text.lstrip("0").rjust(1, "0"))
    path = write_table([field("F", "F", 20, 12)], [[t.encode()] for t in texts])
    frame = dbfframe.read_dbf(path)

    def nearest(text):
        # An integer that no double holds is NA, and a defect.
        exact = decimal.Decimal(text) % 1 != 0 or decimal.Decimal(float(text)) == decimal.Decimal(text)
        return float(text) if exact else None

    expected = [nearest(t) for t in texts]
    assert [None if np.isnan(v) else v for v in frame["F"].tolist()] == expected
    assert frame.attrs["defects"] == expected.count(None) > 0


# Nothing lost without a word: what a reading leaves unsaid is warned.
def test_records_past_the_count_are_warned_and_read_on_request(write_table):
    path = write_table([field("N", "N", 3)], [[b"1"], [b"2"], [b"3"]], header_records=1)
    with pytest.warns(dbfframe.DefectWarning,
                      match="the header counts 1 records, the file holds 3 whole records: "
                            'records="file" reads the 2 after them too'):
        assert dbfframe.read_dbf(path)["N"].tolist() == [1]
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert dbfframe.read_dbf(path, records="file")["N"].tolist() == [1, 2, 3]
        with open(path, "rb") as file:
            assert dbfframe.read_dbf(file, records="file")["N"].tolist() == [
                1, 2, 3]
        with dbfframe.read_dbf(path, records="file", chunksize=2) as reader:
            assert [len(c) for c in reader] == [2, 1]
    with open(path, "rb") as file, pytest.warns(dbfframe.DefectWarning, match="holds 3"):
        dbfframe.read_dbf(file)
    assert dbfframe.read_info(path, records="file")["file_records"] == 3


@pytest.mark.parametrize("table, stored, message", [
    ({"language_driver": 0x03}, "ü".encode(),
     r'declares cp1252, but its 2 non-ASCII text values are all valid UTF-8: if it was written '
     r'in UTF-8, read it with encoding="utf-8"'),
    ({}, b"\x81", r'2 text values are not UTF-8 and read as cp437, since the table declares no '
                  r'code page: name its page with encoding=, such as encoding="cp1252"'),
])
def test_a_likely_wrong_code_page_is_warned_with_the_encoding_to_try(write_table, table, stored,
                                                                      message):
    path = write_table([field("C", "C", 4)], [[stored], [stored]], **table)
    with pytest.warns(dbfframe.CodePageWarning, match=message) as warned:
        dbfframe.read_dbf(path)
    assert len(warned) == 1 and issubclass(dbfframe.CodePageWarning, UnicodeWarning)
    assert warned[0].filename == __file__
    with pytest.warns(dbfframe.CodePageWarning, match=message):
        list(dbfframe.read_dbf(path, chunksize=1))
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        dbfframe.read_dbf(path, encoding="cp1252")


def test_each_chunk_counts_its_own_defects(damaged):
    with dbfframe.read_dbf(damaged, chunksize=1) as reader:
        assert [c.attrs["defects"] for c in reader] == [0, 1, 0, 1]
    assert dbfframe.read_dbf(damaged).attrs["defects"] == 2


def test_dtype_overrides_the_header(numbered):
    frame = dbfframe.read_dbf(numbered, dtype={"N": "float64", "C": "string"})
    assert [str(d) for d in frame.dtypes] == ["float64", "string"]
    assert frame["N"].tolist()[:2] == [1.0, 2.0]
    with dbfframe.read_dbf(numbered, dtype={"N": "float64"}, chunksize=3) as reader:
        assert str(reader.dtypes["N"]) == "float64"
        assert all(str(c["N"].dtype) == "float64" for c in reader)
    with pytest.raises(ValueError, match="dtype names no such columns: X"):
        dbfframe.read_dbf(numbered, dtype={"X": "float64"})


def test_a_text_mode_file_is_refused_in_words(numbered):
    with open(numbered, encoding="latin-1") as file, pytest.raises(TypeError,
                                                                   match="binary mode"):
        dbfframe.read_dbf(file)


@needs_dbfexport
def test_version_and_typing_marker():
    program = dbfexport("--version").stdout.decode()
    assert program == f"dbfexport (dbfread) {dbfframe.__version__}\n"
    assert os.path.exists(os.path.join(os.path.dirname(dbfframe.__file__), "py.typed"))
    assert dbfframe.read_dbf.__annotations__["records"]


def test_memo_as_a_file_object(write_table, tmp_path):
    data, pointers = foxpro_memo([(1, b"text in a memo")])
    path = write_table([field("M", "M", 4)], [[pointers[0]]], variant="vfp", memo_file=data,
                       memo_suffix=".fpt")
    with open(path.with_suffix(".fpt"), "rb") as memo:
        assert dbfframe.read_dbf(path, memo=memo)["M"].tolist() == ["text in a memo"]
    packed = tmp_path / "memo.fpt.gz"
    with gzip.open(packed, "wb") as out:
        out.write(data)
    with gzip.open(packed, "rb") as memo, open(path, "rb") as table:
        assert dbfframe.read_dbf(table, memo=memo)["M"].tolist() == ["text in a memo"]
    with pytest.raises(TypeError, match="binary file object"):
        dbfframe.read_dbf(path, memo=io.StringIO("x"))


def test_every_defect_kind_is_in_the_docstring():
    kinds = dbfframe._reader.defect_kinds() + ["fraction_in_integer", "integer_beyond_dtype",
                                               "number_beyond_float64", "date_beyond_datetime64"]
    assert len(kinds) > 30
    missing = [k for k in kinds if k not in dbfframe.read_dbf.__doc__]
    assert missing == []
