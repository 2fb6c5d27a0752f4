#!/usr/bin/python3
"""Writes the compressed table of a plain one, its records as literals
stored as bytes (the case the benchmark's goals are set on): the header,
the CRC-32 of the whole table, then the implode stream.

  compress_table.py PLAIN COMPRESSED
"""
import struct
import sys
import zlib

import numpy as np


def main(plain_path, compressed_path):
    plain = open(plain_path, "rb").read()
    header = struct.unpack_from("<H", plain, 8)[0]
    data = np.frombuffer(plain, dtype=np.uint8, offset=header)
    # Each literal: a 0 bit, then its 8 bits from the lowest.
    bits = np.zeros((len(data), 9), dtype=np.uint8)
    bits[:, 1:] = np.unpackbits(data[:, None], axis=1, bitorder="little")
    end = np.array([1] + [0] * 7 + [1] * 8, dtype=np.uint8)  # the length 519
    stream = np.packbits(np.concatenate([bits.ravel(), end]), bitorder="little")
    with open(compressed_path, "wb") as out:
        out.write(plain[:header] + struct.pack("<I", zlib.crc32(plain)) + bytes([0, 6]))
        out.write(stream.tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:])
