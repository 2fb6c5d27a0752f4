// Reading a Python file object from the value reader, which calls without
// the GIL and must never see an exception.
#include "python/src/file_source.h"

#include <cerrno>
#include <cstring>

namespace dbfframe {

// Serves the value reader's read calls from a Python file object, preferring readinto because it
// fills the reader's buffer without an extra copy. readFile recovers the object from the context
// pointer and read takes the GIL, since the reader calls without it. A Python exception cannot
// cross the reader, so read stores it and returns EIO; the owner calls raisePending with the GIL
// held once the reader has returned.
FileSource::FileSource(py::object file) : file_(std::move(file)) {
  if (py::hasattr(file_, "readinto")) {
    readinto_ = file_.attr("readinto");
  } else {
    read_ = file_.attr("read");
  }
}

FileSource::~FileSource() {
  Py_XDECREF(pendingType_);
  Py_XDECREF(pendingValue_);
  Py_XDECREF(pendingTrace_);
}

void FileSource::raisePending() {
  if (pendingType_ != nullptr) {
    // PyErr_Restore takes over the three references, so the pointers are cleared for the
    // destructor not to drop them again.
    PyErr_Restore(pendingType_, pendingValue_, pendingTrace_);
    pendingType_ = pendingValue_ = pendingTrace_ = nullptr;
    throw py::error_already_set();
  }
}

int FileSource::readFile(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
  return static_cast<FileSource*>(context)->read(into, count, got);
}

bool FileSource::readOnce(unsigned char* into, std::size_t count, std::size_t& got) {
  if (readinto_) {
    py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromMemory(
        reinterpret_cast<char*>(into), static_cast<Py_ssize_t>(count), PyBUF_WRITE));
    if (!view) {
      throw py::error_already_set();
    }
    py::object result = readinto_(view);
    // The memory is the caller's, so a view that the file object kept must stop working here.
    view.attr("release")();
    if (result.is_none()) {
      return false;
    }
    got = result.cast<std::size_t>();
    if (got > count) {
      throw py::value_error("readinto() gave more bytes than were asked for");
    }
    return true;
  }
  py::object result = read_(count);
  if (result.is_none()) {
    return false;
  }
  py::bytes bytes = result.cast<py::bytes>();
  char* data = nullptr;
  Py_ssize_t length = 0;
  PyBytes_AsStringAndSize(bytes.ptr(), &data, &length);
  if (static_cast<std::size_t>(length) > count) {
    throw py::value_error("read() gave more bytes than were asked for");
  }
  got = static_cast<std::size_t>(length);
  std::memcpy(into, data, got);
  return true;
}

int FileSource::read(unsigned char* into, std::size_t count, std::size_t& got) {
  got = 0;
  py::gil_scoped_acquire acquire;
  try {
    // A non-blocking file with nothing to give yet is waited on, as a
    // blocking one would wait.
    while (!readOnce(into, count, got)) {
      py::list files;
      files.append(file_);
      py::module_::import("select").attr("select")(files, py::list(), py::list());
    }
    return 0;
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "a read of the file failed");
  }
  // readOnce may have set got before it threw, and a failed read must report no bytes.
  got = 0;
  // The first exception is the one kept; a later one is dropped.
  if (pendingType_ == nullptr) {
    PyErr_Fetch(&pendingType_, &pendingValue_, &pendingTrace_);
  } else {
    PyErr_Clear();
  }
  return EIO;
}

}  // namespace dbfframe
