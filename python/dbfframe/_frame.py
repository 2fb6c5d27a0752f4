"""read_dbf and its chunk reader: the columns that the C++ reader decodes,
put together as pandas DataFrames."""

import codecs
import os
import warnings

import numpy as np
import pandas as pd

from . import _reader
from ._errors import DefectError, DefectWarning

_ON_DEFECT = ("null", "warn", "raise")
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
    return not isinstance(path, (str, bytes, os.PathLike)) and (
        hasattr(path, "readinto") or hasattr(path, "read"))


def _file_name(file):
    """What messages call a file object: its name, as open() and gzip give it."""
    name = getattr(file, "name", None)
    return name if isinstance(name, str) else "<file>"


def _name_of(path):
    return _file_name(path) if _is_file(path) else os.fspath(path)


def _function_of(name):
    function = getattr(_reader, name)

    def call(self, *arguments):
        return function(self._capsule, *arguments)

    call.__name__ = name
    return call


class _Table:
    """One table's C++ reader, a capsule that the module's functions take,
    with those functions as its methods."""

    __slots__ = ("_capsule",)

    def __init__(self, *arguments):
        self._capsule = _reader.new_reader(*arguments)


for _name in ("open", "choose", "columns", "field_names", "skip", "read", "commit", "records",
              "count_records", "at_end", "position", "take_defects", "scan", "describe",
              "close"):
    setattr(_Table, _name, _function_of(_name))
del _name


def _open(path, *, memo=None, encoding=None, keep_padding=False, include_deleted=False,
          decimals="float", dates="datetime64", columns=None, stop_at_defect=False,
          keep_every_defect=False):
    """A C++ reader of the table, the columns chosen by name."""
    file = path if _is_file(path) else None
    shown, system = (_file_name(file), b"") if file is not None else _system_path(path)
    memo_name, memo_path = (None, None) if memo is None else _system_path(memo)
    encoding = _encoding_name(encoding)
    keep_padding = _flag("keep_padding", keep_padding)
    include_deleted = _flag("include_deleted", include_deleted)

    def reader(name):
        opened = _Table(shown, system, file, memo_path, memo_name, name, keep_padding,
                        include_deleted, decimals, dates == "object", stop_at_defect,
                        keep_every_defect)
        opened.open()
        return opened

    try:
        opened = reader(encoding)
    except LookupError:
        # Python's codec names ("latin_1", "u8") by their canonical name; the
        # reader refuses an encoding before it reads a byte.
        try:
            canonical = codecs.lookup(encoding).name
        except LookupError:
            canonical = None
        if canonical is None or canonical == encoding:
            raise LookupError(f"unknown encoding: {encoding}") from None
        opened = reader(canonical)
    if columns is None:
        return opened
    try:
        opened.choose(_positions(shown, opened.field_names(), columns))
    except BaseException:
        opened.close()
        raise
    return opened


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
        count, rows = reader.take_defects()
        self.count += count
        if count == 0 or self.on_defect == "null":
            return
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
        warnings.warn(f"{file}: {detail}{more}", DefectWarning, stacklevel=4)


