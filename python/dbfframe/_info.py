"""read_info and check: a table's structure and its defects."""

from __future__ import annotations

import os
from typing import Any, Literal

import pandas as pd

from ._frame import (PathLike, Source, _column_of, _is_file, _missing_memo_detail, _name_of,
                     _open)

DEFECT_COLUMNS = ["kind", "record", "column", "offset", "file", "bytes", "detail"]


def _memo_path(info):
    memo = info["memo"]
    if memo is not None:
        memo["path"] = os.fsdecode(memo["path"])
    return memo["path"] if memo else None


def read_info(path: Source, *, memo: PathLike | Literal[False] | None = None,
              encoding: str | None = None,
              records: Literal["header", "file"] = "header",
              storage_options: dict | None = None) -> dict[str, Any]:
    """The structure of a table, as ``dbfexport --info`` tells it, as a dict.

    path is a path or a binary file object, as read_dbf takes it.

    Keys: table, variant ("dbase2", "dbase3", "dbase4", "foxpro2",
    "visual_foxpro", "dbase7"), version_byte, last_update (as stored, "YYYY-MM-DD", or None),
    header_records and file_records (the counts of the header and of the
    file), header_length, record_length, table_flags, language_driver,
    fields (a dict each: name, type, width, decimals, offset, nullable,
    binary), memo (path, kind and block_size, or None), memo_file_missing,
    code_page (None where undeclared), code_page_source ("option",
    "language_driver", "cpg_file", "undeclared") and code_page_notice (a
    sentence on a code page that the text shows to be likely wrong, or
    None). An undeclared code page adds utf8_values and cp437_values, the
    non-ASCII text values read each way. Unless encoding= is given, this
    takes a reading of every value.
    """
    reader = _open(path, memo=memo, encoding=encoding, records=records,
                   storage_options=storage_options)
    try:
        # What the text's decoding tells of the code page (unless the caller
        # chose it), and a stream's record count, take a reading of every
        # value.
        if reader.describe()["code_page_source"] != "option" or _is_file(path):
            reader.scan()
        info = reader.describe()
    finally:
        reader.close()
    _memo_path(info)
    return {"table": _name_of(path), **info}


def _detail(kind, table, info, from_file):
    """What a defect's bytes do not show, as dbfexport --check says it."""
    if kind in ("record_count_too_large", "record_count_too_small"):
        counted, held = info["header_records"], info["file_records"]
        rest = " and bytes that are no whole record" if (
            kind == "record_count_too_small" and held <= counted) else ""
        return f"the header counts {counted} records, the file holds {held}{rest}"
    if kind == "memo_file_missing":
        return _missing_memo_detail(table, info, from_file)
    return None


def check(path: Source, *, memo: PathLike | Literal[False] | None = None,
          encoding: str | None = None,
          records: Literal["header", "file"] = "header",
          storage_options: dict | None = None) -> pd.DataFrame:
    """The defects of a table, every one that read_dbf counts.

    Every value of every record is read into the frame's default dtypes,
    deleted records too, and memos to their end: the defects are those of
    ``dbfexport --check`` and those of the dtypes (integer_beyond_dtype,
    date_beyond_datetime64, ...; read_dbf's docstring lists every kind). A
    table that read_dbf reads is never refused here: a missing memo file is
    the defect memo_file_missing. Returns a DataFrame with a row per
    defect: kind ("bad_date", "record_count_too_large", ...), record (from 1;
    0 for the header), column (as the frame names it; None for the
    structure), offset (in the file named by file), file (the table or its
    memo file), bytes (the bytes involved) and detail (what the bytes do not
    show: both record counts, the memo file looked for; else None).
    """
    reader = _open(path, memo=memo, encoding=encoding, keep_every_defect=True,
                   include_deleted=True, records=records, storage_options=storage_options)
    found = []
    try:
        names = reader.field_names()
        found += reader.take_defects()[1]
        reader.scan_rows()
        found += reader.take_defects()[1]
        info = reader.describe()
    finally:
        reader.close()
    memo_path = _memo_path(info)
    table = _name_of(path)
    from_file = _is_file(path)
    frame = pd.DataFrame(
        [(kind, record, _column_of(names, field), offset, memo_path if in_memo else table,
          data, _detail(kind, table, info, from_file))
         for kind, record, field, offset, in_memo, data in found],
        columns=DEFECT_COLUMNS)
    return frame.astype({"record": "int64", "offset": "int64"})
