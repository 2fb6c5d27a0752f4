"""FieldParser and InvalidValue: the parser that DBF(..., parserclass=...)
calls for the fields whose types a subclass parses itself, with their stored
bytes. The types it does not override keep the reader's values."""

from __future__ import annotations

import datetime
import struct
from decimal import Decimal, InvalidOperation
from typing import Any

_JULIAN_TO_ORDINAL = 1721425  # Julian day of 0001-01-01, less one
_CURRENCY_SCALE = 10000  # Y: an integer of ten-thousandths
_VISUAL_FOXPRO = (0x30, 0x31, 0x32)  # version bytes whose B is a double


class InvalidValue(bytes):
    """The stored bytes of a value that could not be parsed, as a parser
    returns them in place of the value."""

    def __repr__(self):
        return f"InvalidValue({bytes.__repr__(self)})"


def _method_type(name):
    """The field type that a parse method's name stands for: parseC is C,
    parse2B is "+" (its character's code in hexadecimal); None for others."""
    suffix = name[5:]
    if len(suffix) == 1:
        return suffix
    if len(suffix) == 2:
        try:
            return chr(int(suffix, 16))
        except ValueError:
            return None
    return None


class FieldParser:
    """Turns a field's stored bytes into its value, a method per type:
    parseC, parseN, parseD, ... (parse2B for "+", parse40 for "@").

    Subclass it and pass the subclass as DBF(..., parserclass=...): the
    methods it overrides get the stored bytes of their fields; the other
    types keep the reader's values. Called with the bytes of the record
    being read, a method here gives the reader's value (or raises
    ValueError for a value the reader found damaged, as a parser of the
    bytes would); with other bytes, it parses them itself.
    """

    def __init__(self, table: Any, memofile: Any = None) -> None:
        self.table = table
        self.dbversion = table.header.dbversion
        self.encoding = table.encoding
        self.char_decode_errors = table.char_decode_errors
        self._lookup = self._create_lookup_table()
        self._current = None  # the record being read: its bytes, values and defects
        self.get_memo = getattr(memofile, "__getitem__", lambda index: None)

    def _create_lookup_table(self):
        lookup = {}
        for name in dir(self):
            field_type = _method_type(name) if name.startswith("parse") else None
            if field_type is not None:
                lookup[field_type] = getattr(self, name)
        return lookup

    def field_type_supported(self, field_type: str) -> bool:
        """Whether there is a parse method for the type ("C", "N", ...)."""
        return field_type in self._lookup

    def decode_text(self, text: bytes) -> str:
        """Text in the table's code page; an undeclared one reads UTF-8 where
        the bytes are valid UTF-8, else cp437, as the reader does."""
        if self.encoding is None:
            try:
                return text.decode("utf-8")
            except UnicodeDecodeError:
                return text.decode("cp437")
        return text.decode(self.encoding, self.char_decode_errors)

    def parse(self, field: Any, data: bytes) -> Any:
        """The value of a field's stored bytes, by its type's method."""
        try:
            method = self._lookup[field.type]
        except KeyError:
            raise ValueError(f"Unknown field type: {field.type!r}") from None
        return method(field, data)

    def _known(self, field, data):
        """(True, value) where `data` is the field's stored bytes in the record
        being read: the reader's value; ValueError where it found it
        damaged. (False, None) for other bytes."""
        current = self._current
        index = getattr(field, "_index", None)
        if current is None or index is None:
            return False, None
        stored, values, damaged = current
        start = field._offset
        if stored[start:start + field.length] != data:
            return False, None
        if index in damaged:
            raise ValueError(f"{damaged[index]}: {data!r}")
        return True, values[index]

    def parse0(self, field, data):
        """_NullFlags and other flag fields: the bytes."""
        return data

    def parseC(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        return self.decode_text(data.rstrip(b"\0 "))

    parseV = parseC

    def parseD(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        if data.strip(b" 0\0") == b"":
            return None
        try:
            return datetime.date(int(data[:4]), int(data[4:6]), int(data[6:8]))
        except ValueError:
            raise ValueError(f"invalid date {data!r}") from None

    def parseN(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        text = data.strip(b" \0").strip(b"*")
        if not text:
            return None
        try:
            return int(text)
        except ValueError:
            return float(text.replace(b",", b"."))

    parseF = parseN

    def parseI(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        return struct.unpack("<i", data)[0]

    parse2B = parseI

    def parseL(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        if data in (b"T", b"t", b"Y", b"y"):
            return True
        if data in (b"F", b"f", b"N", b"n"):
            return False
        if data in (b"?", b" ", b""):
            return None
        raise ValueError(f"Illegal value for logical field: {data!r}")

    def parseO(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        return struct.unpack("<d", data)[0]

    def parseT(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        if not data.strip(b" \0"):
            return None
        day, millisecond = struct.unpack("<ii", data[:8])
        if day <= 0:
            return None
        moment = datetime.datetime.fromordinal(day - _JULIAN_TO_ORDINAL)
        return moment + datetime.timedelta(milliseconds=millisecond)

    parse40 = parseT

    def parseY(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        try:
            return Decimal(struct.unpack("<q", data)[0]) / _CURRENCY_SCALE
        except (struct.error, InvalidOperation):
            raise ValueError(f"invalid currency {data!r}") from None

    def parseB(self, field, data):
        known, value = self._known(field, data)
        if known:
            return value
        if self.dbversion in _VISUAL_FOXPRO:
            return struct.unpack("<d", data)[0]
        return self.get_memo(self._parse_memo_index(data))

    def parseM(self, field, data):
        """A memo: its contents, text or bytes, as the reader reads them."""
        known, value = self._known(field, data)
        if known:
            return value
        return self.get_memo(self._parse_memo_index(data))

    parseG = parseM
    parseP = parseM

    def _parse_memo_index(self, data):
        if len(data) == 4:
            return struct.unpack("<I", data)[0]
        text = data.strip(b" \0")
        if not text:
            return 0
        try:
            return int(text)
        except ValueError:
            raise ValueError(f"Memo index is not an integer: {data!r}") from None


def overridden_types(parserclass):
    """The field types whose parsing a parser class changes: every type
    where it overrides parse itself, None for FieldParser's own."""
    if parserclass is FieldParser:
        return set()
    if not (isinstance(parserclass, type) and issubclass(parserclass, FieldParser)) or (
            parserclass.parse is not FieldParser.parse):
        return None  # every field through parse
    types = set()
    for name in dir(parserclass):
        field_type = _method_type(name) if name.startswith("parse") else None
        if field_type is not None and getattr(parserclass, name) is not getattr(
                FieldParser, name, None):
            types.add(field_type)
    return types
