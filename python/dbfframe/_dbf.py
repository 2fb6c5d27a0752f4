"""DBF: the records of a table one by one, as Python's dbfread gives them,
so that a program moves over by changing its import."""

import datetime
import os

from ._errors import MissingMemoFile
from ._frame import _open

_BATCH = 1024  # records made into Python objects at a time
_DECODE_ERRORS = ("strict", "replace", "ignore")


def _date(text):
    try:
        return datetime.date.fromisoformat(text)
    except (TypeError, ValueError):
        return None


class DBFField:
    """A field of the table: name, type, length and decimal_count."""

    __slots__ = ("name", "type", "length", "decimal_count")

    def __init__(self, name, type, length, decimal_count):
        self.name = name
        self.type = type
        self.length = length
        self.decimal_count = decimal_count

    def __repr__(self):
        return (f"DBFField(name={self.name!r}, type={self.type!r}, length={self.length}, "
                f"decimal_count={self.decimal_count})")


class _Records:
    """The records marked deleted, or those not marked, read afresh on each
    iteration; len() counts them."""

    def __init__(self, table, deleted):
        self._table = table
        self._deleted = deleted

    def __iter__(self):
        return self._table._iterate(self._deleted)

    def __len__(self):
        return self._table._count(self._deleted)


class DBF:
    """A dBASE table read record by record, as Python's dbfread reads one.

    Iterating gives each record not marked deleted as recfactory makes it
    from a list of (name, value) pairs (a dict by default; None gives the
    list). Values are str, int or float (Decimal for Y), date, datetime,
    bool, bytes or None: the reader's values, right where dbfread's would be
    wrong (memos of dBASE IV and Visual FoxPro, code pages, the types of
    Visual FoxPro and dBASE 7); a value the reader finds damaged is None.

    encoding overrides the table's code page. char_decode_errors says what a
    byte that the code page cannot map does: "strict" raises
    UnicodeDecodeError, "replace" gives U+FFFD, "ignore" drops it. A table
    with memo fields and no memo file raises MissingMemoFile unless
    ignore_missing_memofile, when the memos are None. load=True (or load())
    reads every record into ``records`` and ``deleted``.

    Attributes: filename, encoding (the code page's name; None where the
    table declares none), fields (DBFField: name, type, length,
    decimal_count), field_names, name, date (of the last update), memofilename,
    dbversion, loaded. A file object cannot be a DBF, which reads its table
    again for each iteration: read_dbf takes one.
    """

    def __init__(self, filename, encoding=None, lowernames=False, char_decode_errors="strict",
                 ignore_missing_memofile=False, recfactory=dict, load=False):
        if char_decode_errors not in _DECODE_ERRORS:
            raise ValueError(f"char_decode_errors={char_decode_errors!r}: expected one of "
                             + ", ".join(repr(e) for e in _DECODE_ERRORS))
        self.filename = os.fspath(filename)
        self._encoding = encoding
        self.char_decode_errors = char_decode_errors
        self.recfactory = recfactory
        self.lowernames = lowernames
        reader = _open(filename, encoding=encoding)
        try:
            info = reader.describe()
            names = reader.field_names()
        finally:
            reader.close()
        memo = info["memo"]
        self.memofilename = os.fsdecode(memo["path"]) if memo else None
        if info["memo_file_missing"] and not ignore_missing_memofile:
            raise MissingMemoFile(f"could not find memo file for {self.filename!r}")
        self.encoding = info["code_page"]
        self.name = os.path.splitext(os.path.basename(self.filename))[0].lower()
        self.date = _date(info["last_update"])
        self.dbversion = info["variant"]
        self.fields = [DBFField(n.lower() if lowernames else n, f["type"], f["width"],
                                f["decimals"]) for n, f in zip(names, info["fields"])]
        self.field_names = [f.name for f in self.fields]
        self.loaded = False
        self._records = None
        self._deleted = None
        if load:
            self.load()

    @property
    def records(self):
        """The records not marked deleted: a list once loaded."""
        return self._records if self.loaded else _Records(self, False)

    @property
    def deleted(self):
        """The records marked deleted: a list once loaded."""
        return self._deleted if self.loaded else _Records(self, True)

    def load(self):
        """Reads every record into memory, into records and deleted."""
        if not self.loaded:
            self._records = list(self._iterate(False))
            self._deleted = list(self._iterate(True))
            self.loaded = True

    def unload(self):
        """Drops the records read by load; iteration reads the file again."""
        self._records = self._deleted = None
        self.loaded = False

    def __iter__(self):
        return iter(self.records)

    def __len__(self):
        return len(self.records)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.unload()

    def __repr__(self):
        state = "loaded" if self.loaded else "unloaded"
        return f"<{state} DBF table {self.filename!r}>"

    def _count(self, deleted):
        if self.loaded:
            return len(self._deleted if deleted else self._records)
        reader = _open(self.filename, encoding=self._encoding, columns=[])
        try:
            return reader.count_records(deleted)
        finally:
            reader.close()

    def _iterate(self, deleted):
        reader = _open(self.filename, encoding=self._encoding, keep_every_defect=True)
        try:
            names = self.field_names
            make = self.recfactory
            while not reader.at_end():
                batch = reader.records(_BATCH, deleted)
                unmappable = self._unmappable(reader)
                for number, _, values in batch:
                    for field in unmappable.get(number, ()):
                        values[field] = self._decode_error(values[field], number, field)
                    items = list(zip(names, values))
                    yield items if make is None else make(items)
        finally:
            reader.close()

    @staticmethod
    def _unmappable(reader):
        found = {}
        for kind, record, field, _, _, _ in reader.take_defects()[1]:
            if kind == "unmappable" and field >= 0:
                found.setdefault(record, []).append(field)
        return found

    def _decode_error(self, value, record, field):
        if self.char_decode_errors == "replace" or not isinstance(value, str):
            return value
        if self.char_decode_errors == "ignore":
            return value.replace("\ufffd", "")
        raise UnicodeDecodeError(self.encoding or "undeclared", value.encode(errors="replace"),
                                 0, len(value), f"record {record}, field {self.field_names[field]}: "
                                 "a byte that the code page does not map")
