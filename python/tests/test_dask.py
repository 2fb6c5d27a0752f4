"""dbfframe.dask.read_dbf on a real cluster of two worker processes: the
partitions by file and by range, results equal to one-process reads, meta,
divisions, column projection, the refusals, and the boolean groupby of
Debian's dask."""

import os

import pandas as pd
import pytest

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import dbfframe  # noqa: E402
import dbfframe.dask  # noqa: E402
from conftest import compressed_bytes, field, table_bytes  # noqa: E402

FIELDS = [field("NAME", "C", 6), field("COUNT", "N", 5), field("PRICE", "N", 8, 2),
          field("DAY", "D", 8), field("PAID", "L", 1)]
RECORD_LENGTH = 1 + 6 + 5 + 8 + 8 + 1


def records(count, first=0):
    return [[f"r{i}", str(i), f"{i / 4:.2f}", f"2026{1 + i % 12:02}{1 + i % 28:02}",
             "TF?"[i % 3]] for i in range(first, first + count)]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


@pytest.fixture
def tables(tmp_path):
    """Writes tables of `counts` records each, every fifth record deleted."""
    def write(*counts, fields=FIELDS, make=records):
        paths, first = [], 0
        for number, count in enumerate(counts):
            path = tmp_path / f"part{number}.dbf"
            path.write_bytes(table_bytes(fields, make(count, first),
                                         deleted={i for i in range(count) if i % 5 == 3}))
            paths.append(path)
            first += count
        return paths
    return write


def one_process(paths, **options):
    frames = [dbfframe.read_dbf(p, **options) for p in paths]
    return pd.concat(frames) if len(frames) > 1 else frames[0]


def equal_frames(computed, expected):
    pd.testing.assert_frame_equal(computed.reset_index(drop=True),
                                  expected.reset_index(drop=True))


# record counts of the tables, blocksize: the records each partition reads.
PARTITION_CASES = [
    ((7,), None, [6]),
    ((7, 0, 12), None, [6, 0, 10]),
    # 4 records a partition, the last to the table's end; record 4 of each 5 deleted.
    ((10,), 4 * RECORD_LENGTH, [3, 4, 1]),
    ((10, 9), 4 * RECORD_LENGTH + RECORD_LENGTH - 1, [3, 4, 1, 3, 4, 0]),
    # a blocksize below one record still reads a record a partition.
    ((3,), 1, [1, 1, 1]),
    ((3,), "1MiB", [3]),
]


@pytest.mark.parametrize("counts,blocksize,lengths", PARTITION_CASES)
def test_partitions_by_file_and_by_range_read_what_one_process_reads(client, tables, counts,
                                                                      blocksize, lengths):
    paths = tables(*counts)
    ddf = dbfframe.dask.read_dbf(os.path.join(paths[0].parent, "part*.dbf"),
                                 blocksize=blocksize)
    assert ddf.npartitions == len(lengths)
    assert ddf.map_partitions(len).compute(scheduler=client).tolist() == lengths
    computed = ddf.compute(scheduler=client)
    equal_frames(computed, one_process(paths))
    pd.testing.assert_series_equal(ddf.dtypes, computed.dtypes)


# record counts of the tables, blocksize, files_per_partition: the records
# each partition reads.
GROUP_CASES = [
    # tables of 3 records share a partition of 7 records' bytes two at a time
    ((3, 3, 3, 3, 3), 7 * RECORD_LENGTH, None, [6, 6, 3]),
    # a table larger than a block keeps its ranges; the small ones around it group
    ((2, 2, 9, 2), 4 * RECORD_LENGTH, None, [4, 3, 4, 0, 2]),
    ((1, 2, 3, 4, 5, 6, 7), None, 3, [6, 12, 6]),
    ((0, 0, 5, 0), 8 * RECORD_LENGTH, None, [4]),
]


