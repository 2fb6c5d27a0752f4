// A Python binary file object as the value reader's read source.
#ifndef DBFFRAME_FILE_SOURCE_H
#define DBFFRAME_FILE_SOURCE_H

#include <pybind11/pybind11.h>

#include <cstddef>

#include "dbfread/values.h"

namespace dbfframe {

namespace py = pybind11;

// Reads a file object (sys.stdin.buffer, gzip.open(...)) through its
// readinto, or its read where it has none, with the GIL held for the call
// alone; a non-blocking one with nothing yet is waited on with select. An exception the file raises
// is kept, for the caller to raise once the reader has returned; the reader sees a failed read.
class FileSource {
 public:
  explicit FileSource(py::object file);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  dbfread::ReadSource source() { return {readFile, this}; }

  // Raises the exception that a read of the file raised, if one did.
  void raisePending();

 private:
  static int readFile(void* context, unsigned char* into, std::size_t count, std::size_t& got);
  int read(unsigned char* into, std::size_t count, std::size_t& got);
  // One call of readinto or read: false when a non-blocking file has
  // nothing yet. Raises what the file raises.
  bool readOnce(unsigned char* into, std::size_t count, std::size_t& got);

  py::object file_;
  py::object readinto_;
  py::object read_;
  PyObject* pendingType_ = nullptr;
  PyObject* pendingValue_ = nullptr;
  PyObject* pendingTrace_ = nullptr;
};

}  // namespace dbfframe

#endif
