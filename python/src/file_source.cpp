// Reading a Python file object from the value reader, which calls without
// the GIL and must never see an exception.
#include "python/src/file_source.h"

#include <cerrno>
#include <cstring>

namespace dbfframe {

bool FileSource::bind(PyObject* file) {
  Py_INCREF(file);
  file_ = file;
  if (PyObject_HasAttrString(file, "readinto")) {
    readinto_ = PyObject_GetAttrString(file, "readinto");
    return readinto_ != nullptr;
  }
  read_ = PyObject_GetAttrString(file, "read");
  return read_ != nullptr;
}

FileSource::~FileSource() {
  Py_XDECREF(buffer_);
  Py_XDECREF(read_);
  Py_XDECREF(readinto_);
  Py_XDECREF(file_);
}

int FileSource::readFile(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
  return static_cast<FileSource*>(context)->read(into, count, got);
}

int FileSource::read(unsigned char* into, std::size_t count, std::size_t& got) {
  got = 0;
  PyGILState_STATE state = PyGILState_Ensure();
  int outcome = pending_.held() ? -1 : 0;
  // A non-blocking file with nothing to give yet is waited on, as a
  // blocking one would wait.
  while (outcome == 0) {
    outcome = readOnce(into, count, got);
    if (outcome == 0 && !waitReadable()) {
      outcome = -1;
    }
  }
  if (outcome < 0) {
    got = 0;
    if (PyErr_Occurred() != nullptr) {
      pending_.keep();
    }
  }
  PyGILState_Release(state);
  return outcome < 0 ? EIO : 0;
}

int FileSource::readOnce(unsigned char* into, std::size_t count, std::size_t& got) {
  return readinto_ != nullptr ? readIntoBuffer(into, count, got) : readBytes(into, count, got);
}

int FileSource::readIntoBuffer(unsigned char* into, std::size_t count, std::size_t& got) {
  // A bytearray that a view the file kept (view[:]) still holds is the
  // file's now; the next read gets a new one.
  if (buffer_ != nullptr &&
      (Py_REFCNT(buffer_) != 1 || reinterpret_cast<PyByteArrayObject*>(buffer_)->ob_exports != 0 ||
       static_cast<std::size_t>(PyByteArray_GET_SIZE(buffer_)) < count)) {
    Py_CLEAR(buffer_);
  }
  if (buffer_ == nullptr) {
    buffer_ = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count));
    if (buffer_ == nullptr) {
      return -1;
    }
  }
  PyObject* whole = PyMemoryView_FromObject(buffer_);
  if (whole == nullptr) {
    return -1;
  }
  PyObject* view = PySequence_GetSlice(whole, 0, static_cast<Py_ssize_t>(count));
  Py_DECREF(whole);
  if (view == nullptr) {
    return -1;
  }
  PyObject* result = PyObject_CallOneArg(readinto_, view);
  Py_DECREF(view);
  if (result == nullptr) {
    return -1;
  }
  if (result == Py_None) {
    Py_DECREF(result);
    return 0;
  }
  // As Python's own buffered reader takes a raw file's answer.
  Py_ssize_t length = PyNumber_AsSsize_t(result, PyExc_OverflowError);
  Py_DECREF(result);
  if (length == -1 && PyErr_Occurred() != nullptr) {
    return -1;
  }
  if (length < 0 || static_cast<std::size_t>(length) > count) {
    PyErr_Format(PyExc_OSError,
                 "readinto() returned invalid length %zd (should have been between 0 and %zu)",
                 length, count);
    return -1;
  }
  got = static_cast<std::size_t>(length);
  std::memcpy(into, PyByteArray_AS_STRING(buffer_), got);
  return 1;
}

int FileSource::readBytes(unsigned char* into, std::size_t count, std::size_t& got) {
  PyObject* result = PyObject_CallFunction(read_, "n", static_cast<Py_ssize_t>(count));
  if (result == nullptr) {
    return -1;
  }
  if (result == Py_None) {
    Py_DECREF(result);
    return 0;
  }
  // bytes, or any object of bytes (bytearray, memoryview): copied at once.
  Py_buffer bytes;
  if (PyObject_GetBuffer(result, &bytes, PyBUF_SIMPLE) != 0) {
    PyErr_Format(PyExc_TypeError, "read() should have returned a bytes object, not '%.200s'",
                 Py_TYPE(result)->tp_name);
    Py_DECREF(result);
    return -1;
  }
  int outcome = 1;
  if (bytes.len < 0 || static_cast<std::size_t>(bytes.len) > count) {
    PyErr_Format(PyExc_OSError, "read() returned too much data: %zu bytes requested, %zd returned",
                 count, bytes.len);
    outcome = -1;
  } else {
    got = static_cast<std::size_t>(bytes.len);
    std::memcpy(into, bytes.buf, got);
  }
  PyBuffer_Release(&bytes);
  Py_DECREF(result);
  return outcome;
}

bool FileSource::waitReadable() {
  PyObject* select = PyImport_ImportModule("select");
  if (select == nullptr) {
    return false;
  }
  PyObject* result = PyObject_CallMethod(select, "select", "[O][][]", file_);
  Py_DECREF(select);
  Py_XDECREF(result);
  return result != nullptr;
}

}  // namespace dbfframe
