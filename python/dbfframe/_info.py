"""read_info and check: a table's structure and its defects."""

import os

import pandas as pd

from ._frame import _column_of, _is_file, _name_of, _open

DEFECT_COLUMNS = ["kind", "record", "column", "offset", "file", "bytes"]


def _memo_path(info):
    memo = info["memo"]
    if memo is not None:
        memo["path"] = os.fsdecode(memo["path"])
    return memo["path"] if memo else None


def read_info(path, *, memo=None, encoding=None):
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
    reader = _open(path, memo=memo, encoding=encoding)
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


def check(path, *, memo=None, encoding=None):
    """The defects of a table, as ``dbfexport --check`` finds them.

    Every value of every record is read, deleted ones too, and memos to
    their end. Returns a DataFrame with a row per defect: kind
    ("bad_date", "record_count_too_large", ...), record (from 1; 0 for the
    header), column (as the frame names it; None for the structure), offset (in the file named by
    file), file (the table or its memo file) and bytes (the bytes involved).
    """
    reader = _open(path, memo=memo, encoding=encoding, keep_every_defect=True)
    try:
        reader.scan()
        info = reader.describe()
        names = reader.field_names()
        _, rows = reader.take_defects()
    finally:
        reader.close()
    memo_path = _memo_path(info)
    table = _name_of(path)
    frame = pd.DataFrame(
        [(kind, record, _column_of(names, field), offset, memo_path if in_memo else table,
          data)
         for kind, record, field, offset, in_memo, data in rows],
        columns=DEFECT_COLUMNS)
    return frame.astype({"record": "int64", "offset": "int64"})
