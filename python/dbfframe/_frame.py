"""read_dbf and its chunk reader: the columns that the C++ reader decodes,
put together as pandas DataFrames."""

from __future__ import annotations

import codecs
import io
import os
import sys
import warnings
from typing import Any, Iterator, Literal, Mapping, Sequence, Union

import numpy as np
import pandas as pd

from . import _codecs, _reader, _remote, _table
from ._errors import CodePageWarning, DefectError, DefectWarning, MissingMemoFile

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[PathLike, io.RawIOBase, io.BufferedIOBase, Any]

_ON_DEFECT = ("null", "warn", "raise")
_RECORDS = ("header", "file")
_DECIMALS = ("float", "decimal", "str")
_DATES = ("datetime64", "object")
_STRINGS = ("object", "string", "category")
_INDEXES = (None, "recno")


def _choice(name, value, allowed):
    if value not in allowed:
        shown = ", ".join(repr(a) for a in allowed)
        raise ValueError(f"{name}={value!r}: expected one of {shown}")
    return value


# More records than any table holds: a larger count reads as this one.
_MOST_RECORDS = 2 ** 62


def _count(name, value, default):
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 0:
        raise ValueError(f"{name}={value!r}: expected a whole number of 0 or more")
    return min(int(value), _MOST_RECORDS)


def _flag(name, value):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}={value!r}: expected True or False")
    return bool(value)


def _encoding_name(encoding):
    """The encoding as the reader takes it: a name of ASCII letters, digits and
    punctuation, as codec names are."""
    if encoding is None:
        return None
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    if not encoding.isascii() or not encoding.isprintable():
        raise LookupError(f"unknown encoding: {encoding!r}")
    return encoding


def _system_path(path):
    """The path as the system takes it, and as exceptions name it."""
    if isinstance(path, (str, bytes, os.PathLike)):
        shown = os.fspath(path)
        encoded = os.fsencode(shown)
        if b"\0" in encoded:
            raise ValueError("embedded null byte")
        return shown, encoded
    raise TypeError(f"expected a path or a binary file object, not {type(path).__name__}")


def _is_file(path):
    if isinstance(path, (str, bytes, os.PathLike)):
        return False
    if isinstance(path, io.TextIOBase):
        raise TypeError(f"{_file_name(path)}: a file opened in text mode; open it in binary "
                        "mode ('rb')")
    return hasattr(path, "readinto") or hasattr(path, "read")


def _file_name(file):
    """What messages call a file object: its name, as open() and gzip give it."""
    name = getattr(file, "name", None)
    return name if isinstance(name, str) else "<file>"


def _name_of(path):
    return _file_name(path) if _is_file(path) else os.fspath(path)


def _memo_looked_for(table, info):
    """The memo file that a table read from `table` (a path) is looked for
    as, the way the reader looks: the table's stem and .fpt or .dbt."""
    stem = os.path.splitext(table)[0]
    foxpro = info["variant"] in ("foxpro2", "visual_foxpro")
    return f"{stem}.{'fpt' if foxpro else 'dbt'}"


def _missing_memo_detail(table, info, from_file):
    """What a missing memo file's defect does not show, in words."""
    if from_file:
        return ("the table has memo fields, and a table read from a file object has no memo "
                "file beside it: name it with memo=")
    return f"no {_memo_looked_for(table, info)} beside the table, in any case"


