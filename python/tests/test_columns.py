"""The columns and the code-page advice that the module shares with the
command line: the same names as dbfexport's CSV header and, cut to 63 bytes,
its PostgreSQL names; the same advice in Python's words; and a failed
allocation while naming them raised as MemoryError."""

import csv
import io
import os
import re
import subprocess
import sys

import pytest

import dbfframe
from conftest import dbfexport, field, needs_dbfexport

THETA = "\u0398"  # cp437's 0xE9


def _names_case(names, variant="dbase3"):
    return [field(name, "C", 2) for name in names], variant


NAME_CASES = {
    "duplicates that differ in ASCII case": _names_case(["Name", "NAME", "name"]),
    "an empty name": _names_case([b"", "A"]),
    "a collision after a suffix": _names_case(["A", "A_2", "A"]),
    "cp437 bytes": _names_case([b"\x8e\x99", b"\x84"]),
    "UTF-8 names over 63 bytes": _names_case(
        [(THETA * 31 + end).encode("utf-8") for end in (THETA, "\u03a9", "\u03b4")], "dbase7"),
    "cp437 names over 63 bytes": _names_case([b"\xe9" * 32, b"\xe9" * 31 + b"\xea"], "dbase7"),
}


@needs_dbfexport
@pytest.mark.parametrize("case", NAME_CASES, ids=list(NAME_CASES))
def test_column_names_agree_with_every_face(write_table, case):
    fields, variant = NAME_CASES[case]
    path = write_table(fields, [[b"x"] * len(fields)], variant=variant)
    columns = list(dbfframe.read_dbf(path).columns)
    header = next(csv.reader(io.StringIO(dbfexport(str(path)).stdout.decode("utf-8"))))
    assert header == columns
    assert len(set(name.lower() for name in columns)) == len(columns)
    sql = dbfexport("-f", "sql", str(path)).stdout.decode("utf-8")
    copy = next(line for line in sql.splitlines() if line.startswith("COPY "))
    listed = copy[copy.index("(") + 1:copy.rindex(")")]
    postgres = [n.replace('""', '"') for n in re.findall(r'"((?:[^"]|"")*)"', listed)]
    assert len(postgres) == len(columns)
    for long, cut in zip(columns, postgres):
        assert len(cut.encode("utf-8")) <= 63
        if len(long.encode("utf-8")) <= 63:
            assert cut == long
        else:
            assert long.startswith(cut.rsplit("_", 1)[0])


ADVICE_CASES = {
    "undeclared, read as cp437": (
        dict(), ["caf\x82"], "--encoding=cp1252", 'encoding="cp1252"'),
    "declared cp1252, valid UTF-8": (
        dict(language_driver=0x03), ["caf\xc3\xa9"], "--encoding=utf-8", 'encoding="utf-8"'),
}


@needs_dbfexport
@pytest.mark.parametrize("case", ADVICE_CASES, ids=list(ADVICE_CASES))
def test_code_page_advice_in_each_faces_words(write_table, case):
    options, values, program_words, python_words = ADVICE_CASES[case]
    path = write_table([field("T", "C", 8)], [[v] for v in values], **options)
    notice = dbfframe.read_info(path)["code_page_notice"]
    assert python_words in notice and "--encoding" not in notice
    report = dbfexport("--info", str(path)).stdout.decode("utf-8")
    assert program_words in report
    line = next(line for line in report.splitlines() if program_words in line)
    # The same facts: the count of values that show it.
    assert notice.split()[0] in line or notice.split("its ")[1].split()[0] in line


SHIM = os.environ.get("DBFREAD_ALLOCATION_SHIM", "")


@pytest.mark.skipif(not os.path.exists(SHIM), reason="no allocation shim")
def test_failed_allocation_naming_columns_is_memory_error(write_table):
    count = 2000
    path = write_table([field(f"F{i}", "C", 1) for i in range(count)], [[b"x"] * count])
    program = (
        "import sys, dbfframe\n"
        "try:\n"
        "    dbfframe.read_dbf(sys.argv[1])\n"
        "except MemoryError:\n"
        "    print('MemoryError')\n"
        "print(len(dbfframe.read_dbf(sys.argv[1]).columns))\n")
    # The names' allocation: a name and its suffix's room for each column.
    environment = dict(os.environ, LD_PRELOAD=SHIM,
                       DBFREAD_FAIL_ALLOCATION_SIZE=str(112 * count))
    run = subprocess.run([sys.executable, "-c", program, str(path)], capture_output=True,
                         env=environment, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.decode().split() == ["MemoryError", str(count)]
