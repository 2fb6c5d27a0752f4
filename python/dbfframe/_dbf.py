"""DBF: the records of a table one by one, as Python's dbfread gives them,
so that a program moves over by changing its import."""

from __future__ import annotations

import codecs
import datetime
import os
import struct
from typing import Any, Callable, Iterator

from ._errors import DBFNotFound, MissingMemoFile
from ._field_parser import FieldParser, overridden_types
from ._frame import _open

_BATCH = 1024  # records made into Python objects at a time
_HEADER = struct.Struct("<BBBBLHHHBBLLLBBH")  # the 32 bytes of the table header
_DESCRIPTOR = struct.Struct("<11scLBBHBBBB7sB")  # a 32-byte field descriptor
_DESCRIPTORS_AT = 32
_OWN_LAYOUT = ("dbase3", "dbase4", "foxpro2", "visual_foxpro")  # variants of these layouts

# What each version byte's variant is called, as Python's dbfread calls it.
_VERSION_NAMES = {
    0x02: "FoxBASE",
    0x03: "FoxBASE+/Dbase III plus, no memory",
    0x30: "Visual FoxPro",
    0x31: "Visual FoxPro, autoincrement enabled",
    0x32: "Visual FoxPro with field type Varchar or Varbinary",
    0x43: "dBASE IV SQL table files, no memo",
    0x63: "dBASE IV SQL system files, no memo",
    0x83: "FoxBASE+/dBASE III PLUS, with memo",
    0x8B: "dBASE IV with memo",
    0xCB: "dBASE IV SQL table files, with memo",
    0xF5: "FoxPro 2.x (or earlier) with memo",
    0xE5: "HiPer-Six format with SMT memo file",
    0xFB: "FoxBASE",
}


def _date(text):
    try:
        return datetime.date.fromisoformat(text)
    except (TypeError, ValueError):
        return None


class DBFHeader:
    """The table header's fields as stored: dbversion (the version byte),
    year, month, day, numrecords, headerlen, recordlen, reserved1,
    incomplete_transaction, encryption_flag, free_record_thread, reserved2,
    reserved3, mdx_flag, language_driver, reserved4."""

    _fields = ("dbversion", "year", "month", "day", "numrecords", "headerlen", "recordlen",
               "reserved1", "incomplete_transaction", "encryption_flag", "free_record_thread",
               "reserved2", "reserved3", "mdx_flag", "language_driver", "reserved4")
    __slots__ = _fields

    def __init__(self, *values):
        for name, value in zip(self._fields, values):
            setattr(self, name, value)

    def _asdict(self):
        return {name: getattr(self, name) for name in self._fields}

    def __repr__(self):
        shown = ", ".join(f"{name}={getattr(self, name)!r}" for name in self._fields)
        return f"DBFHeader({shown})"


class DBFField:
    """A field of the table: name, type, length and decimal_count, and the
    descriptor's other bytes as stored (address, reserved1, workarea_id,
    reserved2, reserved3, set_fields_flag, reserved4, index_field_flag)."""

    __slots__ = ("name", "type", "length", "decimal_count", "address", "reserved1",
                 "workarea_id", "reserved2", "reserved3", "set_fields_flag", "reserved4",
                 "index_field_flag", "_index", "_offset")

    def __init__(self, name, type, length, decimal_count, address=0, reserved1=0,
                 workarea_id=0, reserved2=0, reserved3=0, set_fields_flag=0,
                 reserved4=b"\0" * 7, index_field_flag=0):
        self.name = name
        self.type = type
        self.length = length
        self.decimal_count = decimal_count
        self.address = address
        self.reserved1 = reserved1
        self.workarea_id = workarea_id
        self.reserved2 = reserved2
        self.reserved3 = reserved3
        self.set_fields_flag = set_fields_flag
        self.reserved4 = reserved4
        self.index_field_flag = index_field_flag
        self._index = None
        self._offset = 0

    def __repr__(self):
        return (f"DBFField(name={self.name!r}, type={self.type!r}, length={self.length}, "
                f"decimal_count={self.decimal_count})")


