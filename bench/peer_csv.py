#!/usr/bin/python3
"""A peer's export, as a user writes it: a table's live records as CSV on
standard output through Python's dbfread or python-dbf, with their defaults.
   peer_csv.py dbfread|dbf TABLE"""
import csv
import sys


def rows_dbfread(path):
    import dbfread
    table = dbfread.DBF(path)
    yield table.field_names
    for record in table:
        yield list(record.values())


def rows_dbf(path):
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    yield list(table.field_names)
    for record in table:
        if dbf.is_deleted(record):
            continue
        yield [value.strip() if isinstance(value, str) else value for value in record]
    table.close()


def main():
    reader, path = sys.argv[1], sys.argv[2]
    rows = rows_dbfread(path) if reader == "dbfread" else rows_dbf(path)
    writer = csv.writer(sys.stdout, lineterminator="\n")
    for row in rows:
        writer.writerow(["" if value is None else value for value in row])


if __name__ == "__main__":
    main()