def _open(path, *, memo=None, encoding=None, keep_padding=False, include_deleted=False,
          decimals="float", dates="datetime64", columns=None, stop_at_defect=False,
          keep_every_defect=False, records="header", errors="replace", storage_options=None):
    """A C++ reader of the table, the columns chosen by name. memo=False
    reads no memo file: the memo values are NA. An encoding that the reader
    has no decoder for, given or named by a .cpg, and an error handler
    `errors` that its decoders lack, take Python's codec. A path that is an
    fsspec URL is read through fsspec, its memo file and .cpg looked for
    beside it."""
    remote = None
    if memo is not None and memo is not False and not isinstance(memo, (str, bytes, os.PathLike)):
        memo_file = _remote.MemoCopy(memo)  # a file object: its path, or a copy's
        try:
            return _open(path, memo=memo_file.path, encoding=encoding, keep_padding=keep_padding,
                         include_deleted=include_deleted, decimals=decimals, dates=dates,
                         columns=columns, stop_at_defect=stop_at_defect,
                         keep_every_defect=keep_every_defect, records=records, errors=errors,
                         storage_options=storage_options)
        finally:
            memo_file.drop()  # the reader keeps it open
    if _remote.is_url(path):
        local = _remote.local_path(path, storage_options)
        if local is not None:
            path = local
        else:
            remote = _remote.RemoteTable(path, storage_options)
    flags = (_flag("keep_padding", keep_padding), _flag("include_deleted", include_deleted),
             decimals, dates == "object", stop_at_defect, keep_every_defect)
    try:
        opened = _open_table(path, remote, memo, encoding, columns, errors, records, flags)
    except BaseException:
        if remote is not None:
            remote.close()
        raise
    if remote is not None:
        remote.drop_memo()  # the reader keeps the memo file's copy open
    opened.owned = remote
    return opened


def _open_table(path, remote, memo, encoding, columns, errors, records, flags):
    file = remote.file if remote is not None else (path if _is_file(path) else None)
    if remote is not None:
        shown, system = remote.url, b""
    else:
        shown, system = (_file_name(file), b"") if file is not None else _system_path(path)
    skip_memos = memo is False
    if skip_memos:
        memo = None
    memo_name, memo_path = (None, None) if memo is None else _system_path(memo)
    _choice("records", records, _RECORDS)
    encoding = _encoding_name(encoding)
    positioned = file is not None and _remote.positioned(file)

    def reader(name, codec=None, source=None, page_source=None):
        if remote is not None:
            remote.restart()
        table = _codecs.Table(shown, system, file, memo_path, memo_name, name, *flags,
                              records == "file", skip_memos, positioned)
        table.codec, table.codec_source, table.errors = codec, source, errors
        table.page_source = page_source
        table.open()
        return table

    def again(*arguments):
        _table.Table.close(opened)
        return reader(*arguments)

    try:
        opened = reader(encoding)
    except LookupError:
        # Python's codec names ("latin_1", "u8") by their canonical name; the
        # reader refuses an encoding before it reads a byte.
        canonical = _codecs.python_name(encoding)
        if canonical is None:
            raise LookupError(f"{shown}: unknown encoding: {encoding}") from None
        try:
            opened = reader(canonical)
        except LookupError:
            opened = reader(_codecs.TRANSPORT, canonical, "option")
    if remote is not None and memo is None and not skip_memos and (
            opened.describe()["memo_file_missing"]):
        # The memo file beside a remote table, fetched: the reader keeps it open.
        fetched = remote.memo()
        if fetched is not None:
            memo_path, memo_name = os.fsencode(fetched[0]), fetched[1]
            opened = again(encoding if opened.codec is None else _codecs.TRANSPORT,
                           opened.codec, opened.codec_source)
    if encoding is None and (file is None or remote is not None) and (
            opened.describe()["code_page_source"] == "undeclared"):
        # A .cpg beside the table that names a page the reader does not know,
        # or any page beside a remote table, whose .cpg the reader cannot see.
        named = remote.cpg_name() if remote is not None else opened.cpg_name()
        canonical = _codecs.python_name(named) if named else None
        if remote is not None and named and _reader_knows(named):
            opened = again(named, None, None, "cpg_file")
        elif canonical is not None:
            opened = again(_codecs.TRANSPORT, canonical, "cpg_file")
    described = opened.describe()
    page = described["code_page"]
    if (opened.codec is None and file is None and page is not None
            and _codecs.needs_python(page, errors)):
        opened = again(_codecs.TRANSPORT, _codecs.python_name(page),
                       described["code_page_source"])
    if columns is None:
        return opened
    try:
        opened.choose(_positions(shown, opened.field_names(), columns))
    except BaseException:
        _table.Table.close(opened)
        raise
    return opened


def _reader_knows(encoding):
    return _reader.knows_encoding(encoding)


