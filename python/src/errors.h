// The library's refusals as Python's exceptions, with the file's name.
#ifndef DBFFRAME_ERRORS_H
#define DBFFRAME_ERRORS_H

#include <pybind11/pybind11.h>

#include "dbfread/values.h"

namespace dbfframe {

namespace py = pybind11;

// Defines NotATableError (a ValueError) in the module.
void defineErrors(py::module_& module);

// Raises the exception of a failed open or read of `path`: OSError with the
// system's error number (FileNotFoundError, PermissionError, ...), or
// NotATableError, or LookupError for an encoding the reader does not know.
// A failure of the memo file (Error::InMemoFile) is an OSError of `memo`,
// its name, when that is not None.
[[noreturn]] void raiseFailure(const dbfread::Error& error, const py::object& path,
                               const py::object& memo);

}  // namespace dbfframe

#endif
