// The output buffer: written out to its sink in large blocks, or grown.
#include "dbfexport/output/buffer.h"

#include <cstdlib>

#include "dbfexport/exit_status.h"

namespace dbfread::exporter {

void initBuffer(OutputBuffer& buffer, std::size_t capacity, OutputSink* sink) {
  buffer.Data = static_cast<char*>(std::malloc(capacity));
  if (buffer.Data == nullptr) {
    outOfMemory();
  }
  buffer.Size = 0;
  buffer.Capacity = capacity;
  buffer.Sink = sink;
}

void freeBuffer(OutputBuffer& buffer) {
  std::free(buffer.Data);
  // The reset leaves Data null, so freeing twice does no harm. Bytes still held are dropped, so
  // flushBuffer has to come first when they matter.
  buffer = OutputBuffer{};
}

namespace {

void writeToSink(OutputSink& sink, const char* bytes, std::size_t count) {
  if (sink.Failed || count == 0) {
    return;
  }
  int error = 0;
  platform::WriteResult result = platform::writeAll(sink.File, bytes, count, error);
  if (result == platform::WriteResult::BrokenPipe && sink.EndsQuietlyOnBrokenPipe) {
    platform::exitNow(kExitSuccess);
  }
  if (result != platform::WriteResult::Ok) {
    sink.Failed = true;
    sink.Error = error;
  }
}

}  // namespace

void flushBuffer(OutputBuffer& buffer) {
  if (buffer.Sink == nullptr || buffer.Size == 0) {
    return;
  }
  writeToSink(*buffer.Sink, buffer.Data, buffer.Size);
  // Size returns to zero even when the write failed, so a failed sink's buffer keeps being reused
  // instead of growing.
  buffer.Size = 0;
}

void appendLarge(OutputBuffer& buffer, const char* bytes, std::size_t count) {
  // Bytes that fit in what is left are cheaper copied than written apart.
  if (buffer.Sink == nullptr || count <= buffer.Capacity - buffer.Size) {
    append(buffer, bytes, count);
    return;
  }
  // What is held was appended earlier, so it has to reach the sink before these bytes or the
  // output would be out of order.
  flushBuffer(buffer);
  writeToSink(*buffer.Sink, bytes, count);
}

void makeRoom(OutputBuffer& buffer, std::size_t count) {
  if (buffer.Sink != nullptr) {
    flushBuffer(buffer);
    if (buffer.Capacity >= count) {
      return;
    }
  }
  // Starting from at least one block keeps the doubling from sticking at zero. Without a sink, a
  // Capacity of 262144 holding 200000 bytes and asked for 100000 has 62144 left, so it doubles
  // once to 524288.
  std::size_t capacity = buffer.Capacity < kOutputBlockSize ? kOutputBlockSize : buffer.Capacity;
  while (capacity - buffer.Size < count) {
    capacity *= 2;
  }
  // The block may move, so pointers taken from an earlier reserve are stale after this.
  char* grown = static_cast<char*>(std::realloc(buffer.Data, capacity));
  if (grown == nullptr) {
    outOfMemory();
  }
  buffer.Data = grown;
  buffer.Capacity = capacity;
}

void outOfMemory() {
  static const char kMessage[] = "dbfexport: out of memory\n";
  int error = 0;
  platform::writeAll(platform::standardError(), kMessage, sizeof kMessage - 1, error);
  platform::exitNow(kExitOutputFailed);
}

}  // namespace dbfread::exporter