class DbfReader:
    """The chunks of a table, as read_dbf(..., chunksize=N) returns them.

    An iterator of DataFrames of at most chunksize records each, and a
    context manager that closes the table. Together the chunks are the frame
    that read_dbf gives without chunksize: the same columns and dtypes, and
    an index that goes on from one chunk to the next.
    """

    def __init__(self, path, *, columns=None, nrows=None, skiprows=0, encoding=None,
                 memo=None, include_deleted=False, index=None, keep_padding=False,
                 decimals="float", dates="datetime64", strings="object", on_defect="null",
                 chunksize=None):
        self._on_defect = _choice("on_defect", on_defect, _ON_DEFECT)
        _choice("decimals", decimals, _DECIMALS)
        _choice("dates", dates, _DATES)
        self._strings = _choice("strings", strings, _STRINGS)
        self._index = _choice("index", index, _INDEXES)
        skip = _count("skiprows", skiprows, 0)
        nrows = _count("nrows", nrows, None)
        self._stop = None if nrows is None else skip + nrows  # the record to stop before
        self._chunksize = _count("chunksize", chunksize, None)
        if self._chunksize == 0:
            raise ValueError("chunksize=0: expected a whole number of 1 or more")
        self._reader = _open(path, memo=memo, encoding=encoding, keep_padding=keep_padding,
                             include_deleted=include_deleted, decimals=decimals, dates=dates,
                             columns=columns, stop_at_defect=on_defect == "raise")
        self._columns = self._reader.columns()
        info = self._reader.describe()
        self._path = _name_of(path)
        memo_info = info["memo"]
        memo_path = os.fsdecode(memo_info["path"]) if memo_info else None
        self._defects = _Defects(self._path, memo_path, self._on_defect,
                                 self._reader.field_names())
        self._attrs = {"code_page": info["code_page"],
                       "code_page_source": info["code_page_source"]}
        self._rows = 0
        self._defects.take(self._reader)
        if skip:
            self._reader.skip(skip)

    @property
    def columns(self):
        """The frame's column names."""
        return [c[0] for c in self._columns]

    @property
    def dtypes(self):
        """The frame's dtypes, from the header alone."""
        return pd.Series([_dtype(c[1], self._strings) for c in self._columns],
                         index=self.columns, dtype=object)

    @property
    def defects(self):
        """The defects seen so far."""
        return self._defects.count

    def read(self, nrows=None):
        """A DataFrame of up to nrows further records (None: every one left).

        A read that fails leaves the reader where it was: the next read
        begins with the same record again, or, on a stream that cannot go
        back, raises ValueError as every later read does.
        """
        if self._reader is None:
            raise ValueError("I/O operation on a closed reader")
        nrows = _count("nrows", nrows, None)
        limit = None if self._stop is None else max(self._stop - self._reader.position(), 0)
        if nrows is not None:
            limit = nrows if limit is None else min(limit, nrows)
        counted = self._defects.count
        try:
            rows, numbers, payloads = self._reader.read(limit, self._index == "recno")
            self._defects.take(self._reader)
            frame = self._frame(rows, numbers, payloads)
        except BaseException:
            self._defects.count = counted
            raise
        # Only now are the records taken: until then the reader goes back.
        self._reader.commit()
        self._rows += rows
        return frame

    def _frame(self, rows, numbers, payloads):
        names = self.columns
        if self._index == "recno":
            index = pd.Index(numbers, name="recno")
        else:
            index = pd.RangeIndex(self._rows, self._rows + rows)
        data = {}
        for name, (target, values, mask) in zip(names, payloads):
            data[name] = _array(target, values, mask, self._strings, index)
        # The dict's order is the columns' order: columns= would copy them.
        frame = pd.DataFrame(data, index=index, copy=False)
        frame.attrs.update(self._attrs)
        frame.attrs["defects"] = self._defects.count
        return frame

    def get_chunk(self, size=None):
        """The next chunk, of `size` records or the reader's chunksize."""
        return self.read(self._chunksize if size is None else size)

    def __iter__(self):
        return self

    def __next__(self):
        # A chunk whose records were all deleted gives no frame of its own.
        while self._reader is not None and not self._finished():
            frame = self.get_chunk()
            if len(frame) > 0:
                return frame
        raise StopIteration

    def _finished(self):
        return self._reader.at_end() or (self._stop is not None and
                                         self._reader.position() >= self._stop)

    def close(self):
        """Closes the table; the reader reads nothing after."""
        if self._reader is not None:
            self._reader.close()
            self._reader = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        reader = getattr(self, "_reader", None)
        if reader is not None:
            reader.close()


def read_dbf(path, *, columns=None, nrows=None, skiprows=0, encoding=None, memo=None,
             include_deleted=False, index=None, keep_padding=False, decimals="float",
             dates="datetime64", strings="object", on_defect="null", chunksize=None):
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
    N and F, no decimals, width <= 18     Int64
    other N and F, Y (currency)           float64, correctly rounded from the
                                          stored digits
    I and + (autoincrement)               Int32
    B (double) and O                      float64
    D, T and @                            datetime64[ns]
    L                                     boolean
    binary memos and fields               object (bytes)
    ====================================  ======================================

    A value that its dtype cannot hold becomes NA and a defect that names
    it: fraction_in_integer, integer_beyond_dtype, number_beyond_float64
    (an exponent beyond a double's range), date_beyond_datetime64 (outside
    1677-09-21 to 2262-04-11); decimals= and dates= read it without loss.
    Damage the reader finds gives the defect kinds of ``dbfexport --check``
    (bad_date, bad_number, ...).

    Parameters
    ----------
    path : str, bytes, os.PathLike or a binary file object
        The table: a path, or a file object read once from its start
        (``sys.stdin.buffer``, ``gzip.open(...)``, a pipe), whose memo file,
        if it has one, memo= names.
    columns : list of str, optional
        The columns to read, in the order given; only these are decoded.
    nrows : int, optional
        Records of the file to read, after those skipped.
    skiprows : int, default 0
        Records of the file to skip at its start, deleted ones included; a
        file goes straight to the record after them.
    encoding : str, optional
        The code page of the text, overriding the table's: a name as .cpg
        files and iconv have them, or Python's ("latin-1", "cp1252").
        Without it, the table's language driver, then a .cpg file beside it;
        an undeclared table reads each text as UTF-8 when it is valid UTF-8,
        else as cp437.
    memo : str or os.PathLike, optional
        The memo file; by default the .dbt or .fpt beside the table.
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
        Return a DbfReader, an iterator of DataFrames of this many records.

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
    NotATableError
        The file cannot be a table (a ValueError).
    LookupError
        An encoding that neither the reader nor Python knows.
    """
    reader = DbfReader(path, columns=columns, nrows=nrows, skiprows=skiprows, encoding=encoding,
                       memo=memo, include_deleted=include_deleted, index=index,
                       keep_padding=keep_padding, decimals=decimals, dates=dates,
                       strings=strings, on_defect=on_defect, chunksize=chunksize)
    if chunksize is not None:
        return reader
    with reader:
        return reader.read()
