// Python exceptions from the value reader's statuses.
#include "python/src/errors.h"

#include <cerrno>
#include <cstring>

namespace dbfframe {

namespace {

// Turns a dbfread::Error into a Python exception chosen by its status. defineErrors fills the
// shared notATableError when the module is imported, and raiseFailure depends on that for a
// NotATable status. Each branch of raiseFailure sets Python's error indicator first, and the
// closing throw of error_already_set carries it to pybind11.
PyObject* notATableError = nullptr;

// The library's message, which is the system's and may not be UTF-8.
py::str messageOf(const dbfread::Error& error) {
  PyObject* text = PyUnicode_DecodeUTF8(
      error.Message, static_cast<Py_ssize_t>(std::strlen(error.Message)), "replace");
  if (text == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(text);
}

}  // namespace

void defineErrors(py::module_& module) {
  notATableError = PyErr_NewExceptionWithDoc("dbfframe.NotATableError",
                                             "The file's bytes cannot be a dBASE table.",
                                             PyExc_ValueError, nullptr);
  if (notATableError == nullptr) {
    throw py::error_already_set();
  }
  // add_object takes a reference of its own, so the one from creation stays with notATableError.
  module.add_object("NotATableError", py::handle(notATableError));
}

void raiseFailure(const dbfread::Error& error, const py::object& path, const py::object& memo) {
  if (error.Code == dbfread::Status::SystemError && error.InMemoFile && !memo.is_none()) {
    // The system's words for the error, as Python's own OSError has them.
    errno = error.SystemError;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, memo.ptr());
    throw py::error_already_set();
  }
  py::str shown = py::str(path);
  switch (error.Code) {
    case dbfread::Status::NotATable: {
      py::str message = py::str("{}: not a dBASE table: {}").format(shown, messageOf(error));
      PyErr_SetObject(notATableError, message.ptr());
      break;
    }
    case dbfread::Status::BadOption: {
      py::str message = py::str("{}: {}").format(shown, messageOf(error));
      PyErr_SetObject(PyExc_LookupError, message.ptr());
      break;
    }
    default: {
      // OSError picks its subclass from the number: FileNotFoundError, ...
      py::tuple arguments = py::make_tuple(error.SystemError, messageOf(error), path);
      PyErr_SetObject(PyExc_OSError, arguments.ptr());
      break;
    }
  }
  throw py::error_already_set();
}

}  // namespace dbfframe