def _positions(shown, names, columns):
    """The field indexes of the columns named, in their order."""
    if isinstance(columns, (str, bytes)):
        raise TypeError("columns must be a list of column names, not a single name")
    positions = {name: i for i, name in enumerate(names)}
    wanted = list(columns)
    missing = [c for c in wanted if c not in positions]
    if missing:
        raise ValueError(f"{shown}: no such columns: {', '.join(map(str, missing))}")
    if len(set(wanted)) != len(wanted):
        raise ValueError(f"{shown}: a column is named twice in columns")
    return [positions[c] for c in wanted]


def _array(target, values, mask, strings, index):
    """The pandas array of one column as the C++ reader gives it."""
    if target in ("int64", "int32"):
        return pd.arrays.IntegerArray(values, mask)
    if target == "boolean":
        return pd.arrays.BooleanArray(values, mask)
    if target == "text" and strings == "string":
        return pd.array(values, dtype="string")
    if target == "text" and strings == "category":
        return pd.Categorical(values)
    if values.dtype == object:
        # As it is: pandas would make a column of datetime objects datetime64.
        return pd.Series(values, index=index, dtype=object, copy=False)
    return values


def _dtype(target, strings):
    """The dtype of a column of no rows, as a column with rows has it."""
    if target == "int64":
        return "Int64"
    if target == "int32":
        return "Int32"
    if target == "boolean":
        return "boolean"
    if target == "float":
        return "float64"
    if target == "datetime64":
        return "datetime64[ns]"
    if target == "deleted":
        return "bool"
    if target == "text" and strings != "object":
        return strings
    return "object"


def _column_of(names, field):
    """The column a defect's field index names: None for the table's
    structure, _NullFlags for Visual FoxPro's hidden field."""
    if field == _reader.NULL_FLAGS_FIELD:
        return "_NullFlags"
    return names[field] if field >= 0 else None


class _Defects:
    """What on_defect asks for, applied to the defects of each piece read."""

    def __init__(self, path, memo_path, on_defect, names):
        self.path = path
        self.memo_path = memo_path
        self.on_defect = on_defect
        self.names = names
        self.count = 0

    def take(self, reader):
        """The count of the defects of the piece just read."""
        count, rows = reader.take_defects()
        self.count += count
        if count == 0 or self.on_defect == "null":
            return count
        kind, record, field, offset, in_memo, data = rows[0]
        column = _column_of(self.names, field)
        where = f"record {record}" if record else "the header"
        if column is not None:
            where += f", column {column}"
        file = self.memo_path if in_memo else self.path
        detail = f"{where}: {kind} at {'memo file' if in_memo else 'table'} offset {offset}"
        if self.on_defect == "raise":
            raise DefectError(f"{file}: {detail}", kind=kind, record=record, column=column,
                              offset=offset, file=file, data=data)
        more = f" (and {count - 1} more)" if count > 1 else ""
        warnings.warn(f"{file}: {detail}{more}", DefectWarning, stacklevel=_caller_level())
        return count


_PACKAGE = os.path.dirname(os.path.abspath(__file__))


def _caller_level():
    """The stacklevel of warnings.warn that names the first caller outside
    this package."""
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(frame.f_code.co_filename) == _PACKAGE:
        frame, level = frame.f_back, level + 1
    return level


def _dtype_overrides(dtype, names):
    """dtype= as a dict of column to dtype, every column named one of the frame's."""
    if dtype is None:
        return {}
    if not isinstance(dtype, Mapping):
        return {name: dtype for name in names}
    missing = [str(c) for c in dtype if c not in names]
    if missing:
        raise ValueError(f"dtype names no such columns: {', '.join(missing)}")
    return dict(dtype)


