#!/usr/bin/python3
"""Writes the Python benchmark's table: RECORDS records of 8 fields, the same
bytes on every machine (a fixed seed).

  make_table.py PATH RECORDS

Fields: ID N(9), NAME C(24), CITY C(18), BORN D, SALARY N(12,2), RATE N(8,4),
ACTIVE L, JOINED D; 89 bytes a record. Names and cities in cp1252 (language
driver 0x57), some with accents and other letters beyond ASCII; 2% of the
dates and numbers blank, logicals T, F, ? and blank; 1% of the records
deleted.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from dbf_records import table_bytes, write_table  # noqa: E402

FIELDS = [("ID", "N", 9, 0), ("NAME", "C", 24, 0), ("CITY", "C", 18, 0), ("BORN", "D", 8, 0),
          ("SALARY", "N", 12, 2), ("RATE", "N", 8, 4), ("ACTIVE", "L", 1, 0),
          ("JOINED", "D", 8, 0)]
LANGUAGE_DRIVER_CP1252 = 0x57
FIRST_NAMES = ["Anna", "José", "Zoë", "Łukasz", "Chloé", "Björn", "Ana", "Mark", "Søren",
               "Iñigo", "Mary", "John", "Peter", "Renée", "Ines", "Omar", "François", "Li",
               "Hannah", "Paul", "Jürgen", "Olga", "Tomáš", "Eve"]
LAST_NAMES = ["Smith", "Müller", "García", "Dvořák", "O'Brien", "Nguyen", "Šimek", "Rossi",
              "Jones", "Schäfer", "Kowalski", "Lefèvre", "Brown", "Núñez", "Andersen",
              "Weiß", "Taylor", "Martín", "Öztürk", "Fischer", "Dubois", "Ødegaard"]
CITIES = ["Zürich", "São Paulo", "Köln", "Málaga", "Paris", "London", "New York", "Oslo",
          "Kraków", "Genève", "Berlin", "Lisboa", "Dublin", "Montréal", "Łódź", "Praha",
          "Wien", "Tromsø", "Reykjavík", "Sevilla", "Boston", "Århus"]


def fixed(texts, width):
    """Texts as cp1252, left-aligned in `width` bytes ('?' for what it lacks)."""
    return np.array([t.encode("cp1252", "replace").ljust(width)[:width] for t in texts],
                    dtype=f"S{width}")


def blank_some(column, rng, share):
    column[rng.random(len(column)) < share] = b""
    return column


def numbers(values, width, decimals):
    return np.char.mod(f"%{width}.{decimals}f", values).astype(f"S{width}")


def dates(rng, count, first, last):
    days = rng.integers(np.datetime64(first).astype(int), np.datetime64(last).astype(int),
                        count)
    text = np.datetime_as_string(days.astype("datetime64[D]"), unit="D")
    return np.char.replace(text, "-", "").astype("S8")


def columns(rng, count):
    names = fixed([f"{f} {l}" for f in FIRST_NAMES for l in LAST_NAMES], 24)
    cities = fixed(CITIES, 18)
    salary = rng.integers(1_000_00, 250_000_00, count) / 100
    rate = rng.integers(0, 10_000, count) / 10_000
    return [
        np.char.mod("%9d", np.arange(1, count + 1)).astype("S9"),
        names[rng.integers(0, len(names), count)],
        cities[rng.integers(0, len(cities), count)],
        blank_some(dates(rng, count, "1940-01-01", "2006-01-01"), rng, 0.02),
        blank_some(numbers(salary, 12, 2), rng, 0.02),
        blank_some(numbers(rate, 8, 4), rng, 0.02),
        np.array([b"T", b"F", b"?", b" "], dtype="S1")[rng.choice(4, count,
                                                                  p=[.5, .4, .05, .05])],
        blank_some(dates(rng, count, "1990-01-01", "2027-01-01"), rng, 0.02),
    ]


def table(count):
    rng = np.random.default_rng(23)
    deleted = rng.random(count) < 0.01
    return table_bytes(FIELDS, columns(rng, count), deleted, update=(126, 12, 25),
                       language_driver=LANGUAGE_DRIVER_CP1252)


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    write_table(path, table(count))


if __name__ == "__main__":
    main()
