"""Every table of the corpus: its frame equal, value for value, to what
dbfexport --format=jsonl writes of it."""

import base64
import datetime
import decimal
import json

import numpy as np
import pandas as pd
import pytest

import dbfframe
from conftest import corpus_tables, dbfexport, needs_corpus, needs_dbfexport

pytestmark = [needs_corpus, needs_dbfexport]


def exported_rows(path):
    run = dbfexport("--format=jsonl", path)
    rows = [json.loads(line, parse_float=decimal.Decimal, object_pairs_hook=list)
            for line in run.stdout.decode().splitlines()]
    return run.returncode, rows


def expected_value(target, value):
    """What the lossless frame holds for a JSON value of dbfexport."""
    if value is None:
        return None
    if target == "bytes":
        return base64.b64decode(value)
    if target in ("date", "datetime"):
        return (datetime.date.fromisoformat(value) if target == "date"
                else datetime.datetime.fromisoformat(value))
    if target == "digits":
        return decimal.Decimal(value)
    if target in ("int32", "int64"):
        return int(value)
    if target == "float":
        return float(value)
    return value


def same(got, wanted):
    if wanted is None:
        return got is None or got is pd.NA or (isinstance(got, float) and np.isnan(got))
    if isinstance(wanted, decimal.Decimal):
        return isinstance(got, decimal.Decimal) and got == wanted
    if isinstance(wanted, str):
        # JSON Lines writes a NUL of the text as U+FFFD.
        return isinstance(got, str) and (got.replace("\0", "\ufffd") ==
                                         wanted.replace("\0", "\ufffd"))
    return got == wanted


def without_missing_memos(path):
    """read_dbf's options that read a table as dbfexport does: where the memo
    file is missing, without it, rather than MissingMemoFile."""
    try:
        missing = dbfframe.read_info(path, encoding="utf-8")["memo_file_missing"]
    except (OSError, ValueError):
        return {}
    if missing:
        with pytest.raises(dbfframe.MissingMemoFile):
            dbfframe.read_dbf(path)
    return {"memo": False} if missing else {}


@pytest.mark.parametrize("path", corpus_tables())
def test_frame_is_what_dbfexport_writes(path):
    status, rows = exported_rows(path)
    if status == 3:
        with pytest.raises((OSError, ValueError)):
            dbfframe.read_dbf(path)
        return
    memo = without_missing_memos(path)
    lossless = dbfframe.read_dbf(path, decimals="decimal", dates="object", **memo)
    reader = dbfframe.read_dbf(path, decimals="decimal", dates="object", chunksize=1 << 20,
                               **memo)
    targets = [c[1] for c in reader._columns]
    reader.close()
    assert len(lossless) == len(rows)
    for r, row in enumerate(rows):
        assert [k for k, _ in row] == lossless.columns.tolist()
        for c, (name, value) in enumerate(row):
            wanted = expected_value(targets[c], value)
            got = lossless.iat[r, c]
            ok = same(got, wanted)
            assert ok, f"record {r + 1}, {name}: {got!r:.80} != {wanted!r:.80}"


@pytest.mark.parametrize("path", corpus_tables())
def test_default_dtypes_hold_the_lossless_values_or_say_why_not(path):
    memo = without_missing_memos(path)
    try:
        frame = dbfframe.read_dbf(path, **memo)
    except (OSError, ValueError):
        return
    lossless = dbfframe.read_dbf(path, decimals="decimal", dates="object", **memo)
    lost = 0
    for name in frame.columns:
        for got, exact in zip(frame[name].tolist(), lossless[name].tolist()):
            if pd.isna(exact) if not isinstance(exact, (bytes, str)) else False:
                assert pd.isna(got)
            elif isinstance(exact, decimal.Decimal):
                if pd.isna(got):
                    lost += 1
                else:
                    assert got == (int(exact) if isinstance(got, int) else float(exact))
            elif isinstance(exact, datetime.date):
                if pd.isna(got):
                    lost += 1
                else:
                    assert got == pd.Timestamp(exact)
            else:
                assert got == exact
    assert frame.attrs["defects"] == lossless.attrs["defects"] + lost
