"""The bytes of a generated benchmark table: a dBASE III header of the
fields, then the records from their columns, numpy arrays of bytes one per
field (N values right-aligned here, the others padded with blanks)."""
import os
import struct

import numpy as np

HEADER_BYTES = 32  # the header and each field descriptor


def table_bytes(fields, columns, deleted, *, update, language_driver):
    """`fields` are (name, type, width, decimals); `deleted` marks the
    records to mark deleted; `update` is the header's (year - 1900, month,
    day)."""
    count = len(deleted)
    record_length = 1 + sum(f[2] for f in fields)
    records = np.full((count, record_length), ord(" "), dtype=np.uint8)
    records[deleted, 0] = ord("*")
    offset = 1
    for (_, type_, width, _), column in zip(fields, columns):
        if type_ == "N":
            column = np.char.rjust(column, width)
        raw = np.frombuffer(column.astype(f"S{width}").tobytes(), dtype=np.uint8)
        records[:, offset:offset + width] = raw.reshape(-1, width)
        # A short value's padding: numpy drops trailing blanks and leaves NULs.
        records[:, offset:offset + width][records[:, offset:offset + width] == 0] = ord(" ")
        offset += width
    header_length = HEADER_BYTES * (1 + len(fields)) + 1
    header = (bytes([0x03, *update]) + struct.pack("<IHH", count, header_length, record_length)
              + bytes(17) + bytes([language_driver]) + bytes(2))
    descriptors = b"".join(name.encode().ljust(11, b"\0") + type_.encode() + bytes(4)
                           + bytes([width, decimals]) + bytes(14)
                           for name, type_, width, decimals in fields)
    return header + descriptors + b"\r" + records.tobytes() + b"\x1a"


def write_table(path, data):
    """Writes the table whole or not at all."""
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.replace(path + ".part", path)