class DbfReader:
    """The chunks of a table, as read_dbf(..., chunksize=N) returns them.

    An iterator of DataFrames of chunksize rows each (the last may have
    fewer), and a context manager that closes the table. Together the chunks
    are the frame that read_dbf gives without chunksize: the same columns
    and dtypes, and an index that goes on from one chunk to the next. Each
    chunk's ``attrs["defects"]`` counts the defects found reading it.
    """

    def __init__(self, path: Source, *, columns: Sequence[str] | None = None,
                 nrows: int | None = None, skiprows: int = 0, encoding: str | None = None,
                 memo: PathLike | Literal[False] | None = None, include_deleted: bool = False,
                 index: Literal["recno"] | None = None, keep_padding: bool = False,
                 decimals: Literal["float", "decimal", "str"] = "float",
                 dates: Literal["datetime64", "object"] = "datetime64",
                 strings: Literal["object", "string", "category"] = "object",
                 on_defect: Literal["null", "warn", "raise"] = "null",
                 chunksize: int | None = None, dtype: Any = None,
                 records: Literal["header", "file"] = "header",
                 storage_options: dict | None = None, _range=None) -> None:
        self._reader = None
        self._on_defect = _choice("on_defect", on_defect, _ON_DEFECT)
        _choice("decimals", decimals, _DECIMALS)
        _choice("dates", dates, _DATES)
        _choice("records", records, _RECORDS)
        self._strings = _choice("strings", strings, _STRINGS)
        self._index = _choice("index", index, _INDEXES)
        skip = _count("skiprows", skiprows, 0)
        self._left = _count("nrows", nrows, None)  # rows still to deliver
        self._chunksize = _count("chunksize", chunksize, None)
        if self._chunksize == 0:
            raise ValueError("chunksize=0: expected a whole number of 1 or more")
        self._range_end = None  # a partition's record to stop before
        self._records = records
        self._reader = _open(path, memo=memo, encoding=encoding, keep_padding=keep_padding,
                             include_deleted=include_deleted, decimals=decimals, dates=dates,
                             columns=columns, stop_at_defect=on_defect == "raise",
                             records=records, storage_options=storage_options)
        self._path = _name_of(path)
        self._from_file = _is_file(path)
        self._told = False
        try:
            self._columns = self._reader.columns()
            info = self._reader.describe()
            memo_info = info["memo"]
            if info["memo_file_missing"] and memo is not False:
                detail = _missing_memo_detail(self._path, info, self._from_file)
                raise MissingMemoFile(
                    f"{self._path}: {detail}; or read the table without its memos with "
                    "memo=False", None if self._from_file else _memo_looked_for(self._path, info))
            memo_path = os.fsdecode(memo_info["path"]) if memo_info else None
            self._defects = _Defects(self._path, memo_path, self._on_defect,
                                     self._reader.field_names())
            self._dtype = _dtype_overrides(dtype, self.columns)
            self._attrs = {"code_page": info["code_page"],
                           "code_page_source": info["code_page_source"]}
            self._rows = 0
            self._opening_defects = self._defects.take(self._reader)
            if _range is not None:
                start, count = _range
                self._range_end = None if count is None else start + count
                if start:
                    self._reader.skip(start)
            if skip:
                self._reader.skip_rows(skip)
        except BaseException:
            self.close()
            raise

    @property
    def columns(self) -> list[str]:
        """The frame's column names."""
        return [c[0] for c in self._columns]

    @property
    def dtypes(self) -> pd.Series:
        """The frame's dtypes, from the header alone and dtype=."""
        shown = [self._dtype.get(c[0], _dtype(c[1], self._strings)) for c in self._columns]
        return pd.Series([pd.api.types.pandas_dtype(d) if isinstance(d, str) else d
                          for d in shown], index=self.columns, dtype=object)

    @property
    def defects(self) -> int:
        """The defects seen so far."""
        return self._defects.count

    def read(self, nrows: int | None = None) -> pd.DataFrame:
        """A DataFrame of up to nrows further rows (None: every one left).

        A read that fails leaves the reader where it was: the next read
        begins with the same record again, or, on a stream that cannot go
        back, raises ValueError as every later read does.
        """
        if self._reader is None:
            raise ValueError("I/O operation on a closed reader")
        nrows = _count("nrows", nrows, None)
        limit = self._left
        if nrows is not None:
            limit = nrows if limit is None else min(limit, nrows)
        records = None
        if self._range_end is not None:
            records = max(self._range_end - self._reader.position(), 0)
        counted = self._defects.count
        try:
            rows, numbers, payloads = self._reader.read(limit, self._index == "recno", records)
            defects = self._defects.take(self._reader) + self._opening_defects
            frame = self._frame(rows, numbers, payloads, defects)
        except BaseException:
            self._defects.count = counted
            raise
        # Only now are the records taken: until then the reader goes back.
        self._reader.commit()
        self._opening_defects = 0
        self._rows += rows
        if self._left is not None:
            self._left -= rows
        return frame

    def _frame(self, rows, numbers, payloads, defects):
        names = self.columns
        if self._index == "recno":
            index = pd.Index(numbers, name="recno")
        else:
            index = pd.RangeIndex(self._rows, self._rows + rows)
        data = {}
        failed = 0
        for name, (target, values, mask) in zip(names, payloads):
            if target == "text":
                values, failed_here = self._reader.decode_column(values)
                failed += failed_here
            data[name] = _array(target, values, mask, self._strings, index)
        if failed:
            warnings.warn(f"{self._path}: {failed} text values have bytes that "
                          f"{self._reader.codec} cannot decode: U+FFFD stands for them",
                          DefectWarning, stacklevel=_caller_level())
        # The dict's order is the columns' order: columns= would copy them.
        frame = pd.DataFrame(data, index=index, copy=False)
        if self._dtype:
            frame = frame.astype(self._dtype)
        frame.attrs.update(self._attrs)
        frame.attrs["defects"] = defects
        return frame

    def _tell(self):
        """Once reading is over: what the reading leaves unsaid, as warnings
        (records past the header's count, a likely wrong code page)."""
        # A partition is a part: the reader of the whole tells it.
        if self._told or self._reader is None or self._range_end is not None:
            return
        info = self._reader.describe()
        counted, held = info["header_records"], info["file_records"]
        past = None
        if self._records == "header" and held > counted and (
                not self._from_file or self._reader.at_end()):
            past = (f"{self._path}: the header counts {counted} records, the file holds {held} "
                    f"whole records: records=\"file\" reads the {held - counted} after them too")
        notice = self._reader.notice()
        self._told = True
        if past:
            warnings.warn(past, DefectWarning, stacklevel=_caller_level())
        if notice is not None:
            warnings.warn(f"{self._path}: {notice}", CodePageWarning, stacklevel=_caller_level())

    def get_chunk(self, size: int | None = None) -> pd.DataFrame:
        """The next chunk, of `size` rows or the reader's chunksize."""
        return self.read(self._chunksize if size is None else size)

    def __iter__(self) -> Iterator[pd.DataFrame]:
        return self

    def __next__(self) -> pd.DataFrame:
        if self._reader is None:
            raise StopIteration
        if self._finished():
            self._tell()
            raise StopIteration
        frame = self.get_chunk()
        if len(frame) == 0:
            # Only deleted records were left.
            self._tell()
            raise StopIteration
        return frame

    def _finished(self):
        return (self._reader.at_end() or self._left == 0 or
                (self._range_end is not None and self._reader.position() >= self._range_end))

    def close(self) -> None:
        """Closes the table; the reader reads nothing after."""
        if self._reader is not None:
            self._reader.close()
            self._reader = None

    def __enter__(self) -> DbfReader:
        return self

    def __exit__(self, *exc) -> None:
        # What a reading that ended leaves unsaid is told at its end: when
        # the iteration stops, or here.
        if exc[0] is None and self._reader is not None and self._finished():
            self._tell()
        self.close()

    def __del__(self):
        reader = getattr(self, "_reader", None)
        if reader is not None:
            reader.close()