@pytest.mark.parametrize("counts,blocksize,files,lengths", GROUP_CASES)
def test_small_tables_share_partitions(client, tables, counts, blocksize, files, lengths):
    paths = tables(*counts)
    ddf = dbfframe.dask.read_dbf(paths, blocksize=blocksize, files_per_partition=files,
                                 include_path_column=True)
    assert ddf.map_partitions(len).compute(scheduler=client).tolist() == lengths
    computed = ddf.compute(scheduler=client)
    equal_frames(computed.drop(columns="path"), one_process(paths))
    assert computed.path.tolist() == [os.fspath(p) for p, n in zip(paths, counts)
                                      for i in range(n) if i % 5 != 3]
    assert ddf[["COUNT"]].compute(scheduler=client).COUNT.tolist() == computed.COUNT.tolist()


def test_a_glob_of_many_small_tables_makes_few_tasks(tables):
    paths = tables(*[4] * 2000)
    ddf = dbfframe.dask.read_dbf(os.path.join(paths[0].parent, "part*.dbf"),
                                 blocksize=100 * 4 * RECORD_LENGTH)
    assert ddf.npartitions == 20
    assert len(ddf.COUNT.compute()) == 2000 * 3


def test_the_cluster_reads_in_its_worker_processes(client, tables):
    paths = tables(10, 10)
    ddf = dbfframe.dask.read_dbf(paths, blocksize=4 * RECORD_LENGTH)
    workers = ddf.map_partitions(lambda frame: pd.Series([os.getpid()])).compute(
        scheduler=client)
    assert os.getpid() not in set(workers)


# options, besides blocksize: dtypes and values as read_dbf gives them.
OPTION_CASES = [
    {"include_deleted": True},
    {"decimals": "decimal", "dates": "object"},
    {"strings": "category"},
    {"strings": "string", "keep_padding": True},
    {"columns": ["PAID", "NAME"]},
]


@pytest.mark.parametrize("options", OPTION_CASES)
def test_options_reach_every_partition(client, tables, options):
    paths = tables(9, 5)
    ddf = dbfframe.dask.read_dbf(paths, blocksize=2 * RECORD_LENGTH, **options)
    computed = ddf.compute(scheduler=client)
    expected = one_process(paths, **options)
    if options.get("strings") == "category":
        # Each partition's own categories: the frame's are their union.
        assert ddf.NAME.cat.known is False
        expected["NAME"] = expected["NAME"].astype(computed["NAME"].dtype)
    equal_frames(computed, expected)
    assert list(ddf.columns) == list(expected.columns)


def test_path_column_names_each_records_table(client, tables):
    paths = tables(4, 6)
    ddf = dbfframe.dask.read_dbf(paths, blocksize=3 * RECORD_LENGTH,
                                 include_path_column="source")
    computed = ddf.compute(scheduler=client)
    shown = [os.fspath(p) for p in paths]
    assert list(computed.source.cat.categories) == shown
    assert computed.source.tolist() == [shown[0]] * 3 + [shown[1]] * 5
    assert ddf.source.cat.known
    # The path column alone reads no field.
    assert ddf.source.compute(scheduler=client).tolist() == computed.source.tolist()


def test_recno_divisions_find_records_by_number(client, tables):
    (path,) = tables(23)
    expected = dbfframe.read_dbf(path, index="recno")
    ddf = dbfframe.dask.read_dbf(path, blocksize=5 * RECORD_LENGTH, index="recno")
    assert ddf.known_divisions
    assert ddf.divisions == (1, 6, 11, 16, 21, 23)
    pd.testing.assert_frame_equal(ddf.compute(scheduler=client), expected)
    # Records 4 (deleted) to 13 lie in the first three partitions only.
    selected = ddf.loc[4:13]
    assert selected.npartitions == 3
    pd.testing.assert_frame_equal(selected.compute(scheduler=client), expected.loc[4:13])
    # Several tables number their records each from 1: no divisions then.
    assert not dbfframe.dask.read_dbf([path, path], index="recno").known_divisions


