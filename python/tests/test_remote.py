"""Tables where they live: fsspec URLs (memory://, file://, an HTTP server
that honours Range and an FTP server, both on 127.0.0.1) through read_dbf,
chunksize, read_info, check and the Dask reader on two worker processes,
every frame equal to the local read; the memo file and the .cpg found
beside a remote table; positioned reads, which fetch only the ranges read."""

import http.server
import os
import re
import threading

import pandas as pd
import pytest

fsspec = pytest.importorskip("fsspec")
pytest.importorskip("aiohttp")
pytest.importorskip("requests")  # fsspec's HTTP filesystem imports it too

import dbfframe  # noqa: E402
from conftest import dbase3_memo, field, table_bytes  # noqa: E402

FIELDS = [field("NAME", "C", 12), field("N", "N", 6), field("DAY", "D", 8),
          field("NOTE", "M", 10)]


def write_tables(folder, count=300):
    """people.dbf with its memo file and a .cpg, and plain.dbf of `count`
    records, every seventh deleted."""
    memo, pointers = dbase3_memo([b"first memo", "zweite Notiz: \xe9".encode("latin-1")])
    (folder / "people.dbf").write_bytes(table_bytes(FIELDS, [
        ["\xe0\xe1".encode("latin-1"), b"1", b"20240229", pointers[0]],
        [b"Bob", b"2", b"", pointers[1]]], memo=True))
    (folder / "people.dbt").write_bytes(memo)
    (folder / "people.cpg").write_text("1251")
    (folder / "plain.dbf").write_bytes(table_bytes(FIELDS[:3], [
        [f"r{i}".encode(), str(i).encode(), b"20260101"] for i in range(count)],
        deleted={i for i in range(count) if i % 7 == 3}))


class RangeHandler(http.server.SimpleHTTPRequestHandler):
    """Files of a folder, a Range of bytes=a-b or bytes=a- honoured; each
    request and the bytes sent are counted."""

    served = {"requests": 0, "bytes": 0, "ranges": 0}

    def log_message(self, *arguments):
        pass

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            return super().send_head()
        try:
            file = open(path, "rb")
        except OSError:
            self.send_error(404)
            return None
        size = os.fstat(file.fileno()).st_size
        start, end = 0, size - 1
        wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if wanted:
            start = int(wanted.group(1))
            end = min(int(wanted.group(2)), size - 1) if wanted.group(2) else size - 1
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
            self.served["ranges"] += 1
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(max(end - start + 1, 0)))
        self.end_headers()
        file.seek(start)
        self._left = max(end - start + 1, 0)
        self.served["requests"] += 1
        return file

    def copyfile(self, source, target):
        data = source.read(self._left)
        self.served["bytes"] += len(data)
        target.write(data)


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    """The tables, and the URLs of their folder by each way of reaching it."""
    folder = tmp_path_factory.mktemp("served")
    write_tables(folder)
    handler = lambda *a, **k: RangeHandler(*a, directory=str(folder), **k)  # noqa: E731
    http_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=http_server.serve_forever, daemon=True).start()
    urls = {"http": f"http://127.0.0.1:{http_server.server_address[1]}",
            "file": f"file://{folder}"}
    ftp_server = None
    try:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import ThreadedFTPServer
        authorizer = DummyAuthorizer()
        authorizer.add_anonymous(str(folder))
        FTPHandler.authorizer = authorizer
        ftp_server = ThreadedFTPServer(("127.0.0.1", 0), FTPHandler)
        threading.Thread(target=ftp_server.serve_forever, kwargs={"timeout": 0.5},
                         daemon=True).start()
        urls["ftp"] = f"ftp://127.0.0.1:{ftp_server.address[1]}"
    except ImportError:
        pass
    memory = fsspec.filesystem("memory")
    for name in os.listdir(folder):
        memory.pipe(f"/served/{name}", (folder / name).read_bytes())
    urls["memory"] = "memory://served"
    yield folder, urls
    http_server.shutdown()
    if ftp_server is not None:
        ftp_server.close_all()


WAYS = ["memory", "file", "http", "ftp"]


def url_of(served, way, name):
    folder, urls = served
    if way not in urls:
        pytest.skip(f"no {way} server (python3-pyftpdlib)")
    return f"{urls[way]}/{name}"


