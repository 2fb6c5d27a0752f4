"""Frames read at once from several threads, the GIL released while the
records are decoded."""

import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pandas as pd

import dbfframe
from conftest import field


def test_frames_read_at_once_from_threads_are_those_read_alone(write_table):
    fields = [field("N", "N", 7), field("F", "N", 9, 2), field("D", "D", 8), field("C", "C", 12),
              field("L", "L", 1)]
    paths = [write_table(fields, [[str(i * t).encode(), f"{i / 8:.2f}".encode(),
                                   b"2026%02d%02d" % (i % 12 + 1, i % 28 + 1),
                                   f"text {i} é".encode("latin-1"), b"TF"[i % 2:i % 2 + 1]]
                                  for i in range(20000)], name=f"t{t}.dbf", language_driver=0x03)
             for t in range(4)]
    alone = [dbfframe.read_dbf(p) for p in paths]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(dbfframe.read_dbf, paths * 4))
    for i, frame in enumerate(together):
        pd.testing.assert_frame_equal(frame, alone[i % len(paths)])


def test_one_reader_is_read_by_one_thread_at_a_time(write_table):
    path = write_table([field("C", "C", 200)], [[b"x" * 200]] * 20000)
    reader = dbfframe.read_dbf(path, chunksize=20000)
    errors = []
    started = threading.Barrier(2)

    def read():
        started.wait()
        try:
            reader.get_chunk()
        except ValueError as error:
            errors.append(error)

    threads = [threading.Thread(target=read) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    reader.close()
    assert len(errors) <= 1
    assert all("one thread at a time" in str(e) for e in errors)


def count_while(action):
    """How far another thread counts during `action` itself."""
    running, done, counter = threading.Event(), threading.Event(), [0]

    def count():
        running.set()
        while not done.is_set():
            counter[0] += 1

    thread = threading.Thread(target=count)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)  # the GIL passes quickly between the threads
    try:
        thread.start()
        running.wait()
        before = counter[0]
        action()
        counted = counter[0] - before
    finally:
        done.set()
        thread.join()
        sys.setswitchinterval(interval)
    return counted


def test_other_threads_run_while_the_records_are_decoded(write_table):
    # Numbers only: the decoding builds no Python object and holds no GIL.
    fields = [field(f"N{i}", "N", 10, 2) for i in range(10)]
    path = write_table(fields, [[b"%10.2f" % (i * 1.5) for i in range(10)]] * 200_000)
    reader = dbfframe.read_dbf(path, chunksize=1)  # open, nothing read yet
    start = time.perf_counter()
    decoding = count_while(lambda: reader._reader.read(None, False))
    took = time.perf_counter() - start
    reader.close()
    sleeping = count_while(lambda: time.sleep(took))
    # Held through the read, the GIL would leave the counter nothing of it;
    # released, about as much as a sleep of that time does.
    assert decoding > sleeping / 4