def bad_day_records(count, first=0):
    made = records(count, first)
    for values in made:
        values[3] = "2026XX01"
    return made


def test_projection_reads_only_the_columns_asked_for(client, tables):
    # Every DAY is damaged: reading it raises; a frame without it does not.
    paths = tables(6, 6, make=bad_day_records)
    ddf = dbfframe.dask.read_dbf(paths, blocksize=4 * RECORD_LENGTH, on_defect="raise",
                                 include_path_column=True)
    with pytest.raises(dbfframe.DefectError):
        ddf.compute(scheduler=client)
    projected = ddf[["PRICE", "NAME"]].compute(scheduler=client)
    equal_frames(projected, one_process(paths, columns=["PRICE", "NAME"]))
    assert ddf.COUNT.sum().compute(scheduler=client) == sum(
        i for i in range(12) if i % 6 % 5 != 3)
    assert len(ddf[["path"]].compute(scheduler=client)) == 10


# a second table's fields: what the message says of it.
DIFFERING_CASES = [
    (FIELDS[:4], "lacks PAID"),
    (FIELDS + [field("EXTRA", "C", 2)], "has EXTRA too"),
    (FIELDS[:1] + [field("COUNT", "N", 22)] + FIELDS[2:], "COUNT is float64, not Int64"),
]


@pytest.mark.parametrize("fields,said", DIFFERING_CASES)
def test_tables_whose_columns_differ_are_named(tmp_path, tables, fields, said):
    good, also_good = tables(2, 2)
    other = tmp_path / "other.dbf"
    other.write_bytes(table_bytes(fields, [["x"] * len(fields)]))
    with pytest.raises(ValueError) as raised:
        dbfframe.dask.read_dbf([good, other, also_good])
    message = str(raised.value)
    assert f"{other} ({said})" in message and f"those of {good}" in message
    assert str(also_good) not in message
    # The columns asked for are enough to agree; a wider C field is the same column.
    fewer = [field("NAME", "C", 10)] + FIELDS[1:4]
    other.write_bytes(table_bytes(fewer, [["x", "1", "", ""]]))
    ddf = dbfframe.dask.read_dbf([good, other], columns=["NAME", "COUNT"])
    assert ddf.compute().NAME.tolist() == ["r0", "r1", "x"]


def test_dtype_makes_widths_agree_and_the_error_stays_short(tmp_path, tables, client):
    good, = tables(4)
    wide = tmp_path / "wide.dbf"
    wide.write_bytes(table_bytes(FIELDS[:1] + [field("COUNT", "N", 22)] + FIELDS[2:],
                                 records(3, 4)))
    ddf = dbfframe.dask.read_dbf([good, wide], dtype={"COUNT": "float64"})
    assert str(ddf.dtypes["COUNT"]) == "float64"
    computed = ddf.compute(scheduler=client)
    assert str(computed.COUNT.dtype) == "float64" and computed.COUNT.tolist() == [
        0.0, 1.0, 2.0, 4.0, 5.0, 6.0]
    # Thirty tables that differ, each in many columns: ten named, and the count of the rest.
    many = [good]
    for i in range(30):
        other = tmp_path / f"other{i:02}.dbf"
        other.write_bytes(table_bytes([field(f"X{j}", "C", 1) for j in range(40)], []))
        many.append(other)
    with pytest.raises(ValueError) as raised:
        dbfframe.dask.read_dbf(many)
    message = str(raised.value)
    assert message.count("other") == 10 and "and 20 more tables" in message
    assert "more)" in message and len(message) < 2500


