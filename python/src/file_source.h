// A Python binary file object as the value reader's read source.
#ifndef DBFFRAME_FILE_SOURCE_H
#define DBFFRAME_FILE_SOURCE_H

#include <Python.h>

#include <cstddef>

#include "dbfread/values.h"
#include "python/src/pending_error.h"

namespace dbfframe {

// Reads a file object (sys.stdin.buffer, gzip.open(...)) through its
// readinto, or its read where it has none, with the GIL held for the call
// alone; a non-blocking one with nothing yet is waited on with select.
//
// readinto fills a bytearray of the module's, whose bytes are then copied
// to the reader: memory that Python owns, so that a file that keeps a view
// of it holds nothing the reader frees or decodes. An exception the file
// raises is kept, for the caller to raise once the reader has returned; the
// reader sees a failed read. Written against Python's C API alone: a daemon
// thread that Python ends at exit inside a call unwinds through here, and
// nothing here holds a reference or catches it.
class FileSource {
 public:
  // With the GIL; false, with a Python exception set, when `file` has
  // neither readinto nor read.
  bool bind(PyObject* file);
  ~FileSource();  // with the GIL
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  dbfread::ReadSource source() { return {readFile, this}; }

  // What a read of the file raised, if anything.
  PendingError& pending() { return pending_; }

 private:
  static int readFile(void* context, unsigned char* into, std::size_t count, std::size_t& got);
  int read(unsigned char* into, std::size_t count, std::size_t& got);
  // One call of readinto or read, with the GIL: 1 read, 0 nothing yet from
  // a non-blocking file, -1 with a Python exception set.
  int readOnce(unsigned char* into, std::size_t count, std::size_t& got);
  int readIntoBuffer(unsigned char* into, std::size_t count, std::size_t& got);
  int readBytes(unsigned char* into, std::size_t count, std::size_t& got);
  // Waits with select.select until the file can be read; false with an
  // exception set.
  bool waitReadable();

  PyObject* file_ = nullptr;
  PyObject* readinto_ = nullptr;
  PyObject* read_ = nullptr;
  PyObject* buffer_ = nullptr;  // the bytearray readinto fills, while no one else holds it
  PendingError pending_;
};

}  // namespace dbfframe

#endif
