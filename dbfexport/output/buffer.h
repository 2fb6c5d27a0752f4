// The buffer that every format writes into: large, written out in large
// blocks to a file, or kept whole in memory for a chunk of records formatted
// by another thread.
#ifndef DBFEXPORT_OUTPUT_BUFFER_H
#define DBFEXPORT_OUTPUT_BUFFER_H

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/output.h"

namespace dbfread::exporter {

inline constexpr std::size_t kOutputBlockSize = 256u << 10;  // bytes per write to the file

// Where a buffer's bytes go; the first failure is kept and later bytes are
// dropped.
struct OutputSink {
  platform::FileHandle File = platform::kNoFile;
  bool EndsQuietlyOnBrokenPipe = false;  // standard output: a closed pipe ends the run
  bool Failed = false;
  int Error = 0;
};

struct OutputBuffer {
  char* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Capacity = 0;
  OutputSink* Sink = nullptr;  // nullptr: the bytes stay in memory
};

// A buffer of `capacity` bytes writing to `sink` (nullptr: growing in memory).
void initBuffer(OutputBuffer& buffer, std::size_t capacity, OutputSink* sink);
void freeBuffer(OutputBuffer& buffer);

// Writes out what is held (to the sink; nothing without one).
void flushBuffer(OutputBuffer& buffer);

// Makes room for `count` bytes at Data + Size, writing out or growing.
void makeRoom(OutputBuffer& buffer, std::size_t count);

// Room for `count` more bytes, returned as where to put them; the caller adds
// what it wrote to Size.
inline char* reserve(OutputBuffer& buffer, std::size_t count) {
  if (buffer.Capacity - buffer.Size < count) {
    makeRoom(buffer, count);
  }
  return buffer.Data + buffer.Size;
}

inline constexpr std::size_t kShortCopy = 16;  // bytes copied inline rather than by a call

inline void append(OutputBuffer& buffer, const char* bytes, std::size_t count) {
  char* p = reserve(buffer, count);
  if (count <= kShortCopy) {
    for (std::size_t i = 0; i < count; ++i) {
      p[i] = bytes[i];
    }
  } else {
    std::memcpy(p, bytes, count);
  }
  buffer.Size += count;
}

// The same for a large run of bytes made elsewhere (a chunk formatted by
// another thread): a buffer with a sink writes what it holds and then the
// bytes themselves, without copying them.
void appendLarge(OutputBuffer& buffer, const char* bytes, std::size_t count);

inline void append(OutputBuffer& buffer, std::string_view text) {
  append(buffer, text.data(), text.size());
}

inline void appendChar(OutputBuffer& buffer, char c) {
  *reserve(buffer, 1) = c;
  buffer.Size += 1;
}

// Ends the run when memory runs out: nothing sensible is left to do.
[[noreturn]] void outOfMemory();

}  // namespace dbfread::exporter

#endif
