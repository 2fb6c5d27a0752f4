"""The exceptions and warnings of dbfframe."""

from ._reader import NotATableError


class DefectError(ValueError):
    """A defect in a table read with on_defect="raise".

    Its attributes name the defect: kind ("bad_date", ...), record (from 1;
    0 for the header), column (None for the table's structure), offset, file
    (the table or its memo file) and data, the bytes involved.
    """

    def __init__(self, message, *, kind, record, column, offset, file, data):
        super().__init__(message)
        self.kind = kind
        self.record = record
        self.column = column
        self.offset = offset
        self.file = file
        self.data = data

    def __reduce__(self):
        # Whole across processes (a Dask worker's error reaches its client).
        return (_defect_error, (self.args, self.__dict__))


def _defect_error(args, attributes):
    error = DefectError.__new__(DefectError)
    error.args = args
    error.__dict__.update(attributes)
    return error


class DefectWarning(UserWarning):
    """Defects in a table read with on_defect="warn"; reading went on."""


class CodePageWarning(UnicodeWarning):
    """The text of a table read suggests that its code page is wrong: the
    message names the encoding= to try."""


class MissingMemoFile(FileNotFoundError):
    """The table has memo fields and no memo file was found: read_dbf and DBF
    raise it unless told to read without the memos (memo=False,
    ignore_missing_memofile=True). ``filename`` is the memo file looked for."""

    def __init__(self, message, filename=None):
        super().__init__(message)
        self.filename = filename

    def __str__(self):
        return str(self.args[0]) if self.args else ""

    def __reduce__(self):
        return (type(self), (str(self), self.filename))


class DBFNotFound(FileNotFoundError):
    """DBF: no table of the name (in any case, with ignorecase)."""


__all__ = ["DBFNotFound", "NotATableError", "DefectError", "DefectWarning", "CodePageWarning",
           "MissingMemoFile"]
