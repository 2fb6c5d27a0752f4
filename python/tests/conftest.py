"""Test tables written from a short description, and the paths the suite
takes from its environment."""

import os
import struct
import subprocess
import zlib

import pytest

CORPUS = os.environ.get("DBFREAD_CORPUS_DIR", "")
DBFEXPORT = os.environ.get("DBFEXPORT", "")

# The header's version byte of each variant; with_memo the one that says a
# memo file goes with the table.
VERSIONS = {"dbase3": (0x03, 0x83), "dbase4": (0x03, 0x8B), "foxpro2": (0xF5, 0xF5),
            "vfp": (0x30, 0x30), "dbase7": (0x04, 0x8C)}
NUMERIC_TYPES = set("NF")


def field(name, type, width, decimals=0, flags=0):
    return (name, type, width, decimals, flags)


def _descriptor(variant, name, type, width, decimals, flags, offset):
    raw = name.encode("latin-1") if isinstance(name, str) else name
    if variant == "dbase7":
        return (raw.ljust(32, b"\0") + type.encode() + bytes([width & 0xFF, decimals])
                + bytes(13))
    if type == "C" and width > 255:
        width, decimals = width & 0xFF, width >> 8
    return (raw.ljust(11, b"\0") + type.encode() + struct.pack("<I", offset)
            + bytes([width, decimals, flags]) + bytes(13))


def _cell(type, width, value):
    if isinstance(value, str):
        value = value.encode("latin-1")
    if len(value) > width:
        raise ValueError(f"{value!r} is wider than {width}")
    return value.rjust(width) if type in NUMERIC_TYPES else value.ljust(width)


def table_bytes(fields, records, *, variant="dbase3", memo=False, language_driver=0,
                driver_name=b"", deleted=(), header_records=None, update=(126, 12, 25)):
    """The bytes of a table: each record a list of one value per field, as
    bytes or latin-1 str (C values padded right, N and F left); the records
    whose index is in `deleted` marked deleted."""
    version = VERSIONS[variant][1 if memo else 0]
    widths = [f[2] for f in fields]
    record_length = 1 + sum(widths)
    descriptors = b""
    offset = 1
    for name, type, width, decimals, flags in fields:
        descriptors += _descriptor(variant, name, type, width, decimals, flags, offset)
        offset += width
    base = 68 if variant == "dbase7" else 32
    tail = b"\r" + (bytes(263) if variant == "vfp" else b"")
    header_length = base + len(descriptors) + len(tail)
    count = len(records) if header_records is None else header_records
    header = (bytes([version, *update]) + struct.pack("<IHH", count, header_length, record_length)
              + bytes(16) + bytes([0x02 if memo and variant == "vfp" else 0, language_driver])
              + bytes(2))
    if variant == "dbase7":
        header += driver_name.ljust(32, b"\0") + bytes(4)
    body = []
    for i, values in enumerate(records):
        body.append(b"*" if i in deleted else b" ")
        for (name, type, width, _, _), value in zip(fields, values):
            body.append(_cell(type, width, value))
    return header + descriptors + tail + b"".join(body) + b"\x1a"


def dbase3_memo(texts):
    """A dBASE III .dbt of 512-byte blocks, each text from block 1 on, and
    the pointers to them."""
    blocks, pointers = [], []
    next_block = 1
    for text in texts:
        data = text + b"\x1a\x1a"
        size = -(-len(data) // 512)
        pointers.append(str(next_block).encode().rjust(10))
        blocks.append(data.ljust(size * 512, b"\0"))
        next_block += size
    return struct.pack("<I", next_block).ljust(512, b"\0") + b"".join(blocks), pointers


def dbase4_memo(texts, block_size=512):
    """A dBASE IV .dbt: block size at 20, each memo a block with its 8-byte
    header (FF FF 08 00, then the length with the header)."""
    blocks, pointers = [], []
    next_block = 1
    for text in texts:
        data = b"\xff\xff\x08\x00" + struct.pack("<I", len(text) + 8) + text
        size = -(-len(data) // block_size)
        pointers.append(str(next_block).encode().rjust(10))
        blocks.append(data.ljust(size * block_size, b"\0"))
        next_block += size
    header = struct.pack("<I", next_block).ljust(20, b"\0") + struct.pack("<H", block_size)
    return header.ljust(block_size, b"\0") + b"".join(blocks), pointers


def foxpro_memo(memos, block_size=64, binary_pointers=True):
    """A .fpt: big-endian block size at 6, each memo (type, bytes) a block
    with its type (1 text, 0 picture) and length; pointers as 4 little-endian
    bytes (Visual FoxPro) or 10 digits (FoxPro 2)."""
    first = 512 // block_size
    blocks, pointers = [], []
    next_block = first
    for kind, data in memos:
        block = struct.pack(">II", kind, len(data)) + data
        size = -(-len(block) // block_size)
        pointers.append(struct.pack("<I", next_block) if binary_pointers
                        else str(next_block).encode().rjust(10))
        blocks.append(block.ljust(size * block_size, b"\0"))
        next_block += size
    header = struct.pack(">I", next_block) + bytes(2) + struct.pack(">H", block_size)
    return header.ljust(512, b"\0") + b"".join(blocks), pointers


@pytest.fixture
def write_table(tmp_path):
    """Writes a table (and its memo file, and a .cpg) into a temporary folder."""
    def write(fields, records, *, name="t.dbf", memo_file=None, memo_suffix=".dbt", cpg=None,
              **options):
        path = tmp_path / name
        memo = options.pop("memo", False) or memo_file is not None
        path.write_bytes(table_bytes(fields, records, memo=memo, **options))
        if memo_file is not None:
            path.with_suffix(memo_suffix).write_bytes(memo_file)
        if cpg is not None:
            path.with_suffix(".cpg").write_text(cpg)
        return path
    return write


def compressed_bytes(plain):
    """The compressed table of the plain table `plain`: its header, the
    CRC-32 of all of it, then the rest as an implode stream of literals
    stored as bytes (9 bits each, a 0 first) and the end code."""
    header = struct.unpack_from("<H", plain, 8)[0]
    bits = []
    for byte in plain[header:]:
        bits += [0] + [(byte >> i) & 1 for i in range(8)]
    bits += [1] + [0] * 7 + [1] * 8  # the length 519: code 127 inverted, 8 extra bits of 255
    bits += [0] * (-len(bits) % 8)
    stream = bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))
    return (plain[:header] + struct.pack("<I", zlib.crc32(plain)) + bytes([0, 6]) + stream)


def corpus_tables():
    if not CORPUS or not os.path.isdir(CORPUS):
        return []
    return sorted(os.path.join(CORPUS, n) for n in os.listdir(CORPUS)
                  if n.lower().endswith(".dbf"))


needs_corpus = pytest.mark.skipif(not corpus_tables(), reason="no corpus folder")
needs_dbfexport = pytest.mark.skipif(not os.path.exists(DBFEXPORT), reason="no dbfexport")


def dbfexport(*arguments):
    return subprocess.run([DBFEXPORT, *arguments], capture_output=True, check=False)
