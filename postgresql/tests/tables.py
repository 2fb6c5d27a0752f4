"""Tables for the suite, written from a short description: dBASE III+ and
Visual FoxPro headers, records of C, N, F, D, L and M fields (and I, B, T,
Y in Visual FoxPro), dBASE III memo files, and the broken forms of each."""

import os
import struct
import subprocess
import tempfile

VERSION_DBASE3, VERSION_DBASE3_MEMO, VERSION_VFP = 0x03, 0x83, 0x30
VFP_BACKLINK = 263  # bytes after Visual FoxPro's descriptors
MEMO_BLOCK = 512    # a dBASE III memo block


class Field:
    def __init__(self, name, type, width, decimals=0):
        self.name, self.type, self.width, self.decimals = name, type, width, decimals


def cell(field, value):
    """A value as the field stores it: bytes as they are, text in latin-1
    (numbers right-aligned), None blank."""
    if value is None:
        return b" " * field.width
    if isinstance(value, str):
        value = value.encode("latin-1")
    if len(value) > field.width:
        raise ValueError("%r is wider than %s" % (value, field.name))
    return value.rjust(field.width) if field.type in "NF" else value.ljust(field.width)


def table_bytes(fields, records, *, version=None, deleted=(), header_records=None,
                language_driver=0):
    """A table: each record a list of one value per field (see cell); those
    whose index is in `deleted` marked deleted."""
    vfp = version == VERSION_VFP
    if version is None:
        version = VERSION_DBASE3_MEMO if any(f.type == "M" for f in fields) else VERSION_DBASE3
    descriptors = b""
    offset = 1
    for f in fields:
        descriptors += (f.name.encode("latin-1").ljust(11, b"\0") + f.type.encode()
                        + struct.pack("<I", offset) + bytes([f.width & 0xFF, f.decimals, 0])
                        + bytes(13))
        offset += f.width
    tail = b"\r" + (bytes(VFP_BACKLINK) if vfp else b"")
    header_length = 32 + len(descriptors) + len(tail)
    count = len(records) if header_records is None else header_records
    header = (bytes([version, 124, 6, 15]) + struct.pack("<IHH", count, header_length, offset)
              + bytes(17) + bytes([language_driver]) + bytes(2))
    body = b"".join((b"*" if i in deleted else b" ")
                    + b"".join(cell(f, v) for f, v in zip(fields, values))
                    for i, values in enumerate(records))
    return header + descriptors + tail + body + b"\x1a"


def dbase3_memo(texts):
    """A .dbt of 512-byte blocks holding `texts` (bytes) from block 1 on,
    and the pointer to each, as a memo field of width 10 holds it."""
    blocks, pointers = [], []
    block = 1
    for text in texts:
        data = text + b"\x1a\x1a"
        size = -(-len(data) // MEMO_BLOCK)
        pointers.append(str(block).rjust(10))
        blocks.append(data.ljust(size * MEMO_BLOCK, b"\0"))
        block += size
    return struct.pack("<I", block).ljust(MEMO_BLOCK, b"\0") + b"".join(blocks), pointers


def records_bytes(count, start=0):
    """`count` records of the table `numbers_table` makes, from `start` on."""
    return b"".join(b" " + b"%8d" % (i + 1) + b"%10.2f" % ((i % 1000) / 4)
                    for i in range(start, start + count))


NUMBERS_FIELDS = [Field("ID", "N", 8), Field("PRICE", "N", 10, 2)]


def numbers_table(count):
    """A table of `count` records of ID (1 to count) and PRICE, written
    without building each record in Python."""
    header = table_bytes(NUMBERS_FIELDS, [], header_records=count)[:-1]
    return header + records_bytes(count) + b"\x1a"


COMPRESSOR = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "compress_table.py")


def compressed_bytes(plain):
    """The compressed table (.dbc) of the table `plain`, as bench's
    compress_table.py writes it: its records as literals of an implode
    stream."""
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "t.dbf"), os.path.join(folder, "t.dbc")
        with open(source, "wb") as f:
            f.write(plain)
        subprocess.run(["/usr/bin/python3", COMPRESSOR, source, target], check=True)
        with open(target, "rb") as f:
            return f.read()