@pytest.mark.parametrize("way", WAYS)
def test_a_remote_table_reads_as_the_local_one(served, way):
    folder, _ = served
    for name, options in (("people.dbf", {}), ("plain.dbf", {"index": "recno"})):
        url = url_of(served, way, name)
        local = dbfframe.read_dbf(folder / name, **options)
        remote = dbfframe.read_dbf(url, **options)
        pd.testing.assert_frame_equal(remote, local)
        assert remote.attrs == local.attrs
        with dbfframe.read_dbf(url, chunksize=40, **options) as reader:
            pd.testing.assert_frame_equal(pd.concat(list(reader)), local)
        window = dbfframe.read_dbf(url, skiprows=100, nrows=50, **options)
        pd.testing.assert_frame_equal(window, dbfframe.read_dbf(folder / name, skiprows=100,
                                                                nrows=50, **options))
    # The memo file and the .cpg beside the table, found there.
    people = dbfframe.read_dbf(url_of(served, way, "people.dbf"))
    assert people["NAME"].tolist() == ["аб", "Bob"] and people.attrs["code_page_source"] == (
        "cpg_file")
    assert people["NOTE"].tolist()[0] == "first memo"
    info = dbfframe.read_info(url_of(served, way, "people.dbf"))
    assert info["table"] == url_of(served, way, "people.dbf") and info["file_records"] == 2
    assert dbfframe.check(url_of(served, way, "plain.dbf")).empty


def test_a_remote_table_whose_memo_file_is_missing_is_said(served, tmp_path):
    memory = fsspec.filesystem("memory")
    memory.pipe("/lonely/t.dbf", table_bytes(FIELDS, [[b"a", b"1", b"", b"1"]], memo=True))
    with pytest.raises(dbfframe.MissingMemoFile, match="memory://lonely/t.dbf: no "):
        dbfframe.read_dbf("memory://lonely/t.dbf")
    assert dbfframe.read_dbf("memory://lonely/t.dbf", memo=False)["NOTE"].isna().all()
    with pytest.raises(FileNotFoundError):
        dbfframe.read_dbf("memory://lonely/none.dbf")


def test_positioned_reads_fetch_only_the_ranges_read(served, tmp_path):
    """A range of records of a table of 6 MB: its header, then the reader's
    reads of 256 KiB and fsspec's read-ahead of 64 KiB from the range's first
    record, not the bytes before it."""
    folder, _ = served
    big = folder / "big.dbf"
    big.write_bytes(table_bytes(FIELDS[:3], [[b"x", str(i).encode(), b""]
                                             for i in range(220_000)]))
    url = url_of(served, "http", "big.dbf")
    RangeHandler.served.update(requests=0, bytes=0, ranges=0)
    with dbfframe.DbfReader(url, index="recno", _range=(200_000, 100),
                            storage_options={"block_size": 1 << 16}) as reader:
        part = reader.read()
    assert part.index.tolist() == list(range(200_001, 200_101))
    assert RangeHandler.served["ranges"] > 0
    assert RangeHandler.served["bytes"] < 4 * ((1 << 18) + (1 << 16)) < big.stat().st_size / 4


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("way", ["http", "ftp"])
def test_dask_partitions_of_remote_tables_equal_the_local_ones(served, client, way):
    import dbfframe.dask
    folder, _ = served
    names = ["plain.dbf", "people.dbf"]
    common = {"blocksize": 2000, "columns": ["NAME", "N", "DAY"], "include_path_column": True}
    local = dbfframe.dask.read_dbf([str(folder / n) for n in names], **common)
    remote = dbfframe.dask.read_dbf([url_of(served, way, n) for n in names], **common)
    assert remote.npartitions == local.npartitions > 3
    for number in range(local.npartitions):
        got = remote.get_partition(number).compute(scheduler=client)
        wanted = local.get_partition(number).compute(scheduler="sync")
        pd.testing.assert_frame_equal(got.drop(columns="path"), wanted.drop(columns="path"))
        assert got["path"].str.startswith(way + "://").all()
    if way == "ftp":
        matched = dbfframe.dask.read_dbf(url_of(served, way, "p*.dbf"), columns=["NAME", "N"],
                                         files_per_partition=1)
        assert matched.npartitions == 2
        assert len(matched.compute(scheduler=client)) == len(local.compute(scheduler="sync"))
