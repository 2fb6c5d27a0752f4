"""Tables where they live: a path that is an fsspec URL (file://, memory://,
http(s)://, ftp://, ...) opened through fsspec, the memo file and the .cpg
found beside the table, and which file objects are read by positioned
reads."""

import io
import os
import re
import shutil
import stat
import tempfile

_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://")
_MEMO_SUFFIXES = (".dbt", ".fpt")
_PACKED_SUFFIXES = (".gz", ".bz2", ".xz", ".lzma", ".zst")
_CPG_BYTES = 64  # a code page's name and its line end


def is_url(path):
    return isinstance(path, str) and _URL.match(path) is not None


def _fsspec():
    try:
        import fsspec
    except ImportError:
        raise ImportError("a table at a URL is read through fsspec (python3-fsspec, or pip "
                          "install fsspec), which is not installed") from None
    return fsspec


def filesystem(url, storage_options):
    """(filesystem, its path) of a URL."""
    return _fsspec().core.url_to_fs(url, **(storage_options or {}))


def glob(pattern, storage_options):
    """The URLs that a URL's glob pattern matches, in sorted order."""
    fs, path = filesystem(pattern, storage_options)
    found = fs.glob(path)
    if path and pattern.endswith(path):
        # The pattern's own host and port (ftp://host:port/...), which the
        # filesystem's paths leave out.
        prefix = pattern[:len(pattern) - len(path)]
        return sorted(p if is_url(p) else prefix + p for p in found)
    return sorted(fs.unstrip_protocol(p) for p in found)


def local_path(url, storage_options):
    """The local path of a file:// URL (or one whose filesystem is local),
    which the reader opens itself; None for other URLs."""
    fs, path = filesystem(url, storage_options)
    from fsspec.implementations.local import LocalFileSystem
    return path if isinstance(fs, LocalFileSystem) else None


def positioned(file):
    """Whether a file object is read by positioned reads: one that seeks
    cheaply (a regular file, an in-memory one, a file of an fsspec
    filesystem); a compressed file, a pipe or a socket is read as a stream."""
    if isinstance(file, io.BytesIO):
        return True
    try:
        from fsspec.spec import AbstractBufferedFile
        if isinstance(file, AbstractBufferedFile):
            return True
    except ImportError:
        pass
    if isinstance(file, (io.BufferedReader, io.BufferedRandom, io.FileIO)):
        try:
            return stat.S_ISREG(os.fstat(file.fileno()).st_mode)
        except (OSError, ValueError, io.UnsupportedOperation):
            return False
    return False


def _beside(fs, path, suffix):
    """The file beside `path` with its stem and `suffix` in either case, or
    None."""
    stem = os.path.splitext(path)[0]
    for candidate in (stem + suffix, stem + suffix.upper()):
        try:
            if fs.isfile(candidate):
                return candidate
        except (OSError, ValueError):
            continue
    return None


class MemoCopy:
    """A memo file given as a binary file object, as a path the reader opens:
    the file's own where it is a regular file, else a temporary copy of its
    bytes from where it stands, removed by drop() once the reader has it
    open."""

    def __init__(self, file):
        if isinstance(file, io.TextIOBase) or not hasattr(file, "read"):
            raise TypeError("memo must be a path or a binary file object, not "
                            f"{type(file).__name__}")
        self._folder = None
        descriptor = None
        regular = False
        # A file of the system's own, not a decompressing one over it (whose
        # fileno is the compressed file's).
        if isinstance(file, (io.BufferedReader, io.BufferedRandom, io.FileIO)):
            try:
                descriptor = file.fileno()
                regular = stat.S_ISREG(os.fstat(descriptor).st_mode)
            except (OSError, ValueError, io.UnsupportedOperation):
                regular = False
        if regular and file.tell() == 0 and os.path.exists(f"/proc/self/fd/{descriptor}"):
            self.path = os.readlink(f"/proc/self/fd/{descriptor}")
            if os.path.exists(self.path):
                return
        # The reader tells a FoxPro memo file by its suffix: the name's is kept.
        name = getattr(file, "name", None)
        stem, suffix = os.path.splitext(name) if isinstance(name, str) else ("", "")
        while suffix.lower() in _PACKED_SUFFIXES:  # notes.fpt.gz
            stem, suffix = os.path.splitext(stem)
        if suffix.lower() not in _MEMO_SUFFIXES:
            suffix = ".dbt"
        self._folder = tempfile.mkdtemp(prefix="dbfframe-")
        self.path = os.path.join(self._folder, "memo" + suffix)
        with open(self.path, "wb") as copy:
            shutil.copyfileobj(file, copy, 1 << 20)

    def drop(self):
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None


class RemoteTable:
    """A table at a URL: its file open for positioned reads, and what lies
    beside it, the memo file fetched into a local temporary file (which the
    reader opens and this object removes) and the .cpg's code page name."""

    def __init__(self, url, storage_options):
        self.url = url
        self.fs, self.path = filesystem(url, storage_options)
        self.file = self.fs.open(self.path, "rb")
        self._folder = None

    def memo(self):
        """(the local copy of the memo file beside the table, its URL), or
        None."""
        for suffix in _MEMO_SUFFIXES:
            found = _beside(self.fs, self.path, suffix)
            if found is not None:
                self._folder = tempfile.mkdtemp(prefix="dbfframe-")
                local = os.path.join(self._folder, "memo" + suffix)
                with self.fs.open(found, "rb") as source, open(local, "wb") as target:
                    shutil.copyfileobj(source, target, 1 << 20)
                return local, self.fs.unstrip_protocol(found)
        return None

    def cpg_name(self):
        """The code page name of the .cpg beside the table, or None."""
        found = _beside(self.fs, self.path, ".cpg")
        if found is None:
            return None
        with self.fs.open(found, "rb") as cpg:
            words = cpg.read(_CPG_BYTES).decode("latin-1").lstrip("\ufeff\xef\xbb\xbf").split()
        return words[0] if words else None

    def drop_memo(self):
        """Removes the memo file's local copy (the reader keeps it open)."""
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def restart(self):
        self.file.seek(0)

    def close(self):
        self.drop_memo()
        self.file.close()
