"""read_info and check, against what dbfexport --info and --check say."""

import gzip
import json
import re

import pytest

import dbfframe
from conftest import corpus_tables, dbfexport, field, needs_corpus, needs_dbfexport


def test_info_of_a_table(write_table):
    path = write_table([field("NAME", "C", 12), field("N", "N", 8, 3)],
                       [[b"caf\x82", b"1"], [b"b", b"2"]], header_records=3, update=(90, 3, 15))
    info = dbfframe.read_info(path)
    assert {k: info[k] for k in ("table", "variant", "version_byte", "last_update",
                                 "header_records", "file_records", "record_length")} == {
        "table": str(path), "variant": "dbase3", "version_byte": "0x03",
        "last_update": "1990-03-15", "header_records": 3, "file_records": 2,
        "record_length": 21}
    assert [(f["name"], f["type"], f["width"], f["decimals"], f["offset"])
            for f in info["fields"]] == [("NAME", "C", 12, 0, 1), ("N", "N", 8, 3, 13)]
    assert (info["code_page_source"], info["utf8_values"], info["cp437_values"]) == (
        "undeclared", 0, 1)
    defects = dbfframe.check(path)
    assert defects[["kind", "record", "column", "file", "detail"]].values.tolist() == [
        ["record_count_too_large", 0, None, str(path),
         "the header counts 3 records, the file holds 2"]]


def write_gzip(path):
    packed = path.with_suffix(".dbf.gz")
    with gzip.open(packed, "wb") as out:
        out.write(path.read_bytes())
    return packed


def test_check_lists_what_the_frame_counts(write_table):
    """The defects of the dtypes, in deleted records too, and the facts of
    the structure's: both counts, the memo file looked for."""
    path = write_table([field("N", "N", 20), field("D", "D", 8), field("M", "M", 10)],
                       [[b"99999999999999999999", b"16000101", b""], [b"1", b"20000101", b""]],
                       deleted={1}, header_records=1, memo=True)
    with pytest.raises(dbfframe.MissingMemoFile):
        dbfframe.read_dbf(path)
    defects = dbfframe.check(path)
    assert defects[["kind", "record", "column", "detail"]].values.tolist() == [
        ["memo_file_missing", 0, None,
         f"no {path.with_suffix('.dbt')} beside the table, in any case"],
        ["record_count_too_small", 0, None, "the header counts 1 records, the file holds 2"],
        ["integer_beyond_dtype", 1, "N", None],
        ["date_beyond_datetime64", 1, "D", None],
    ]
    every = dbfframe.check(path, records="file")
    assert every["kind"].tolist() == defects["kind"].tolist()
    # A stream, read once, and a file object read by positioned reads.
    with gzip.open(write_gzip(path), "rb") as stream:
        assert sorted(dbfframe.check(stream)["kind"]) == sorted(defects["kind"])
    with open(path, "rb") as file:
        assert dbfframe.check(file)["kind"].tolist() == defects["kind"].tolist()


DTYPE_KINDS = {"fraction_in_integer", "integer_beyond_dtype", "number_beyond_float64",
               "date_beyond_datetime64"}


def export_json_lines(*arguments):
    run = dbfexport(*arguments)
    return [json.loads(line) for line in run.stdout.splitlines()]


def without_nul(info):
    # A NUL in a stored name or type: the JSON of --info writes U+FFFD.
    for f in info["fields"]:
        f["name"], f["type"] = (t.replace("\0", "\ufffd") for t in (f["name"], f["type"]))
    return info


def in_program_words(info):
    """The notice as the command line words it: its options, not Python's
    arguments."""
    notice = info["code_page_notice"]
    if notice is not None:
        notice = re.sub(r'encoding="([^"]*)"', r"--encoding=\1", notice)
        info["code_page_notice"] = notice.replace("with encoding=,", "with --encoding,")
    return info


@needs_corpus
@needs_dbfexport
@pytest.mark.parametrize("path", corpus_tables())
def test_corpus_info_and_defects_are_those_of_dbfexport(path):
    exported = export_json_lines("--info", "-f", "jsonl", path)
    try:
        info = dbfframe.read_info(path)
    except (OSError, ValueError):
        assert exported == []
        return
    assert [in_program_words(without_nul(info))] == [without_nul(e) for e in exported]
    expected = [(d["kind"], d["record"], d["field"], d["offset"],
                 info["memo"]["path"] if d["in"] == "memo" else path, d["bytes"], d["detail"])
                for d in export_json_lines("--check", "-f", "jsonl", path)]
    defects = dbfframe.check(path)
    # Beside those of dbfexport, the defects of the frame's dtypes; a
    # record's memos may come in another order.
    found = [(r.kind, r.record, r.column, r.offset, r.file, r.bytes.hex(), r.detail)
             for r in defects.itertuples() if r.kind not in DTYPE_KINDS]
    assert sorted(found, key=repr) == sorted(expected, key=repr)
    frame = dbfframe.read_dbf(path, include_deleted=True,
                              memo=False if info["memo_file_missing"] else None)
    assert len(defects) == frame.attrs["defects"]
