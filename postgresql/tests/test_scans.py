"""The scan: EXPLAIN, ANALYZE, rescans and joins, a parallel plan and its
result, a table that grows during a scan, and a query cancelled while it
reads."""

import decimal
import os
import time

import pytest

from tables import (NUMBERS_FIELDS, Field, compressed_bytes, numbers_table, records_bytes,
                    table_bytes)

PARALLEL = ("-c parallel_setup_cost=0 -c parallel_tuple_cost=0 -c min_parallel_table_scan_size=0 "
            "-c max_parallel_workers_per_gather=4")


def numbers(db, write, count, name="n", options=""):
    path = write(name + ".dbf", numbers_table(count))
    db.psql("CREATE FOREIGN TABLE %s (\"ID\" int, \"PRICE\" numeric) SERVER files OPTIONS "
            "(filename '%s'%s)" % (name, path, options))
    return path


def sparse_numbers(db, write, count, name="huge", options=""):
    """A table of `count` records that are all zeros, in a sparse file."""
    path = write(name + ".dbf", table_bytes(NUMBERS_FIELDS, [], header_records=count)[:-1])
    os.truncate(path, os.path.getsize(path) + count * 19)
    db.psql("CREATE FOREIGN TABLE %s (\"ID\" int, \"PRICE\" numeric) SERVER files OPTIONS "
            "(filename '%s'%s)" % (name, path, options))
    return path


def test_explain_shows_the_file_and_its_records(db, write):
    path = numbers(db, write, 1000)
    plan = db.psql("EXPLAIN SELECT * FROM n").out
    assert "Foreign Scan on n" in plan
    assert "DBF File: %s" % path in plan and "DBF Records: 1000" in plan
    verbose = db.psql("EXPLAIN (VERBOSE, FORMAT JSON) SELECT * FROM n").out
    assert '"Deleted Records": "skip"' in verbose and '"DBF Records": 1000' in verbose


def test_analyze_samples_records_and_counts_the_deleted_as_dead(db, write):
    records = [["%d" % i] for i in range(1000)]
    path = write("a.dbf", table_bytes([Field("ID", "N", 6)], records,
                                      deleted=set(range(0, 1000, 10))))
    db.psql("CREATE FOREIGN TABLE a (\"ID\" int) SERVER files OPTIONS (filename '%s')" % path)
    db.psql("ANALYZE a")
    assert db.value("SELECT reltuples FROM pg_class WHERE oid = 'a'::regclass") == "900"
    assert db.value("SELECT n_distinct FROM pg_stats WHERE tablename = 'a'") == "-1"
    assert "rows=900 " in db.psql("EXPLAIN SELECT * FROM a").out
    # A sample of a table larger than the sample: its estimate is near.
    numbers(db, write, 100000, "big")
    db.psql("ANALYZE big")
    estimate = float(db.value("SELECT reltuples FROM pg_class WHERE oid = 'big'::regclass"))
    assert estimate == 100000


def test_rescans_and_joins(db, write):
    numbers(db, write, 300, "a")
    numbers(db, write, 200, "b")
    db.psql("CREATE TABLE h AS SELECT i FROM generate_series(1, 250, 5) i")
    nested = ("-c enable_hashjoin=off -c enable_mergejoin=off -c enable_material=off "
              "-c max_parallel_workers_per_gather=0")
    plan = db.psql("EXPLAIN SELECT count(*) FROM a JOIN b USING (\"ID\")", options=nested).out
    assert "Nested Loop" in plan
    assert db.value("SELECT count(*), sum(a.\"PRICE\") FROM a JOIN b USING (\"ID\")",
                    options=nested) == "200"
    prices = sum(decimal.Decimal(i - 1) / 4 for i in range(1, 250, 5))
    assert db.rows("SELECT count(*), sum(\"PRICE\") FROM a JOIN h ON a.\"ID\" = h.i",
                   options=nested) == [("50", "%.2f" % prices)]
    assert db.rows("SELECT count(*) FROM a JOIN h ON a.\"ID\" = h.i") == [("50",)]
    assert db.rows("SELECT count(*) FROM a x JOIN a y USING (\"ID\")") == [("300",)]


