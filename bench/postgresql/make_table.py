#!/usr/bin/python3
"""Writes the SQL benchmark's table: RECORDS records of sales, the same bytes
on every machine (a fixed seed).

  make_table.py PATH RECORDS

Fields: ID N(9), ITEM C(20), QTY N(6), PRICE N(10,2), SOLD D, PAID L,
STORE C(16), NOTE C(30); 101 bytes a record. Items and stores in cp1252
(language driver 0x57), 1% of the records deleted, 2% of the prices and
dates blank.
"""
import os
import struct
import sys

import numpy as np

FIELDS = [("ID", "N", 9, 0), ("ITEM", "C", 20, 0), ("QTY", "N", 6, 0), ("PRICE", "N", 10, 2),
          ("SOLD", "D", 8, 0), ("PAID", "L", 1, 0), ("STORE", "C", 16, 0), ("NOTE", "C", 30, 0)]
LANGUAGE_DRIVER_CP1252 = 0x57
HEADER_BYTES = 32  # the header and each field descriptor
ITEMS = ["Café crème", "Brötchen", "Jalapeño", "Crêpe", "Smørrebrød", "Tea", "Bagel",
         "Croissant", "Pão de queijo", "Churro", "Pretzel", "Muffin"]
STORES = ["Zürich", "São Paulo", "Köln", "Málaga", "Paris", "Oslo", "Genève", "Århus"]
NOTES = ["", "", "", "paid in cash", "delivered", "returned once", "gift, wrapped"]


def texts(choices, width, picks):
    column = np.array([t.encode("cp1252").ljust(width)[:width] for t in choices],
                      dtype="S%d" % width)
    return column[picks]


def column_bytes(column, width):
    raw = np.frombuffer(column.astype("S%d" % width).tobytes(), dtype=np.uint8)
    raw = raw.reshape(-1, width).copy()
    raw[raw == 0] = ord(" ")  # numpy drops a short value's blanks and leaves NULs
    return raw


def columns(rng, count):
    days = rng.integers(np.datetime64("2015-01-01").astype(int),
                        np.datetime64("2025-01-01").astype(int), count)
    sold = np.char.replace(np.datetime_as_string(days.astype("datetime64[D]"), unit="D"), "-", "")
    sold = sold.astype("S8")
    sold[rng.random(count) < 0.02] = b""
    price = np.char.rjust(np.char.mod("%.2f", rng.integers(1, 100000, count) / 100), 10)
    price = price.astype("S10")
    price[rng.random(count) < 0.02] = b""
    return [
        np.char.rjust(np.char.mod("%d", np.arange(1, count + 1)), 9).astype("S9"),
        texts(ITEMS, 20, rng.integers(0, len(ITEMS), count)),
        np.char.rjust(np.char.mod("%d", rng.integers(1, 1000, count)), 6).astype("S6"),
        price,
        sold,
        np.array([b"T", b"F"], dtype="S1")[rng.integers(0, 2, count)],
        texts(STORES, 16, rng.integers(0, len(STORES), count)),
        texts(NOTES, 30, rng.integers(0, len(NOTES), count)),
    ]


def table(count):
    rng = np.random.default_rng(31)
    record_length = 1 + sum(f[2] for f in FIELDS)
    records = np.full((count, record_length), ord(" "), dtype=np.uint8)
    offset = 1
    for (_, _, width, _), column in zip(FIELDS, columns(rng, count)):
        records[:, offset:offset + width] = column_bytes(column, width)
        offset += width
    records[rng.random(count) < 0.01, 0] = ord("*")
    header_length = HEADER_BYTES * (1 + len(FIELDS)) + 1
    header = (bytes([0x03, 125, 1, 1]) + struct.pack("<IHH", count, header_length, record_length)
              + bytes(17) + bytes([LANGUAGE_DRIVER_CP1252]) + bytes(2))
    descriptors = b"".join(name.encode().ljust(11, b"\0") + type_.encode() + bytes(4)
                           + bytes([width, decimals]) + bytes(14)
                           for name, type_, width, decimals in FIELDS)
    return header + descriptors + b"\r" + records.tobytes() + b"\x1a"


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path + ".part", "wb") as out:
        out.write(table(count))
    os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
