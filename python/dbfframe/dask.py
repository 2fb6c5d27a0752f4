"""Tables read into a Dask DataFrame: a partition per range of records within
a big plain file, and small files together in one partition up to the same
size.

Records have a fixed length, so a range of records is a range of bytes that
the reader reaches without reading what lies before it. A compressed table
(.dbc) is never split: its stream cannot be entered in the middle. The
headers alone give every partition's columns and dtypes, so the frame's meta
is exact and no partition is read to find it.
"""

from __future__ import annotations

import errno
import glob
import os
import warnings
from typing import Any, Literal, Sequence

import dask.dataframe as dd
import numpy as np
import pandas as pd
from dask.base import tokenize
from dask.dataframe.utils import clear_known_categories
from dask.utils import parse_bytes

from . import _frame, _remote

# read_dbf's options that choose records: the partitions choose them here.
_RECORD_OPTIONS = ("chunksize", "nrows", "skiprows")
_DEFAULT_BLOCKSIZE = "64MiB"
_ON_ERROR = ("raise", "skip")
_SHOWN_TABLES = 10  # tables a "columns differ" error names
_SHOWN_DIFFERENCES = 5  # differences it names of each


def _table_paths(paths_or_glob, storage_options):
    """The tables: a path, a glob pattern (matches sorted) or a list of paths;
    a URL's pattern matched by its fsspec filesystem."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        pattern = os.fspath(paths_or_glob)
        if not glob.has_magic(pattern):
            return [pattern]
        if _remote.is_url(pattern):
            found = _remote.glob(pattern, storage_options)
        else:
            found = sorted(glob.glob(pattern))
        if not found:
            raise FileNotFoundError(errno.ENOENT, "no table matches", os.fsdecode(pattern))
        return found
    if not isinstance(paths_or_glob, (list, tuple)):
        raise TypeError("expected a path, a glob pattern or a list of paths, not "
                        f"{type(paths_or_glob).__name__}")
    paths = [os.fspath(p) for p in paths_or_glob]
    if not paths:
        raise ValueError("no tables given")
    return paths


class _Header:
    """What one table's header says: its columns as an empty frame, and where
    its records lie."""

    def __init__(self, path, options):
        self.path = path
        with _frame.DbfReader(path, nrows=0, **options) as reader:
            info = reader._reader.describe()
            self.meta = reader.read()
            self.fields = reader._reader.field_names()
        self.dtypes = {name: str(dtype) for name, dtype in self.meta.dtypes.items()}
        self.record_length = max(info["record_length"], 1)
        self.compressed = "compressed" in info
        counted = info["file_records"]
        self.records = counted if counted is not None else info["header_records"]
        # A compressed table's count is known at its end: its header's tells its size.
        self.size = (info["header_records"] if self.compressed else self.records) * \
            self.record_length


def _more(said, shown):
    """The first `shown` of a list of words, and how many more there are."""
    if len(said) <= shown:
        return said
    return said[:shown] + [f"{len(said) - shown} more"]


def _difference(reference, other, columns):
    """How the columns of `other` differ from those of `reference`, in words."""
    mine, theirs = reference.dtypes, other.dtypes
    wanted = columns if columns is not None else list(mine)
    said = [f"lacks {name}" for name in wanted if name not in theirs]
    said += [f"{name} is {theirs[name]}, not {mine[name]}" for name in wanted
             if name in theirs and theirs[name] != mine[name]]
    if columns is None:
        said += [f"has {name} too" for name in theirs if name not in mine]
    return ", ".join(_more(said, _SHOWN_DIFFERENCES))


def _check_columns(headers, columns):
    reference = headers[0]
    differing = []
    for header in headers[1:]:
        difference = _difference(reference, header, columns)
        if difference:
            differing.append(f"{os.fsdecode(header.path)} ({difference})")
    if differing:
        shown = _more(differing, _SHOWN_TABLES)
        if len(shown) > len(differing[:_SHOWN_TABLES]):
            shown[-1] = f"and {len(differing) - _SHOWN_TABLES} more tables"
        raise ValueError(f"the columns of {len(differing)} of {len(headers)} tables differ from "
                         f"those of {os.fsdecode(reference.path)}: {'; '.join(shown)}; "
                         "dtype= makes the dtypes agree, columns= chooses common columns")


def _headers(paths, options, on_error):
    """The headers of the tables; with on_error="skip", those that can be
    read, each of the others warned about once."""
    headers = []
    for path in paths:
        try:
            headers.append(_Header(path, options))
        except (OSError, ValueError) as error:
            if on_error == "raise" or isinstance(error, _frame.DefectError):
                raise
            warnings.warn(_skipped(path, error), SkippedTableWarning, stacklevel=3)
    if not headers:
        raise ValueError(f"none of the {len(paths)} tables can be read")
    return headers


def _stamp(path, storage_options):
    """What tells one version of a table from another: its size and time."""
    if _remote.is_url(path):
        fs, inside = _remote.filesystem(path, storage_options)
        return fs.ukey(inside)
    status = os.stat(path)
    return status.st_size, status.st_mtime_ns


def _skipped(path, error):
    """The words of a skipped table's warning: its file and why, named once."""
    shown = os.fsdecode(path)
    why = str(error)
    if why.startswith(shown + ": "):
        why = why[len(shown) + 2:]
    elif isinstance(error, OSError) and error.strerror:
        why = error.strerror
    return f"{shown}: skipped: {why}"


