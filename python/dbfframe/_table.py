"""One table's C++ reader: a capsule that the extension's functions take,
with those functions as its methods."""

from . import _reader


def _function_of(name):
    function = getattr(_reader, name)

    def call(self, *arguments, **keywords):
        return function(self._capsule, *arguments, **keywords)

    call.__name__ = name
    return call


class Table:
    """One table's C++ reader, a capsule that the module's functions take,
    with those functions as its methods."""

    __slots__ = ("_capsule",)

    def __init__(self, *arguments):
        self._capsule = _reader.new_reader(*arguments)


for _name in ("open", "choose", "columns", "field_names", "skip", "skip_rows", "read", "commit",
              "records", "count_records", "at_end", "position", "take_defects", "scan",
              "scan_rows", "describe", "notice", "cpg_name", "close"):
    setattr(Table, _name, _function_of(_name))
del _name