def read_dbf(path: Source, *, columns: Sequence[str] | None = None, nrows: int | None = None,
             skiprows: int = 0, encoding: str | None = None,
             memo: PathLike | Literal[False] | None = None, include_deleted: bool = False,
             index: Literal["recno"] | None = None, keep_padding: bool = False,
             decimals: Literal["float", "decimal", "str"] = "float",
             dates: Literal["datetime64", "object"] = "datetime64",
             strings: Literal["object", "string", "category"] = "object",
             on_defect: Literal["null", "warn", "raise"] = "null",
             chunksize: int | None = None, dtype: Any = None,
             records: Literal["header", "file"] = "header",
             storage_options: dict | None = None) -> pd.DataFrame | DbfReader:
    """Read a dBASE table (.DBF) into a pandas DataFrame.

    Every common variant is read (dBASE II, III+ and IV, FoxPro, Visual
    FoxPro, dBASE 7) with its memo file (.dbt, .fpt) and its code page, and
    compressed tables (.dbc, as Brazil's health data are published) are
    decompressed as they are read, in one pass and checked by their CRC,
    with no .dbf written. The content tells a compressed table, not its name:
    a Visual FoxPro database container (.dbc, its memos in .dct) reads as
    the table it is. The dtypes
    come from the header alone, so that every chunk of a table agrees:

    ====================================  ======================================
    field                                 dtype
    ====================================  ======================================
    C, V and text memos                   object (str); strings= "string" or
                                          "category" on request
    N and F, no decimals, width <= 20     Int64
    other N and F, Y (currency)           float64, correctly rounded from the
                                          stored digits
    I and + (autoincrement)               Int32
    B (double) and O                      float64
    D, T and @                            datetime64[ns]
    L                                     boolean
    binary memos and fields               object (bytes)
    ====================================  ======================================

    A value that its dtype cannot hold becomes NA and a defect that names
    it; decimals= and dates= read it without loss. Nothing is lost without a
    word: a table whose memo file is missing raises MissingMemoFile, records
    past the header's count give a DefectWarning, and text that suggests a
    wrong code page gives a CodePageWarning that names the encoding= to try.

    Defect kinds (``attrs["defects"]`` counts them, ``check()`` lists them):

    Of the frame's dtypes:
      fraction_in_integer: an Int64 column's number has a fraction.
      integer_beyond_dtype: an integer beyond its dtype (Int64, Int32), or
        one that float64 cannot hold exactly (beyond 2**53).
      number_beyond_float64: an exponent beyond a double's range.
      date_beyond_datetime64: a date outside 1677-09-21 to 2262-04-11.
    Of the table's structure (record 0):
      record_count_too_large: the header counts more records than the file
        holds.
      record_count_too_small: bytes of further records follow the counted
        ones (records="file" reads the whole ones).
      truncated_record: the last record is cut short.
      truncated_header: the file ends inside the field descriptors.
      header_length_mismatch, record_length_mismatch: the header's lengths
        disagree with the descriptors.
      missing_terminator: no 0x0D ends the descriptors.
      duplicate_field_name, empty_field_name: the columns are renamed.
      field_outside_record: a field does not lie inside the record.
      language_driver_mismatch: the language driver disagrees with the .cpg.
      unknown_language_driver: a language driver byte of no known page.
      memo_file_missing: memo fields and no memo file (with memo=False).
    Of records and values:
      bad_deletion_flag: neither blank nor "*" (read as a live record).
      stray_end_of_file: a 0x1A inside the records.
      bad_number, number_beyond_field, bad_date, bad_timestamp,
        bad_logical, bad_float: a value that is none of its type.
      bad_null_flags: a nullable field and no _NullFlags to hold its bits.
      bad_var_length: a V or Q length byte beyond the field.
      unmappable: a byte that the code page cannot map (U+FFFD in the text).
      text_after_nul: a C value's text after a NUL (dropped).
    Of memos:
      memo_pointer_beyond_file, bad_memo_pointer, bad_memo_block,
        memo_beyond_file, missing_memo_terminator.
    Of compressed tables (.dbc):
      truncated_stream: the file ends before the stream's end.
      trailing_stream_data: the stream goes on past the records.
      bad_stream_distance: a distance back before the first record.
      bad_checksum: the stored CRC-32 is not that of the table.

    Parameters
    ----------
    path : str, bytes, os.PathLike, an fsspec URL or a binary file object
        The table: a path; a URL that fsspec opens ("https://...",
        "ftp://...", "memory://...", "s3://..." with its package), its memo
        file and .cpg found beside it; or a file object read from where it
        stands, whose memo file, if it has one, memo= names. A regular file,
        an in-memory one and a file of an fsspec filesystem are read by
        positioned reads, going straight to the records asked for; others
        (``sys.stdin.buffer``, ``gzip.open(...)``, a pipe) once, as a
        stream. A file opened in text mode is a TypeError.
    columns : list of str, optional
        The columns to read, in the order given; only these are decoded.
    nrows : int, optional
        Rows to read, after those skipped: as pandas and ``dbfexport -n``
        count them, records marked deleted only when they are read.
    skiprows : int, default 0
        Rows to skip at the start, counted as nrows counts them.
    encoding : str, optional
        The code page of the text, overriding the table's: a name as .cpg
        files and iconv have them, or any of Python's codecs ("latin-1",
        "cp1252", "euc_jp", "gb18030", "iso2022_jp", "big5hkscs"). Without
        it, the table's language driver, then a .cpg file beside it (which
        may name any of Python's codecs too); an undeclared table reads each
        text as UTF-8 when it is valid UTF-8, else as cp437. A page that the
        reader has no decoder of its own for is decoded by Python's codec,
        at a cost of about 0.3 microseconds a text value (0.7 for the
        codecs with shift states, iso2022_*), against the reader's 0.05; a
        value with bytes that the codec cannot decode is a DefectWarning and
        U+FFFD. An unknown name is a LookupError naming it and the table.
    memo : str, os.PathLike, a binary file object or False, optional
        The memo file; by default the .dbt or .fpt beside the table. False
        reads no memo file: the memo columns are NA, also where the memo
        file is missing (MissingMemoFile otherwise).
    include_deleted : bool, default False
        Also the records marked deleted, with a leading bool column
        ``_deleted``.
    index : None or "recno"
        "recno" indexes the frame by record number, from 1; else a RangeIndex
        that goes on from chunk to chunk.
    keep_padding : bool, default False
        C values keep their trailing blanks.
    decimals : "float", "decimal" or "str"
        Numbers of digits (N, F, Y) as float64 and Int64, or every one as an
        exact ``decimal.Decimal``, or as the text of its digits.
    dates : "datetime64" or "object"
        D, T and @ as datetime64[ns], or as ``datetime.date`` and
        ``datetime.datetime`` of any year from 1 to 9999.
    strings : "object", "string" or "category"
        The dtype of text columns.
    on_defect : "null", "warn" or "raise"
        A damaged value becomes NA and reading goes on ("null"), with a
        DefectWarning for each piece read that had defects ("warn"); or the
        first defect raises DefectError ("raise").
    chunksize : int, optional
        Return a DbfReader, an iterator of DataFrames of this many rows.
    dtype : dtype or dict of column to dtype, optional
        Overrides the header's dtypes ({"AMOUNT": "float64"}), as
        ``DataFrame.astype`` makes them; a single dtype applies to every
        column.
    records : "header" or "file"
        The records the header counts, as far as the file holds them, or
        every whole record the file holds ("file"), also those past a count
        that is too small.
    storage_options : dict, optional
        For a URL: the options of its fsspec filesystem (credentials,
        headers, block_size, ...).

    Returns
    -------
    DataFrame, or DbfReader with chunksize.
        ``attrs`` holds "code_page", "code_page_source" ("option",
        "language_driver", "cpg_file" or "undeclared") and "defects", the
        count of defects found reading it.

    Raises
    ------
    FileNotFoundError, PermissionError, OSError
        The table or its memo file cannot be read.
    MissingMemoFile
        The table has memo fields and no memo file (a FileNotFoundError).
    NotATableError
        The file cannot be a table (a ValueError).
    LookupError
        An encoding that neither the reader nor Python knows.
    """
    reader = DbfReader(path, columns=columns, nrows=nrows, skiprows=skiprows, encoding=encoding,
                       memo=memo, include_deleted=include_deleted, index=index,
                       keep_padding=keep_padding, decimals=decimals, dates=dates,
                       strings=strings, on_defect=on_defect, chunksize=chunksize, dtype=dtype,
                       records=records, storage_options=storage_options)
    if chunksize is not None:
        return reader
    with reader:
        frame = reader.read()
        reader._tell()
        return frame
