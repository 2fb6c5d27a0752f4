"""Compressed tables (.dbc): read_dbf, its chunks, file objects, read_info
and check, as the plain table they hold; the real one against its .dbf."""

import io
import os
import struct

import pandas as pd
import pytest

import dbfframe
from conftest import CORPUS, compressed_bytes, field, table_bytes

FIELDS = [field("NAME", "C", 8), field("N", "N", 6), field("D", "D", 8), field("L", "L", 1)]


def records(count):
    return [[f"name{i}", str(i * 3), f"2024{1 + i % 12:02}{1 + i % 28:02}", "TF"[i % 2]]
            for i in range(count)]


@pytest.fixture
def pair(tmp_path):
    plain = table_bytes(FIELDS, records(2500), deleted={7, 99})
    (tmp_path / "t.dbf").write_bytes(plain)
    (tmp_path / "t.dbc").write_bytes(compressed_bytes(plain))
    return tmp_path / "t.dbf", tmp_path / "t.dbc"


def test_a_compressed_table_reads_as_its_plain_copy(pair):
    plain, compressed = pair
    expected = dbfframe.read_dbf(plain)
    pd.testing.assert_frame_equal(dbfframe.read_dbf(compressed), expected)
    chunks = list(dbfframe.read_dbf(compressed, chunksize=700))
    assert [len(c) for c in chunks] == [700, 700, 700, 398]  # rows, as pandas counts them
    pd.testing.assert_frame_equal(pd.concat(chunks), expected)
    pd.testing.assert_frame_equal(dbfframe.read_dbf(compressed, skiprows=1000, nrows=10),
                                  dbfframe.read_dbf(plain, skiprows=1000, nrows=10))
    with open(compressed, "rb") as f:
        pd.testing.assert_frame_equal(dbfframe.read_dbf(f), expected)
    pd.testing.assert_frame_equal(dbfframe.read_dbf(io.BytesIO(compressed.read_bytes())), expected)


def test_read_info_says_compressed_and_check_finds_a_cut_stream(pair, tmp_path):
    plain, compressed = pair
    info = dbfframe.read_info(compressed)
    assert info["compressed"] == {"method": "implode", "literals": "stored", "dictionary": 4096,
                                  "compressed_bytes": compressed.stat().st_size,
                                  "decoded_bytes": plain.stat().st_size}
    assert "compressed" not in dbfframe.read_info(plain)
    cut = tmp_path / "cut.dbc"
    cut.write_bytes(compressed.read_bytes()[:5000])
    defects = dbfframe.check(cut)
    assert list(defects["kind"])[:2] == ["truncated_stream", "record_count_too_large"]
    header, length = struct.unpack_from("<HH", plain.read_bytes(), 8)
    literals = (5000 - header - 6) * 8 // 9  # after the CRC and the stream's two bytes
    assert defects["record"][0] == literals // length + 1  # the record it cut
    with pytest.warns(UserWarning, match="truncated_stream"):
        frame = dbfframe.read_dbf(cut, on_defect="warn")
    assert len(frame) < 2500


def test_a_count_of_every_record_over_a_short_stream_reads_the_records_it_holds(pair, tmp_path):
    # The columns are made room for by the header's count only as far as the
    # stream can hold records.
    plain, compressed = pair
    liar = bytearray(compressed.read_bytes()[:3000])
    struct.pack_into("<I", liar, 4, 0xFFFFFFFF)
    path = tmp_path / "liar.dbc"
    path.write_bytes(bytes(liar))
    frame = dbfframe.read_dbf(path)
    pd.testing.assert_frame_equal(frame, dbfframe.read_dbf(plain).iloc[:len(frame)])
    assert 0 < len(frame) < 2500
    pd.testing.assert_frame_equal(pd.concat(dbfframe.read_dbf(path, chunksize=100)), frame)


@pytest.mark.skipif(not CORPUS or not os.path.exists(os.path.join(CORPUS, "storm.dbc")),
                    reason="no corpus folder")
def test_the_real_compressed_table_reads_as_its_dbf():
    pd.testing.assert_frame_equal(dbfframe.read_dbf(os.path.join(CORPUS, "storm.dbc")),
                                  dbfframe.read_dbf(os.path.join(CORPUS, "storm.dbf")))
