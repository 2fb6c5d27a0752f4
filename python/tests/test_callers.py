"""What the caller does around a read, each case in a process of its own and
judged by its exit status and output: the interpreter exiting while a
thread reads, a file object that keeps a view of its buffer, memory that
runs out (under an address-space limit, and each allocation failing in
turn), Ctrl-C, a table cut and a source that fails during a chunked read, a
hidden field's defect, exponent numbers in the drop-in, a memo file that
fails, and arguments that are refused."""

import io
import os
import struct
import subprocess
import sys
import textwrap

import pandas as pd
import pytest

import dbfframe
from conftest import dbase3_memo, dbfexport, field, needs_dbfexport, table_bytes

SHIM = os.environ.get("DBFREAD_ALLOCATION_SHIM", "")
needs_shim = pytest.mark.skipif(not os.path.exists(SHIM), reason="no allocation shim")


def run(program, *arguments, timeout=120, **environment):
    """Runs `program` in a Python of its own; its stdout, stderr and status."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", **environment)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(program), *map(str, arguments)],
                          capture_output=True, text=True, timeout=timeout, env=env)


def numbered_table(path, records):
    """A table of `records` records: ID (their number from 0), C and D."""
    fields = [field("ID", "N", 8), field("C", "C", 20), field("D", "D", 8)]
    path.write_bytes(table_bytes(fields, [
        [str(i).encode(), b"text %d" % i, b"2026%02d%02d" % (i % 12 + 1, i % 28 + 1)]
        for i in range(records)]))
    return path


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    return numbered_table(tmp_path_factory.mktemp("large") / "t.dbf", 200000)


EXIT_READS = {
    "read_dbf of a path": "dbfframe.read_dbf(path)",
    "read_dbf of a file object": "dbfframe.read_dbf(open(path, 'rb'))",
    "check": "dbfframe.check(path)",
}


@pytest.mark.parametrize("read", EXIT_READS, ids=list(EXIT_READS))
def test_an_exit_while_daemon_threads_read_ends_the_process_normally(large, read):
    program = f"""
        import sys, threading, time, dbfframe
        path = sys.argv[1]
        def read():
            while True:
                {EXIT_READS[read]}
        for _ in range(3):
            threading.Thread(target=read, daemon=True).start()
        time.sleep(0.3)
        print("exiting")
        """
    # The exit meets the threads at a different point each time: numpy's
    # arrays, made with the GIL let go of, were met in about one run of 15.
    for _ in range(6):
        done = run(program, large)
        assert (done.returncode, done.stdout, done.stderr) == (0, "exiting\n", "")


def test_a_file_object_that_keeps_views_of_its_buffer_holds_memory_of_its_own(large):
    # The file keeps a slice of each buffer it was given, writes into the
    # earlier ones while later ones are read, and into all of them after.
    program = """
        import io, sys, dbfframe, pandas as pd
        path = sys.argv[1]
        class Keeper(io.RawIOBase):
            def __init__(self, data):
                self.data, self.kept = io.BytesIO(data), []
            def readable(self):
                return True
            def readinto(self, view):
                for old in self.kept:
                    old[:64] = b"\\xff" * 64
                n = self.data.readinto(view)
                self.kept.append(view[:])
                return n
        keeper = Keeper(open(path, "rb").read())
        frame = dbfframe.read_dbf(keeper)
        for view in keeper.kept:
            view[:] = b"\\0" * len(view)
        pd.testing.assert_frame_equal(frame, dbfframe.read_dbf(path))
        print(len(keeper.kept), "views")
        """
    done = run(program, large)
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith(" views\n") and done.stderr == ""


# AddressSanitizer reserves its shadow memory beyond any such limit.
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="under AddressSanitizer")
def test_every_address_space_limit_gives_the_frame_or_memory_error(large):
    # Each limit is set above what the process holds; the read happens in
    # the main thread and in a thread started before the limit.
    program = """
        import gc, resource, sys, threading, dbfframe
        path = sys.argv[1]
        expected = len(dbfframe.read_dbf(path, dates="object"))
        def size():
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith("VmSize:"):
                        return int(line.split()[1]) * 1024
        outcomes = {}
        def read():
            try:
                rows = len(dbfframe.read_dbf(path, dates="object"))
                outcome = "frame" if rows == expected else f"{rows} rows"
            except MemoryError:
                outcome = "MemoryError"
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
        for extra in range(0, 96 << 20, 3 << 20):
            for in_thread in (False, True):
                gc.collect()
                start = threading.Event()
                thread = threading.Thread(target=lambda: (start.wait(), read()))
                if in_thread:
                    thread.start()
                limit = size() + extra
                resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
                if in_thread:
                    start.set()
                    thread.join()
                else:
                    read()
                resource.setrlimit(resource.RLIMIT_AS,
                                   (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(sorted(outcomes))
        """
    done = run(program, large, timeout=300, MALLOC_ARENA_MAX="1")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "['MemoryError', 'frame']\n", done.stderr


def sweep_program(operation):
    """A program that fails each allocation of the module's own code during
    `operation` in turn, once, and then every one from it on; it prints the
    outcomes it saw. `operation(path)` returns what is compared."""
    return textwrap.dedent("""
        import ctypes, sys, dbfframe, pandas as pd
        path = sys.argv[1]
        shim = ctypes.CDLL(None)
        arm, made = shim.dbfread_fail_allocation, shim.dbfread_allocations_made
        arm.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_char_p]
        made.restype = ctypes.c_long
        def same(a, b):
            if isinstance(a, pd.DataFrame):
                return a.equals(b)
            return a == b
        """) + textwrap.dedent(operation) + textwrap.dedent("""
        expected = operation(path)
        outcomes = set()
        for every in (0, 1):
            turn = 0
            while True:
                arm(turn, every, b"_reader")
                try:
                    got = operation(path)
                    outcome = "same" if same(got, expected) else "different"
                except MemoryError:
                    outcome = "MemoryError"
                except Exception as error:
                    outcome = f"{type(error).__name__}: {error}"
                reached = made() > turn
                arm(-1, 0, None)
                outcomes.add(outcome)
                if not reached:
                    break
                turn += 1
            if outcome != "same":
                print("the last turn gave", outcome)
        print(sorted(outcomes), turn > 10)
        """)


@pytest.fixture(scope="module")
def varied(tmp_path_factory):
    """A small table of every common column kind, a memo among them."""
    folder = tmp_path_factory.mktemp("varied")
    memo, pointers = dbase3_memo([b"memo %d \xe9" % i * 20 for i in range(30)])
    fields = [field("C", "C", 10), field("N", "N", 6), field("F", "N", 8, 2), field("D", "D", 8),
              field("L", "L", 1), field("M", "M", 10)]
    records = [[b"t%d \xe9" % i, str(i).encode(), b"%d.25" % i, b"202601%02d" % (i % 28 + 1),
                b"TF"[i % 2:i % 2 + 1], pointers[i]] for i in range(30)]
    path = folder / "t.dbf"
    path.write_bytes(table_bytes(fields, records, memo=True, language_driver=0x03))
    (folder / "t.dbt").write_bytes(memo)
    return path


SWEEPS = {
    "read_dbf": """
        def operation(path):
            return dbfframe.read_dbf(path, dates="object", decimals="decimal")
        """,
    "check and read_info": """
        def operation(path):
            return dbfframe.check(path).values.tolist(), dbfframe.read_info(path)
        """,
    "DBF": """
        def operation(path):
            return list(dbfframe.DBF(path))
        """,
    # Each chunk is asked for again after a MemoryError: the chunks go on
    # where the last whole one ended.
    "chunks read again": """
        def operation(path):
            chunks, failures = [], 0
            reader = dbfframe.read_dbf(path, chunksize=7)
            while True:
                try:
                    chunks.append(next(reader))
                except StopIteration:
                    return pd.concat(chunks)
                except MemoryError:
                    failures += 1
                    if failures > 3:
                        raise
        """,
}


@needs_shim
@pytest.mark.parametrize("operation", SWEEPS, ids=list(SWEEPS))
def test_each_failed_allocation_in_turn_is_memory_error(varied, operation):
    done = run(sweep_program(SWEEPS[operation]), varied, timeout=300, LD_PRELOAD=SHIM)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "['MemoryError', 'same'] True\n", done.stdout + done.stderr


@pytest.fixture(scope="module")
def long_memos(tmp_path_factory):
    """A FoxPro table of 64 text memos of 64 MiB each, NULs in a sparse file."""
    folder = tmp_path_factory.mktemp("memos")
    size, count = 64 << 20, 64
    with open(folder / "t.fpt", "wb") as memo:
        memo.write((struct.pack(">I", 0) + bytes(2) + struct.pack(">H", 64)).ljust(512, b"\0"))
        pointers, at = [], 512
        for _ in range(count):
            memo.seek(at)
            memo.write(struct.pack(">II", 1, size))
            pointers.append(str(at // 64).encode().rjust(10))
            at += -(-(size + 8) // 64) * 64
        memo.truncate(at)
    if os.stat(folder / "t.fpt").st_blocks * 512 > 1 << 24:
        pytest.skip("no sparse files here")
    path = folder / "t.dbf"
    path.write_bytes(table_bytes([field("M", "M", 10)], [[p] for p in pointers],
                                 variant="foxpro2", memo=True))
    return path


INTERRUPTED = {
    "opening a FIFO that no one writes": "dbfframe.read_dbf(fifo)",
    "check() of long memos": "dbfframe.check(memos)",
    "read_info() of long memos": "dbfframe.read_info(memos)",
    "read_dbf(nrows=40) of long memos": "dbfframe.read_dbf(memos, nrows=40)",
    "a chunk of long memos": "next(dbfframe.read_dbf(memos, chunksize=40))",
}


@pytest.mark.parametrize("case", INTERRUPTED, ids=list(INTERRUPTED))
def test_ctrl_c_arrives_within_a_block_and_the_interpreter_goes_on(long_memos, tmp_path, case):
    fifo = tmp_path / "fifo.dbf"
    os.mkfifo(fifo)
    program = f"""
        import os, signal, sys, threading, time, dbfframe
        memos, fifo = sys.argv[1:]
        sent = []
        def interrupt():
            time.sleep(0.3)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        try:
            {INTERRUPTED[case]}
            print("finished")
        except KeyboardInterrupt:
            late = time.monotonic() - sent[0]
            print("KeyboardInterrupt", "in time" if late < 1 else f"{{late:.2f}} s late")
        print(len(dbfframe.read_dbf(memos, columns=[])), "records after it")
        """
    done = run(program, long_memos, fifo)
    assert (done.returncode, done.stdout, done.stderr) == (
        0, "KeyboardInterrupt in time\n64 records after it\n", "")


CHUNK_MODES = {
    "iteration": "frames = list(reader)\n",
    "get_chunk": """
        frames = [reader.get_chunk(10000)]
        while len(frames[-1]):
            frames.append(reader.get_chunk(10000))
        """,
    "read(nrows)": """
        frames = [reader.read(10000)]
        while len(frames[-1]):
            frames.append(reader.read(10000))
        """,
}


@pytest.mark.parametrize("on_defect", ["null", "raise"])
@pytest.mark.parametrize("mode", CHUNK_MODES, ids=list(CHUNK_MODES))
def test_a_table_cut_during_a_chunked_read_is_a_defect(tmp_path, mode, on_defect):
    path = numbered_table(tmp_path / "t.dbf", 200000)
    program = textwrap.dedent("""
        import os, sys, dbfframe
        path, on_defect = sys.argv[1:]
        reader = dbfframe.read_dbf(path, chunksize=10000, on_defect=on_defect)
        first = next(reader)
        os.truncate(path, os.path.getsize(path) // 10)
        def rest():
        """) + textwrap.indent(textwrap.dedent(CHUNK_MODES[mode]) + "return frames\n", "    ")
    program += textwrap.dedent("""
        try:
            rows = len(first) + sum(len(f) for f in rest())
            print("rows", "all" if rows == 200000 else "fewer", "defects", reader.defects)
        except dbfframe.DefectError as error:
            print("DefectError", error.kind)
        """)
    done = run(program, path, on_defect)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ("rows fewer defects 2\n" if on_defect == "null"
                           else "DefectError record_count_too_large\n")


def test_a_table_cut_under_the_dask_reader_is_a_defect(tmp_path):
    pytest.importorskip("dask.dataframe")
    path = numbered_table(tmp_path / "t.dbf", 200000)
    program = """
        import os, sys, dask, dbfframe, dbfframe.dask
        path = sys.argv[1]
        frame = dbfframe.dask.read_dbf(path, blocksize="1MiB", on_defect="raise")
        os.truncate(path, os.path.getsize(path) // 2 + 5)
        try:
            with dask.config.set(scheduler="synchronous"):
                print(len(frame.compute()))
        except dbfframe.DefectError as error:
            print("DefectError", error.kind)
        """
    done = run(program, path)
    assert (done.returncode, done.stdout) == (0, "DefectError record_count_too_large\n"), done.stderr


def test_a_failed_chunk_of_a_stream_refuses_every_later_read(large):
    program = """
        import io, sys, dbfframe
        path = sys.argv[1]
        class Flaky(io.RawIOBase):
            def __init__(self, data):
                self.data, self.calls = io.BytesIO(data), 0
            def readable(self):
                return True
            def readinto(self, view):
                self.calls += 1
                if self.calls == 3:
                    raise ConnectionResetError("the peer reset")
                return self.data.readinto(view)
        reader = dbfframe.read_dbf(Flaky(open(path, "rb").read()), chunksize=30000)
        frames, said = [], []
        for _ in range(4):
            try:
                frames.append(next(reader))
            except StopIteration:
                said.append("end")
            except Exception as error:
                said.append(f"{type(error).__name__}: {error}")
        ids = [i for frame in frames for i in frame["ID"]]
        print(len(frames), ids == list(range(len(ids))))
        print(*said, sep="\\n")
        """
    done = run(program, large)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[:2] == ["1 True", "ConnectionResetError: the peer reset"]
    refusal = ("ValueError: <file>: a read failed after record 30000, and the records from 30001"
               " on cannot be read again from this source: open the table again")
    assert lines[2:] == [refusal, refusal]


def test_a_failed_chunk_of_a_file_is_read_again(large):
    # A KeyboardInterrupt while two of the frames are made: each time the
    # next chunk begins where the last whole one ended.
    program = """
        import sys, dbfframe
        path = sys.argv[1]
        reader = dbfframe.read_dbf(path, chunksize=30000)
        frames, failures = [], 0
        real = reader._frame
        def failing(*arguments):
            global failures
            failures += 1
            if failures in (2, 4):
                raise KeyboardInterrupt
            return real(*arguments)
        reader._frame = failing
        while True:
            try:
                frames.append(next(reader))
            except StopIteration:
                break
            except KeyboardInterrupt:
                pass
        ids = [i for frame in frames for i in frame["ID"]]
        index = [i for frame in frames for i in frame.index]
        print(len(frames), ids == list(range(200000)) == index)
        """
    done = run(program, large)
    assert (done.returncode, done.stdout, done.stderr) == (0, "7 True\n", "")


def visual_foxpro_cut(fields, values, cut):
    """A Visual FoxPro table whose record length, and records, are `cut`
    bytes shorter than its fields."""
    data = bytearray(table_bytes(fields, [values], variant="vfp"))
    header, length = struct.unpack_from("<HH", data, 8)
    struct.pack_into("<H", data, 10, length - cut)
    return bytes(data[:header + length - cut]) + b"\x1a"


NULL_FLAGS_CASES = {
    "_NullFlags last": (
        [field("A", "C", 5), field("_NullFlags", "0", 1, flags=1)], [b"abcde", b"\0"], 1,
        [("field_outside_record", "_NullFlags")]),
    "_NullFlags before a field": (
        [field("A", "C", 5), field("_NullFlags", "0", 4, flags=1), field("B", "C", 1)],
        [b"abcde", b"\0\0\0\0", b"x"], 5,
        [("field_outside_record", "_NullFlags"), ("field_outside_record", "B")]),
}


@needs_dbfexport
@pytest.mark.parametrize("case", NULL_FLAGS_CASES, ids=list(NULL_FLAGS_CASES))
def test_a_hidden_fields_defect_names_it(tmp_path, case):
    fields, values, cut, expected = NULL_FLAGS_CASES[case]
    path = tmp_path / "t.dbf"
    path.write_bytes(visual_foxpro_cut(fields, values, cut))
    program = """
        import sys, dbfframe
        for kind, column in dbfframe.check(sys.argv[1])[["kind", "column"]].values:
            print(kind, column)
        """
    done = run(program, path)
    assert done.returncode == 0, done.stderr
    found = [tuple(line.split()) for line in done.stdout.splitlines()]
    assert found == [("record_length_mismatch", "None")] + expected
    report = dbfexport("--check", str(path)).stdout.decode()
    named = [line.split(", field ")[1].split(" at ")[0] for line in report.splitlines()
             if ", field " in line]
    assert named == [f"{column} ({'0' if column == '_NullFlags' else 'C'})"
                     for _, column in expected]


def test_the_drop_in_reads_exponent_numbers_as_floats(tmp_path):
    path = tmp_path / "t.dbf"
    numbers = [b"1e300", b"1e999", b"5e-324", b"-1e-400", b"7"]
    path.write_bytes(table_bytes([field("N", "N", 10)], [[n] for n in numbers]))
    program = """
        import sys, dbfframe
        print([record["N"] for record in dbfframe.DBF(sys.argv[1])])
        print(len(dbfframe.check(sys.argv[1])))
        """
    done = run(program, path)
    assert done.returncode == 0, done.stderr
    # The frame's Int64 column holds none of the four exponent numbers, and
    # check() lists what the frame counts.
    assert done.stdout == "[1e+300, None, 5e-324, None, 7]\n4\n"


def memo_table(folder):
    memo, pointers = dbase3_memo([b"hello"])
    path = folder / "t.dbf"
    path.write_bytes(table_bytes([field("M", "M", 10)], [[pointers[0]]], memo=True))
    return path, memo


def test_a_failing_memo_file_is_named_as_itself(tmp_path):
    path, memo = memo_table(tmp_path)
    (tmp_path / "folder.dbt").mkdir()
    cases = {"a folder": tmp_path / "folder.dbt", "under a file": path / "t.dbt",
             "missing": tmp_path / "missing.dbt"}
    if os.path.exists("/proc/self/mem"):
        cases["unreadable"] = "/proc/self/mem"  # opens, and its first read fails
    program = """
        import sys, dbfframe
        path, *memos = sys.argv[1:]
        for memo in memos:
            try:
                dbfframe.read_dbf(path, memo=memo)
            except OSError as error:
                print(type(error).__name__, error.filename == memo, memo in str(error))
        """
    done = run(program, path, *cases.values())
    assert done.returncode == 0, done.stderr
    expected = ["IsADirectoryError True True", "NotADirectoryError True True",
                "FileNotFoundError True True"]
    assert done.stdout.splitlines()[:3] == expected
    assert done.stdout.splitlines()[3:] == ["OSError True True"] * (len(cases) - 3)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_an_unreadable_memo_file_beside_the_table_is_named_as_itself(tmp_path):
    path, memo = memo_table(tmp_path)
    beside = tmp_path / "t.dbt"
    beside.write_bytes(memo)
    beside.chmod(0)
    with pytest.raises(PermissionError) as raised:
        dbfframe.read_dbf(path)
    assert raised.value.filename == str(beside)


class Answering(io.RawIOBase):
    """A file object whose readinto answers `answer`."""

    def __init__(self, answer):
        self.answer = answer

    def readable(self):
        return True

    def readinto(self, view):
        return self.answer


class ReadAnswering:
    """A file object of read alone, which answers `answer`."""

    def __init__(self, answer):
        self.answer = answer

    def read(self, size):
        return self.answer


REFUSED = {
    "an encoding with a NUL": (dict(encoding="cp1252\0x"), LookupError, "unknown encoding"),
    "an encoding of a lone surrogate": (dict(encoding="\udcff"), LookupError, "unknown encoding"),
    "include_deleted='no'": (dict(include_deleted="no"), TypeError,
                             "^include_deleted='no': expected True or False$"),
    "keep_padding=2": (dict(keep_padding=2), TypeError, "^keep_padding=2: expected True or False$"),
    "readinto() of -1": (dict(path=Answering(-1)), OSError, "invalid length -1"),
    "readinto() of a float": (dict(path=Answering(1.5)), TypeError, "float"),
    "read() of a str": (dict(path=ReadAnswering("text")), TypeError, "not 'str'"),
}


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_arguments_and_answers_are_refused_in_pythons_words(tmp_path, case):
    options, error, words = REFUSED[case]
    path, _ = memo_table(tmp_path)
    options = dict(options)
    with pytest.raises(error, match=words) as raised:
        dbfframe.read_dbf(options.pop("path", path), **options)
    assert "pybind11" not in str(raised.value) and "C++" not in str(raised.value)


def test_counts_beyond_any_table_and_a_chunk_of_none(tmp_path):
    path = numbered_table(tmp_path / "t.dbf", 20)
    assert len(dbfframe.read_dbf(path, nrows=2 ** 64)) == 20
    assert len(dbfframe.read_dbf(path, skiprows=2 ** 64)) == 0
    with dbfframe.read_dbf(path, chunksize=2 ** 64) as reader:
        assert len(reader.get_chunk(0)) == 0
        assert len(reader.get_chunk()) == 20
    with dbfframe.read_dbf(path, chunksize=5) as reader:
        assert [len(c) for c in reader] == [5, 5, 5, 5]
    pd.testing.assert_frame_equal(dbfframe.read_dbf(path, skiprows=2 ** 63, nrows=2 ** 63),
                                  dbfframe.read_dbf(path, nrows=0))