def test_a_parallel_plan_shares_the_records_out(db, write):
    numbers(db, write, 300000, options=", parallel_workers '4'")
    query = "SELECT count(*), sum(\"ID\"), sum(\"PRICE\") FROM n"
    plan = db.psql("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF) " + query, options=PARALLEL).out
    assert "Workers Planned: 4" in plan and "Workers Launched: 4" in plan, plan
    assert "Parallel Foreign Scan on n" in plan
    prices = sum(decimal.Decimal(i % 1000) / 4 for i in range(300000))
    expected = [("300000", str(300000 * 300001 // 2), "%.2f" % prices)]
    assert db.rows(query, options=PARALLEL) == expected
    assert db.rows(query, options="-c max_parallel_workers_per_gather=0") == expected


def test_a_large_table_gets_the_most_workers_by_default(db, write):
    # 20 MB of records, more than twice min_parallel_table_scan_size: the
    # default two workers; more where allowed.
    sparse_numbers(db, write, 1100000)
    assert "Workers Planned: 2" in db.psql("EXPLAIN SELECT count(*) FROM huge").out
    plan = db.psql("EXPLAIN SELECT count(*) FROM huge",
                   options="-c max_parallel_workers_per_gather=8").out
    assert "Workers Planned: 2" in plan
    assert "Gather" not in db.psql("EXPLAIN SELECT count(*) FROM huge",
                                   options="-c max_parallel_workers_per_gather=0").out


def test_the_defects_of_a_parallel_scan_are_told_once(db, write):
    records = [["%d" % i, "2000%02d01" % (13 if i % 7 == 0 else 1)] for i in range(70000)]
    path = write("dates.dbf", table_bytes([Field("ID", "N", 6), Field("ON", "D", 8)], records))
    db.psql("CREATE FOREIGN TABLE dates (\"ID\" int, \"ON\" date) SERVER files OPTIONS "
            "(filename '%s', parallel_workers '3')" % path)
    result = db.psql("SELECT count(\"ON\") FROM dates", options=PARALLEL)
    assert result.rows == [("60000",)]
    notices = [line for line in result.err.splitlines() if line.startswith("NOTICE")]
    assert notices == ['NOTICE:  DBF file "%s": 10000 defects, damaged values read as NULL'
                       % path]


def test_a_table_appended_to_during_a_scan_is_read_to_its_count_at_the_start(db, write):
    path = numbers(db, write, 5000)
    append = ("import struct; f = open('%s', 'r+b'); f.seek(0, 2); f.seek(f.tell() - 1);"
              "f.write(%r + b'\\x1a'); f.seek(4); f.write(struct.pack('<I', 6000))"
              % (path, records_bytes(1000, 5000)))
    result = db.psql("BEGIN; DECLARE c CURSOR FOR SELECT \"ID\" FROM n; FETCH 10 FROM c;\n"
                     "\\! python3 -c \"%s\"\n"
                     "SELECT count(*) FROM n; FETCH ALL FROM c; COMMIT;"
                     "SELECT count(*), max(\"ID\") FROM n" % append.replace('"', '\\"'))
    rows = result.rows
    assert rows[:10] == [(str(i),) for i in range(1, 11)]
    assert rows[10] == ("6000",)
    assert rows[11:-1] == [(str(i),) for i in range(11, 5001)]
    assert rows[-1] == ("6000", "6000")


@pytest.mark.parametrize("parallel", [False, True])
def test_a_query_is_cancelled_while_it_reads(db, write, parallel):
    # 2,000,000,000 records (38 GB, sparse): longer to read than any test runs.
    options = ", parallel_workers '2'" if parallel else ""
    sparse_numbers(db, write, 2000000000, options=options)
    settings = PARALLEL if parallel else ""
    started = time.monotonic()
    error = db.error("SET statement_timeout = '300ms'; SELECT count(*) FROM huge",
                     options=settings)
    assert "canceling statement due to statement timeout" in error
    assert time.monotonic() - started < 3
    # pg_cancel_backend from another session.
    reading = db.server.popen("SET search_path = %s; SELECT count(*), sum(\"PRICE\") FROM huge"
                              % db.schema)
    deadline = time.monotonic() + 10
    while db.server.psql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                         "'%%FROM huge' AND state = 'active'").value == "0":
        assert time.monotonic() < deadline
        time.sleep(0.05)
    time.sleep(0.2)
    asked = time.monotonic()
    db.server.psql("SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE query LIKE "
                   "'%%FROM huge' AND state = 'active'")
    _, err = reading.communicate(timeout=10)
    assert "canceling statement due to user request" in err
    assert time.monotonic() - asked < 2


def test_a_compressed_table_is_read_in_one_pass_and_again_for_a_rescan(db, folder, write):
    pytest.importorskip("numpy")  # for the compressor
    plain = numbers_table(20000)
    write("plain.dbf", plain)
    write("packed.dbc", compressed_bytes(plain))
    db.psql("IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER files INTO %s OPTIONS (deleted 'include')"
            % (folder, db.schema))
    assert db.rows("SELECT * FROM packed EXCEPT ALL SELECT * FROM plain") == []
    assert db.rows("SELECT count(*), sum(\"PRICE\") FROM packed") == db.rows(
        "SELECT count(*), sum(\"PRICE\") FROM plain")
    assert "DBF Records: 20000" in db.psql("EXPLAIN SELECT * FROM packed").out
    # One stream: no parallel plan, whatever the settings; a rescan reads it again.
    db.psql("ALTER FOREIGN TABLE packed OPTIONS (ADD parallel_workers '4')")
    assert "Gather" not in db.psql("EXPLAIN SELECT count(*) FROM packed", options=PARALLEL).out
    nested = "-c enable_hashjoin=off -c enable_mergejoin=off -c enable_material=off"
    assert db.value("SELECT count(*) FROM generate_series(1, 3) g JOIN packed p ON "
                    "p.\"ID\" % 1000 = g", options=nested) == "60"
    db.psql("ANALYZE packed")
    assert db.value("SELECT reltuples FROM pg_class WHERE oid = 'packed'::regclass") == "20000"
