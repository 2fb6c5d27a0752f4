// Positioned reads of a Python file object: seek, then read, with the GIL
// taken for the calls alone.
#include "python/src/seekable_source.h"

#include <cerrno>
#include <cstring>

namespace dbfframe {

namespace {

constexpr int kWhenceEnd = 2;  // os.SEEK_END

// A call's result as an offset; false with an exception set.
bool offsetOf(PyObject* result, std::uint64_t& offset) {
  if (result == nullptr) {
    return false;
  }
  unsigned long long value = PyLong_AsUnsignedLongLong(result);
  Py_DECREF(result);
  // A failed conversion returns a value that could also be a real offset, so only the exception
  // tells them apart. A result that is negative or no int ends here, with `offset` unchanged.
  if (PyErr_Occurred()) {
    return false;
  }
  offset = value;
  return true;
}

}  // namespace

SeekableSource::~SeekableSource() { Py_XDECREF(file_); }

int SeekableSource::bind(PyObject* file) {
  PyObject* seekable = PyObject_CallMethod(file, "seekable", nullptr);
  if (seekable == nullptr) {
    // A file object without seekable() is read as a stream.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      return 0;
    }
    return -1;
  }
  int can = PyObject_IsTrue(seekable);
  Py_DECREF(seekable);
  if (can <= 0) {
    return can;
  }
  std::uint64_t end = 0;
  // The position is asked for before the seek to the end moves it. The || stops at the first
  // failure, so no further call runs with an exception set.
  if (!offsetOf(PyObject_CallMethod(file, "tell", nullptr), base_) ||
      !offsetOf(PyObject_CallMethod(file, "seek", "ii", 0, kWhenceEnd), end)) {
    return -1;
  }
  std::uint64_t back = 0;
  if (!offsetOf(PyObject_CallMethod(file, "seek", "K", static_cast<unsigned long long>(base_)),
                back)) {
    return -1;
  }
  // A table bound at 100 in a file of 1000 bytes has size 900; a position beyond the end gives 0,
  // where the unsigned subtraction would wrap.
  size_ = end > base_ ? end - base_ : 0;
  // The reference is taken only once every call has succeeded, so a failed bind leaves nothing to
  // release.
  Py_INCREF(file);
  file_ = file;
  return 1;
}

int SeekableSource::readAtFile(void* context, std::uint64_t offset, unsigned char* into,
                               std::size_t count, std::size_t& got) {
  return static_cast<SeekableSource*>(context)->readAt(offset, into, count, got);
}

int SeekableSource::readAt(std::uint64_t offset, unsigned char* into, std::size_t count,
                           std::size_t& got) {
  got = 0;
  PyGILState_STATE gil = PyGILState_Ensure();
  bool read = false;
  std::uint64_t at = 0;
  if (offsetOf(
          PyObject_CallMethod(file_, "seek", "K", static_cast<unsigned long long>(base_ + offset)),
          at)) {
    PyObject* bytes = PyObject_CallMethod(file_, "read", "n", static_cast<Py_ssize_t>(count));
    if (bytes != nullptr && PyBytes_Check(bytes) &&
        static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)) <= count) {
      // A short read is a success, and `got` tells how much arrived; a longer result than asked
      // for is refused above, since it would overrun `into`.
      got = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes));
      std::memcpy(into, PyBytes_AS_STRING(bytes), got);
      read = true;
    } else if (bytes != nullptr) {
      PyErr_SetString(PyExc_TypeError, "read() of a binary file gave no bytes, or too many");
    }
    Py_XDECREF(bytes);
  }
  if (!read) {
    // Each path that leaves `read` false has set an exception. It must be kept before the GIL is
    // released, as the reader sees nothing but EIO.
    pending_.keep();
  }
  PyGILState_Release(gil);
  return read ? 0 : EIO;
}

}  // namespace dbfframe