def _stored_header(path, variant):
    """The header and each descriptor's bytes as stored, where the variant
    has the 32-byte layouts."""
    with open(path, "rb") as file:
        head = file.read(_HEADER.size)
        header = _HEADER.unpack(head.ljust(_HEADER.size, b"\0"))
        descriptors = []
        if variant in _OWN_LAYOUT:
            while True:
                stored = file.read(_DESCRIPTOR.size)
                if len(stored) < _DESCRIPTOR.size or stored[:1] in (b"\r", b"\n"):
                    break
                descriptors.append(_DESCRIPTOR.unpack(stored))
    return DBFHeader(*header), descriptors


def _find(filename, ignorecase):
    """The table's path; with ignorecase, a file whose name differs only in
    case will do. DBFNotFound where there is none."""
    path = os.fspath(filename)
    if os.path.exists(path) or not ignorecase:
        if not os.path.exists(path):
            raise DBFNotFound(f"could not find file {path!r}")
        return path
    folder, name = os.path.split(path)
    try:
        for candidate in sorted(os.listdir(folder or ".")):
            if candidate.lower() == name.lower():
                return os.path.join(folder, candidate)
    except OSError:
        pass
    raise DBFNotFound(f"could not find file {path!r}")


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

    encoding overrides the table's code page: any that Python knows.
    char_decode_errors is any of Python's error handlers ("strict" raises
    UnicodeDecodeError, "replace" gives U+FFFD, "ignore", "backslashreplace",
    "surrogateescape", ...). A table with memo fields and no memo file
    raises MissingMemoFile unless ignore_missing_memofile, when the memos
    are None. raw=True gives every value as its stored bytes.
    parserclass, a subclass of FieldParser, parses the fields of the types
    whose parseX methods it overrides from their stored bytes (every field
    where it overrides parse); the others keep the reader's values. A file
    not found is DBFNotFound; with ignorecase, a name that differs in case
    only is found. load=True (or load()) reads every record into
    ``records`` and ``deleted``.

    Attributes: filename, encoding (the code page's name; None where the
    table declares none), header (DBFHeader), fields (DBFField), field_names,
    name, date (of the last update), memofilename, dbversion (the variant's
    name, as dbfread gives it), loaded. A file object cannot be a DBF, which
    reads its table again for each iteration: read_dbf takes one.
    """

    def __init__(self, filename: Any, encoding: str | None = None, ignorecase: bool = True,
                 lowernames: bool = False, parserclass: type = FieldParser,
                 recfactory: Callable[[list], Any] | None = dict, load: bool = False,
                 raw: bool = False, ignore_missing_memofile: bool = False,
                 char_decode_errors: str = "strict") -> None:
        codecs.lookup_error(char_decode_errors)  # LookupError for a handler Python lacks
        self.filename = _find(filename, ignorecase)
        self._encoding = encoding
        self.char_decode_errors = char_decode_errors
        self.recfactory = recfactory
        self.lowernames = lowernames
        self.parserclass = parserclass
        self.raw = raw
        self.ignore_missing_memofile = ignore_missing_memofile
        reader = self._open()
        try:
            info = reader.describe()
            names = reader.field_names()
        finally:
            reader.close()
        memo = info["memo"]
        self.memofilename = os.fsdecode(memo["path"]) if memo else None
        if info["memo_file_missing"] and not ignore_missing_memofile:
            raise MissingMemoFile(f"missing memo file for {self.filename}")
        self.encoding = info["code_page"]
        self.name = os.path.splitext(os.path.basename(self.filename))[0].lower()
        self.date = _date(info["last_update"])
        self.header, stored = _stored_header(self.filename, info["variant"])
        self.fields = []
        for index, (name, field) in enumerate(zip(names, info["fields"])):
            # The descriptor's bytes beside those the reader gave: address,
            # then reserved1 to index_field_flag.
            extra = (stored[index][2], *stored[index][5:]) if index < len(stored) else ()
            made = DBFField(name.lower() if lowernames else name, field["type"],
                            field["width"], field["decimals"], *extra)
            made._index, made._offset = index, field["offset"]
            self.fields.append(made)
        self.field_names = [f.name for f in self.fields]
        parsed = overridden_types(parserclass)
        self._parsed = [f for f in self.fields if parsed is None or f.type in parsed]
        self.loaded = False
        self._records = None
        self._deleted = None
        if load:
            self.load()

    @property
    def dbversion(self) -> str:
        """The variant's name, by its version byte."""
        byte = self.header.dbversion
        return _VERSION_NAMES.get(byte, f"Unknown (0x{byte:02x})")

    def _open(self, **options):
        return _open(self.filename, encoding=self._encoding, errors=self.char_decode_errors,
                     memo=False if self.raw else None, **options)

    @property
    def records(self):
        """The records not marked deleted: a list once loaded."""
        return self._records if self.loaded else _Records(self, False)

    @property
    def deleted(self):
        """The records marked deleted: a list once loaded."""
        return self._deleted if self.loaded else _Records(self, True)

    def load(self) -> None:
        """Reads every record into memory, into records and deleted."""
        if not self.loaded:
            self._records = list(self._iterate(False))
            self._deleted = list(self._iterate(True))
            self.loaded = True

    def unload(self) -> None:
        """Drops the records read by load; iteration reads the file again."""
        self._records = self._deleted = None
        self.loaded = False

    def __iter__(self) -> Iterator[Any]:
        return iter(self.records)

    def __len__(self) -> int:
        return len(self.records)

    def __enter__(self) -> DBF:
        return self

    def __exit__(self, *exc) -> None:
        self.unload()

    def __repr__(self):
        state = "loaded" if self.loaded else "unloaded"
        return f"<{state} DBF table {self.filename!r}>"

    def _count(self, deleted):
        if self.loaded:
            return len(self._deleted if deleted else self._records)
        reader = self._open(columns=[])
        try:
            return reader.count_records(deleted)
        finally:
            reader.close()

    def _iterate(self, deleted):
        reader = self._open(keep_every_defect=True)
        parser = None if self.raw or not self._parsed else self.parserclass(self)
        try:
            names = self.field_names
            make = self.recfactory
            texts = [i for i, c in enumerate(reader.columns()) if c[1] == "text"]
            fields = self.fields
            while not reader.at_end():
                batch = reader.records(_BATCH, deleted, values=not self.raw,
                                       bytes=self.raw or parser is not None)
                damaged = self._damaged(reader)
                for number, _, values, stored in batch:
                    if self.raw:
                        values = [stored[f._offset:f._offset + f.length] for f in fields]
                    else:
                        self._decode(reader, values, texts, damaged.get(number, {}), number)
                    if parser is not None:
                        parser._current = (stored, values, damaged.get(number, {}))
                        for field in self._parsed:
                            start = field._offset
                            values[field._index] = parser.parse(
                                field, stored[start:start + field.length])
                    items = list(zip(names, values))
                    yield items if make is None else make(items)
        finally:
            reader.close()

    @staticmethod
    def _damaged(reader):
        """The value defects of the records read: {record: {field: kind}}."""
        found = {}
        for kind, record, field, _, _, _ in reader.take_defects()[1]:
            if field >= 0:
                found.setdefault(record, {}).setdefault(field, kind)
        return found

    def _decode(self, reader, values, texts, damaged, record):
        """The text values in Python's codec, where it decodes them, and the
        error handler for bytes that the reader's code page does not map."""
        if reader.codec is not None:
            for f in texts:
                values[f] = reader.decode(values[f])
            return
        for field, kind in damaged.items():
            if kind == "unmappable":
                values[field] = self._decode_error(values[field], record, field)

    def _decode_error(self, value, record, field):
        if self.char_decode_errors == "replace" or not isinstance(value, str):
            return value
        if self.char_decode_errors == "ignore":
            return value.replace("\ufffd", "")
        raise UnicodeDecodeError(self.encoding or "undeclared", value.encode(errors="replace"),
                                 0, len(value), f"record {record}, field {self.field_names[field]}: "
                                 "a byte that the code page does not map")
