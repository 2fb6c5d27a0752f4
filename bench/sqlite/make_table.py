#!/usr/bin/python3
"""Writes the SQLite benchmark's table of orders: RECORDS records of 9 fields,
the same bytes on every machine (a fixed seed).

  make_table.py PATH RECORDS

Fields: ID N(9), ITEM C(24), CUSTOMER C(30), CITY C(18), QTY N(6),
PRICE N(10,2), ORDERED D, PAID L, NOTE C(40); 147 bytes a record. Text in
cp1252 (language driver 0x57), some beyond ASCII; 1% of the prices and dates
blank, logicals T, F and ?; 1% of the records deleted.
"""
import struct
import sys

import numpy as np

FIELDS = [("ID", "N", 9, 0), ("ITEM", "C", 24, 0), ("CUSTOMER", "C", 30, 0),
          ("CITY", "C", 18, 0), ("QTY", "N", 6, 0), ("PRICE", "N", 10, 2),
          ("ORDERED", "D", 8, 0), ("PAID", "L", 1, 0), ("NOTE", "C", 40, 0)]
LANGUAGE_DRIVER_CP1252 = 0x57
HEADER_BYTES = 32  # the header and each field descriptor
ITEMS = ["Bolt M8", "Nut M8", "Washer", "Hinge", "Café table", "Chaise longue", "Lampe à pied",
         "Schraube", "Dübel", "Säge", "Hammer", "Zange", "Tuerca", "Señal", "Cable 3x1.5"]
CUSTOMERS = ["Müller GmbH", "García y Hijos", "Dupont SARL", "Smith & Sons", "Nguyễn Co",
             "Åberg AB", "Kowalski", "O'Brien Ltd", "Rossi S.p.A.", "Øvergaard"]
CITIES = ["Zürich", "São Paulo", "Köln", "Málaga", "Paris", "London", "Oslo", "Kraków"]
NOTES = ["", "", "", "urgent", "call before delivery", "paid in cash", "back order",
         "retour: défaut"]


def fixed(texts, width):
    """Texts as cp1252, left-aligned in `width` bytes ('?' for what it lacks)."""
    return np.array([t.encode("cp1252", "replace").ljust(width)[:width] for t in texts],
                    dtype=f"S{width}")


def choose(rng, texts, width, count):
    return fixed(texts, width)[rng.integers(0, len(texts), count)]


def blank_some(column, rng, share):
    column[rng.random(len(column)) < share] = b""
    return column


def columns(rng, count):
    days = rng.integers(np.datetime64("2015-01-01").astype(int),
                        np.datetime64("2027-01-01").astype(int), count)
    dates = np.char.replace(np.datetime_as_string(days.astype("datetime64[D]"), unit="D"),
                            "-", "").astype("S8")
    prices = rng.integers(10, 100_000_00, count) / 100
    return [
        np.char.mod("%9d", np.arange(1, count + 1)).astype("S9"),
        choose(rng, ITEMS, 24, count),
        choose(rng, CUSTOMERS, 30, count),
        choose(rng, CITIES, 18, count),
        np.char.mod("%6d", rng.integers(1, 1000, count)).astype("S6"),
        blank_some(np.char.mod("%10.2f", prices).astype("S10"), rng, 0.01),
        blank_some(dates, rng, 0.01),
        np.array([b"T", b"F", b"?"], dtype="S1")[rng.choice(3, count, p=[.6, .38, .02])],
        choose(rng, NOTES, 40, count),
    ]


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(33)
    record_length = 1 + sum(f[2] for f in FIELDS)
    header_length = HEADER_BYTES * (1 + len(FIELDS)) + 1
    header = struct.pack("<BBBBIHH17xB2x", 0x03, 124, 1, 1, count, header_length,
                         record_length, LANGUAGE_DRIVER_CP1252)
    for name, kind, width, decimals in FIELDS:
        header += name.encode().ljust(11, b"\0") + kind.encode() + bytes(4)
        header += bytes([width, decimals]) + bytes(14)
    header += b"\r"
    with open(path, "wb") as out:
        out.write(header)
        step = 100_000
        for start in range(0, count, step):
            n = min(step, count - start)
            flags = np.where(rng.random(n) < 0.01, b"*", b" ").astype("S1")
            parts = [flags] + columns(rng, n)
            parts[1] = np.char.mod("%9d", np.arange(start + 1, start + n + 1)).astype("S9")
            rows = np.empty((n, record_length), dtype=np.uint8)
            at = 0
            for part in parts:
                width = part.dtype.itemsize
                rows[:, at:at + width] = np.frombuffer(part.tobytes(), np.uint8).reshape(n, width)
                at += width
            rows[rows == 0] = ord(" ")  # numpy pads with NULs: blanks pad a field
            out.write(rows.tobytes())
        out.write(b"\x1a")


if __name__ == "__main__":
    main()
