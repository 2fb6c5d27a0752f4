"""dBASE tables (.DBF) read into pandas DataFrames.

read_dbf reads a table of any of the common variants, with its memo file
and code page, into a DataFrame whose dtypes come from the header alone;
read_info and check tell a table's structure and its defects; DBF reads
records as Python's dbfread does.
"""

from ._dbf import DBF, DBFField, DBFHeader
from ._errors import (CodePageWarning, DBFNotFound, DefectError, DefectWarning, MissingMemoFile,
                      NotATableError)
from ._field_parser import FieldParser, InvalidValue
from ._frame import DbfReader, read_dbf
from ._info import check, read_info
from ._reader import __version__

__all__ = ["read_dbf", "DbfReader", "read_info", "check", "DBF", "DBFField", "DBFHeader",
           "FieldParser", "InvalidValue", "DBFNotFound", "MissingMemoFile", "NotATableError",
           "DefectError", "DefectWarning", "CodePageWarning"]

# help() and reprs name the package, not the module inside it.
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
