// A Python binary file object that can seek, as a read source of positioned
// reads: the value reader reads it as a file, going straight to the records
// it wants (a file of a remote store through fsspec, a local file object).
#ifndef DBFFRAME_SEEKABLE_SOURCE_H
#define DBFFRAME_SEEKABLE_SOURCE_H

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "dbfread/values.h"
#include "python/src/pending_error.h"

namespace dbfframe {

// The table starts where the file stands when it is bound, and ends at the
// file's end. Each read takes the GIL for its calls alone (seek, then read)
// through Python's C API; an exception the file raises is kept for the
// caller to raise once the reader has returned, and the reader sees a failed
// read.
class SeekableSource {
 public:
  SeekableSource() = default;
  SeekableSource(const SeekableSource&) = delete;
  SeekableSource& operator=(const SeekableSource&) = delete;
  ~SeekableSource();  // with the GIL

  // With the GIL: 1 when `file` can seek and is bound, 0 when it cannot
  // seek (no exception set), -1 with a Python exception set.
  int bind(PyObject* file);

  dbfread::ReadSource source() { return {nullptr, this, readAtFile, size_}; }

  // What a read of the file raised, if anything.
  PendingError& pending() { return pending_; }

 private:
  static int readAtFile(void* context, std::uint64_t offset, unsigned char* into, std::size_t count,
                        std::size_t& got);
  int readAt(std::uint64_t offset, unsigned char* into, std::size_t count, std::size_t& got);

  PyObject* file_ = nullptr;
  std::uint64_t base_ = 0;  // the file's offset of the table's first byte
  std::uint64_t size_ = 0;
  PendingError pending_;
};

}  // namespace dbfframe

#endif
