"""Text in a code page that the C++ reader has no decoder for, decoded by
Python's codec: the reader reads it as ISO-8859-1, each byte one code point,
and the codec decodes those bytes again."""

import codecs

import numpy as np

from . import _table

TRANSPORT = "iso-8859-1"  # the reader's page that gives every byte as itself
_HANDLERS_OF_THE_READER = ("strict", "replace", "ignore")


def python_name(encoding):
    """Python's canonical name of an encoding, or None where it has none."""
    try:
        return codecs.lookup(encoding).name
    except LookupError:
        return None


def needs_python(encoding, errors):
    """Whether text of `encoding` (the reader's name) with the error handler
    `errors` takes Python's codec: a handler that the reader's decoders do
    not have does."""
    return errors not in _HANDLERS_OF_THE_READER and python_name(encoding) is not None


def _joins(codec):
    """Whether text in the codec decodes alike joined by NUL bytes: NUL is
    one byte of its own, and the codec keeps no shift state."""
    try:
        return "\0".encode(codec) == b"\0" and "2022" not in codec and codecs.lookup(
            codec).incrementaldecoder is not None and not codec.startswith("utf_16")
    except (LookupError, UnicodeError):
        return False


class Table(_table.Table):
    """The C++ reader, and the codec of Python's that decodes its text again
    when the reader has none: its names, descriptions and columns in that
    codec's text."""

    codec = None  # Python's codec name, or None: the reader's text as it is
    codec_source = None  # "option" or "cpg_file"
    errors = "replace"
    page_source = None  # where the page came from, where the reader cannot tell
    owned = None  # what closing the reader closes too: a remote table's file

    def decode(self, text):
        if self.codec is None or text is None:
            return text
        return text.encode("latin-1").decode(self.codec, self.errors)

    def decode_name(self, name):
        """A field name: its bytes of 0x80 and more in the codec (names are
        ASCII in every page, EBCDIC's included, where they are written)."""
        return name if name.isascii() else self.decode(name)

    def field_names(self):
        return [self.decode_name(n) for n in super().field_names()]

    def columns(self):
        return [(self.decode_name(c[0]), *c[1:]) for c in super().columns()]

    def close(self):
        super().close()
        if self.owned is not None:
            self.owned.close()
            self.owned = None

    def describe(self):
        info = super().describe()
        if self.page_source is not None:
            info["code_page_source"] = self.page_source
        if self.codec is not None:
            info["code_page"] = self.codec
            info["code_page_source"] = self.codec_source
            for f in info["fields"]:
                f["name"] = self.decode_name(f["name"])
        return info

    def decode_column(self, values):
        """An object array of text decoded again, and the count of values
        with bytes that the codec could not decode (U+FFFD there)."""
        if self.codec is None:
            return values, 0
        decoded = np.empty(len(values), dtype=object)
        texts = values.tolist()
        if _joins(self.codec) and texts and None not in texts:
            # Text values hold no NUL: joined by one, they decode at once, as
            # each would alone, where the codec keeps no state across a NUL.
            try:
                parts = "\0".join(texts).encode("latin-1").decode(self.codec).split("\0")
            except UnicodeDecodeError:
                parts = None
            if parts is not None and len(parts) == len(texts):
                decoded[:] = parts
                return decoded, 0
        failed = 0
        codec = self.codec
        for i, text in enumerate(values):
            if text is None:
                continue
            raw = text.encode("latin-1")
            try:
                decoded[i] = raw.decode(codec)
            except UnicodeDecodeError:
                decoded[i] = raw.decode(codec, self.errors)
                failed += 1
        return decoded, failed