class SkippedTableWarning(UserWarning):
    """A table that dbfframe.dask.read_dbf(..., on_error="skip") left out."""


def _ranges(header, blocksize):
    """(first record, record count) of each partition of one table; the last
    reads to the table's end, so that together they read what one read_dbf
    of the table reads."""
    if blocksize is None or header.records == 0 or header.compressed:
        return [(0, None)]
    per_partition = max(blocksize // header.record_length, 1)
    starts = range(0, header.records, per_partition)
    return [(start, per_partition) for start in starts[:-1]] + [(starts[-1], None)]


class _ReadPartition:
    """Reads one partition: read_dbf of a range of records with the columns
    asked for. Dask's column projection (ddf[["A"]]) makes a copy that reads
    only those columns."""

    def __init__(self, meta, fields, path_column, paths, options, on_error, projection=None):
        self.meta = meta  # the frame's columns and dtypes, no rows
        self.names = list(meta.columns)
        self.fields = fields  # of those, the table's fields
        self.path_column = path_column
        self.paths = paths
        self.options = options
        self.on_error = on_error
        self.projection = projection

    @property
    def columns(self):
        return list(self.names if self.projection is None else self.projection)

    def project_columns(self, columns):
        return _ReadPartition(self.meta, self.fields, self.path_column, self.paths,
                              self.options, self.on_error, list(columns))

    def __dask_tokenize__(self):
        return (type(self).__name__, self.columns, self.path_column, self.paths,
                sorted(self.options.items(), key=repr), self.on_error)

    def __call__(self, part):
        number, path, start, count = part
        wanted = self.columns
        chosen = set(wanted)
        fields = [f for f in self.fields if f in chosen]
        try:
            with _frame.DbfReader(path, columns=fields, _range=(start, count),
                                  **self.options) as reader:
                frame = reader.read()
        except (OSError, ValueError) as error:
            # A table that changed since its header was read.
            if self.on_error == "raise" or isinstance(error, _frame.DefectError):
                raise
            warnings.warn(_skipped(path, error), SkippedTableWarning)
            return self.meta[wanted]
        if self.path_column in chosen:
            codes = np.full(len(frame), number, dtype=np.int32)
            frame[self.path_column] = pd.Categorical.from_codes(codes, categories=self.paths)
        return frame if list(frame.columns) == wanted else frame[wanted]


class _ReadGroup:
    """Reads the parts of one partition, the small tables that together fill
    a block, one after another into one frame."""

    def __init__(self, read):
        self.read = read

    @property
    def columns(self):
        return self.read.columns

    def project_columns(self, columns):
        return _ReadGroup(self.read.project_columns(columns))

    def __dask_tokenize__(self):
        return (type(self).__name__, self.read.__dask_tokenize__())

    def __call__(self, group):
        frames = [self.read(part) for part in group]
        return frames[0] if len(frames) == 1 else pd.concat(frames)


def _groups(headers, blocksize, files_per_partition):
    """The partitions, each a list of (table number, path, first record,
    record count): a table larger than a block in ranges of its own, the
    smaller ones together, `files_per_partition` of them or as many as hold
    a block's bytes of records in all."""
    groups, group, filled = [], [], 0
    for number, header in enumerate(headers):
        absolute = header.path if _remote.is_url(header.path) else os.path.abspath(header.path)
        ranges = _ranges(header, blocksize)
        size = header.size
        if len(ranges) == 1 and (blocksize is not None or files_per_partition is not None):
            fits = (len(group) < files_per_partition if files_per_partition is not None
                    else filled + size <= blocksize)
            if group and not fits:
                groups.append(group)
                group, filled = [], 0
            group.append((number, absolute, 0, None))
            filled += size
            continue
        if group:
            groups.append(group)
            group, filled = [], 0
        groups.extend([(number, absolute, start, count)] for start, count in ranges)
    if group:
        groups.append(group)
    return groups


def read_dbf(paths_or_glob: Any, *, blocksize: int | str | None = _DEFAULT_BLOCKSIZE,
             columns: Sequence[str] | None = None, include_path_column: bool | str = False,
             on_error: Literal["raise", "skip"] = "raise",
             files_per_partition: int | None = None, **options: Any) -> dd.DataFrame:
    """Read dBASE tables (.DBF), compressed ones (.dbc) among them, into a
    Dask DataFrame.

    A table that holds more than ``blocksize`` bytes of records is read in
    several partitions, each a range of records read without reading those
    before it; smaller tables share partitions, as many as hold
    ``blocksize`` bytes of records in all (or ``files_per_partition`` of
    them), since each task costs the scheduler a few milliseconds of its own:
    a glob of 2,000 small tables makes a few tasks, not 2,000. A compressed
    table is never split, whatever ``blocksize`` says: its records come from
    one stream that cannot be entered in the middle, so a partition of its
    later records would decompress all those before them again. Each
    partition is what ``dbfframe.read_dbf`` gives for its records, and
    together they are the frames of the tables one after another.

    Parameters
    ----------
    paths_or_glob : str, os.PathLike or list of them
        A table, a glob pattern ("archive/*.dbf", matched in sorted order)
        or a list of tables; each may be an fsspec URL
        ("https://host/t.dbf", "ftp://host/archive/*.dbf", with
        storage_options=), whose partitions read their ranges of records by
        positioned reads.
    blocksize : int, str or None, default "64MiB"
        The most bytes of records in one partition ("64MiB", 2**26); None
        makes one partition of each table. A compressed table is not split.
    columns : list of str, optional
        The columns to read. ``ddf[["A", "B"]]`` on the frame read without
        it reads only A and B as well.
    include_path_column : bool or str, default False
        Adds a categorical column of each record's table path, named "path"
        or as given.
    on_error : "raise" or "skip", default "raise"
        A table that cannot be read (missing, no table, its memo file
        missing) raises, or is left out with one SkippedTableWarning that
        names it and says why.
    files_per_partition : int, optional
        The small tables (those not split) a partition holds, in place of
        as many as fill ``blocksize``.
    **options
        dbfframe.read_dbf's options but those that choose records
        (chunksize, nrows, skiprows): encoding, memo (one table only),
        include_deleted, index, keep_padding, decimals, dates, strings,
        on_defect, dtype (in the meta too: {"COUNT": "float64"} makes
        tables whose widths differ agree), records. With on_defect="raise"
        the first defect of a partition reaches the caller as DefectError;
        "warn" warns where the partition is read (on a cluster, in the
        worker's log).

    Returns
    -------
    dask.dataframe.DataFrame
        Its meta (columns and dtypes) comes from the headers. With
        ``index="recno"`` and one table, its divisions are known: the record
        numbers where each partition starts, so ``ddf.loc[a:b]`` reads only
        the partitions that hold records a to b.

    Raises
    ------
    ValueError
        The tables' columns differ (the message names up to 10 tables that
        differ from the first, and how), or an option is refused.
    FileNotFoundError, PermissionError, OSError, NotATableError
        As dbfframe.read_dbf, for the first table that cannot be read.

    Notes
    -----
    Reduce on the workers: ``ddf.groupby("CITY").SALARY.mean().compute()``,
    ``ddf.COUNT.sum()``, ``ddf.to_parquet(...)`` bring back results alone.
    A whole frame brought back to the client (``ddf.compute()``) travels
    value by value from the workers, whose serialisation costs more than the
    reading: for a frame of text it never beats ``dbfframe.read_dbf`` of the
    tables in one process, with one worker or several.

    Dask 2022.12 with pandas 1.5 (Debian 12's) fails to group by a column of
    the ``boolean`` dtype, which L fields have: ``ddf.groupby("L").X.mean()``
    raises "TypeError: Need to pass bool-like values", as dask builds its
    sample of the result's index from strings. Group by the column made
    ``object`` or ``Int8`` instead::

        ddf.assign(L=ddf.L.astype("Int8")).groupby("L").X.mean()
    """
    for name in _RECORD_OPTIONS:
        if name in options:
            raise TypeError(f"dbfframe.dask.read_dbf: {name} is no option here; "
                            "the partitions choose the records")
    if isinstance(blocksize, str):
        blocksize = parse_bytes(blocksize)
    if blocksize is not None and (isinstance(blocksize, bool) or
                                  not isinstance(blocksize, (int, np.integer)) or blocksize < 1):
        raise ValueError(f"blocksize={blocksize!r}: expected a size in bytes of 1 or more")
    if files_per_partition is not None and (
            isinstance(files_per_partition, bool) or
            not isinstance(files_per_partition, (int, np.integer)) or files_per_partition < 1):
        raise ValueError(f"files_per_partition={files_per_partition!r}: expected a count of 1 "
                         "or more")
    if on_error not in _ON_ERROR:
        raise ValueError(f"on_error={on_error!r}: expected 'raise' or 'skip'")
    paths = _table_paths(paths_or_glob, options.get("storage_options"))
    if options.get("memo") not in (None, False) and len(paths) > 1:
        raise ValueError("memo names the memo file of one table, not of several")
    if columns is not None:
        if isinstance(columns, (str, bytes)):
            raise TypeError("columns must be a list of column names, not a single name")
        columns = list(columns)

    headers = _headers(paths, options, on_error)
    paths = [h.path for h in headers]
    _check_columns(headers, columns)
    meta = headers[0].meta
    if columns is not None:
        missing = [c for c in columns if c not in meta.columns]
        if missing:
            raise ValueError(f"{os.fsdecode(paths[0])}: no such columns: {', '.join(missing)}")
        kept = [c for c in meta.columns if c not in headers[0].fields]  # _deleted
        meta = meta[kept + [c for c in columns if c not in kept]]
    meta = clear_known_categories(meta)

    path_column = None
    shown = [os.fsdecode(p) for p in paths]
    if include_path_column:
        path_column = "path" if include_path_column is True else include_path_column
        if path_column in meta.columns:
            raise ValueError(f"include_path_column: the tables have a column {path_column}")
        meta = meta.assign(**{path_column: pd.Categorical([], categories=shown)})

    fields = [c for c in meta.columns if c in headers[0].fields]
    parts, divisions = _groups(headers, blocksize, files_per_partition), None
    if options.get("index") == "recno" and len(headers) == 1 and headers[0].records > 0:
        divisions = [group[0][2] + 1 for group in parts] + [headers[0].records]

    reader = _ReadGroup(_ReadPartition(meta, fields, path_column, shown, options, on_error))
    # A table changed since is a new frame to dask, not the same one again.
    stamps = [_stamp(h.path, options.get("storage_options")) for h in headers]
    token = tokenize(reader, parts, stamps, divisions)
    return dd.from_map(reader, parts, meta=meta, divisions=divisions, label="read-dbf",
                       token=token, enforce_metadata=False)