def test_on_error_skip_leaves_out_what_cannot_be_read(tmp_path, tables, client):
    first, second = tables(3, 4)
    broken = tmp_path / "part1a.dbf"
    broken.write_bytes(b"no table")
    memo_less = tmp_path / "part1b.dbf"
    memo_less.write_bytes(table_bytes([field("M", "M", 10)], [[""]], memo=True))
    pattern = os.path.join(tmp_path, "part*.dbf")
    with pytest.raises(dbfframe.NotATableError):
        dbfframe.dask.read_dbf(pattern)
    with pytest.warns(dbfframe.dask.SkippedTableWarning) as warned:
        ddf = dbfframe.dask.read_dbf(pattern, on_error="skip")
    assert sorted(str(w.message).split(":")[0] for w in warned) == [str(broken), str(memo_less)]
    assert "memo=False" in str(warned[1].message) or "memo=False" in str(warned[0].message)
    equal_frames(ddf.compute(scheduler=client), one_process([first, second]))
    # A table that becomes unreadable after its header was read.
    ddf = dbfframe.dask.read_dbf([first, second], on_error="skip")
    second.write_bytes(b"gone")
    with pytest.warns(dbfframe.dask.SkippedTableWarning, match="skipped"):
        equal_frames(ddf.compute(scheduler="sync"), one_process([first]))


@pytest.mark.parametrize("call,error,said", [
    (lambda p: dbfframe.dask.read_dbf(p, chunksize=10), TypeError, "chunksize"),
    (lambda p: dbfframe.dask.read_dbf(p, nrows=1), TypeError, "nrows"),
    (lambda p: dbfframe.dask.read_dbf(p, blocksize=0), ValueError, "blocksize"),
    (lambda p: dbfframe.dask.read_dbf(p, files_per_partition=0), ValueError,
     "files_per_partition"),
    (lambda p: dbfframe.dask.read_dbf(p, columns=["NOPE"]), ValueError, "NOPE"),
    (lambda p: dbfframe.dask.read_dbf(p, include_path_column="NAME"), ValueError, "NAME"),
    (lambda p: dbfframe.dask.read_dbf([p, p], memo=p), ValueError, "memo"),
    (lambda p: dbfframe.dask.read_dbf(p.parent / "none*.dbf"), FileNotFoundError, "none*"),
    (lambda p: dbfframe.dask.read_dbf([p, p.parent / "gone.dbf"]), FileNotFoundError, "gone"),
    (lambda p: dbfframe.dask.read_dbf(p, encoding="no-such"), LookupError, "no-such"),
])
def test_refusals(tables, call, error, said):
    (path,) = tables(1)
    with pytest.raises(error) as raised:
        call(path)
    assert said in str(raised.value)


def test_boolean_groupby_with_its_workaround(client, tables):
    paths = tables(12, 9)
    ddf = dbfframe.dask.read_dbf(paths, blocksize=4 * RECORD_LENGTH)
    frame = one_process(paths)
    expected = frame.groupby("PAID").PRICE.mean()
    for dtype in ("Int8", "object"):
        grouped = ddf.assign(PAID=ddf.PAID.astype(dtype)).groupby("PAID").PRICE.mean()
        computed = grouped.compute(scheduler=client).sort_index()
        assert computed.tolist() == pytest.approx(expected.tolist())
        assert [bool(k) for k in computed.index] == expected.index.tolist()


@pytest.mark.xfail(raises=TypeError, strict=True,
                   reason="dask 2022.12 builds a boolean index's sample from strings")
def test_boolean_groupby_of_debians_dask_fails(tables):
    ddf = dbfframe.dask.read_dbf(tables(6))
    ddf.groupby("PAID").PRICE.mean().compute()


def test_a_compressed_table_is_one_partition_whatever_the_blocksize(client, tables):
    paths = tables(300, 200)
    compressed = [p.with_suffix(".dbc") for p in paths]
    for plain, packed in zip(paths, compressed):
        packed.write_bytes(compressed_bytes(plain.read_bytes()))
    ddf = dbfframe.dask.read_dbf([str(p) for p in compressed], blocksize=RECORD_LENGTH * 10)
    assert ddf.npartitions == 2
    equal_frames(ddf.compute(), one_process(paths))
    assert dbfframe.dask.read_dbf(str(paths[0]), blocksize=RECORD_LENGTH * 10).npartitions == 30
