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
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from dbf_records import table_bytes, write_table  # noqa: E402

FIELDS = [("ID", "N", 9, 0), ("ITEM", "C", 20, 0), ("QTY", "N", 6, 0), ("PRICE", "N", 10, 2),
          ("SOLD", "D", 8, 0), ("PAID", "L", 1, 0), ("STORE", "C", 16, 0), ("NOTE", "C", 30, 0)]
LANGUAGE_DRIVER_CP1252 = 0x57
ITEMS = ["Café crème", "Brötchen", "Jalapeño", "Crêpe", "Smørrebrød", "Tea", "Bagel",
         "Croissant", "Pão de queijo", "Churro", "Pretzel", "Muffin"]
STORES = ["Zürich", "São Paulo", "Köln", "Málaga", "Paris", "Oslo", "Genève", "Århus"]
NOTES = ["", "", "", "paid in cash", "delivered", "returned once", "gift, wrapped"]


def texts(choices, width, picks):
    column = np.array([t.encode("cp1252").ljust(width)[:width] for t in choices],
                      dtype="S%d" % width)
    return column[picks]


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
    data = columns(rng, count)
    deleted = rng.random(count) < 0.01
    return table_bytes(FIELDS, data, deleted, update=(125, 1, 1),
                       language_driver=LANGUAGE_DRIVER_CP1252)


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    write_table(path, table(count))


if __name__ == "__main__":
    main()
