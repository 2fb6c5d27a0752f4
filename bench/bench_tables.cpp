// Generated tables for the benchmarks and the system-call probe.
#include "bench/bench_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Builds a table in memory and writes it with raw POSIX calls: first the header with one 32-byte
// descriptor per field, then the records in blocks of about 1 MiB, and last a resize to the full
// length. Cell values are computed from the record number, so no input data is needed. The two put
// helpers store integers low byte first at an offset the caller has already made room for.
constexpr int kFieldWidth = 8;
constexpr std::int64_t kWrittenRecordsWhenSparse = 1000;

void put16(std::vector<unsigned char>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<unsigned char>(value & 0xFF);
  bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& bytes, std::size_t at, std::int64_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

void writeBenchTable(const std::string& path, int fields, std::int64_t records, bool sparse) {
  // Both lengths carry one extra byte: the closing 0x0D here, the leading deletion flag in the
  // record. Four fields give 161 and 33.
  int headerLength = 32 + 32 * fields + 1;
  int recordLength = 1 + kFieldWidth * fields;
  std::vector<unsigned char> header(static_cast<std::size_t>(headerLength), 0);
  header[0] = 0x03;
  header[1] = 124;
  header[2] = 12;
  header[3] = 22;
  put32(header, 4, records);
  put16(header, 8, headerLength);
  put16(header, 10, recordLength);
  for (int f = 0; f < fields; ++f) {
    std::size_t at = 32 + 32 * static_cast<std::size_t>(f);
    header[at] = 'F';
    // to_chars writes no terminator; the zero-filled header ends the name.
    std::to_chars(reinterpret_cast<char*>(&header[at + 1]),
                  reinterpret_cast<char*>(&header[at + 10]), f + 1);
    header[at + 11] = 'N';
    header[at + 16] = kFieldWidth;
    header[at + 17] = f + 1 < fields ? 3 : 0;
  }
  header.back() = 0x0D;

  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  std::vector<unsigned char> record(static_cast<std::size_t>(recordLength));
  std::vector<unsigned char> block;
  std::int64_t written =
      sparse && records > kWrittenRecordsWhenSparse ? kWrittenRecordsWhenSparse : records;
  for (std::int64_t r = 0; r < written; ++r) {
    record[0] = ' ';
    for (int f = 0; f < fields; ++f) {
      char text[32];
      if (f + 1 < fields) {
        std::snprintf(text, sizeof text, "%8.3f", static_cast<double>(r % 100000) / 7.0);
      } else {
        std::snprintf(text, sizeof text, "%8d", static_cast<int>(r % 30000) - 15000);
      }
      std::copy(text, text + kFieldWidth, record.begin() + 1 + kFieldWidth * f);
    }
    block.insert(block.end(), record.begin(), record.end());
    // The last record forces out whatever is left, however small the block.
    if (block.size() > (1 << 20) || r + 1 == written) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        throw std::runtime_error("cannot write " + path);
      }
      block.clear();
    }
  }
  // When sparse, this adds the unwritten records as zero bytes; otherwise the file already has
  // this length.
  if (ftruncate(fd, headerLength + records * recordLength) != 0 || close(fd) != 0) {
    throw std::runtime_error("cannot size " + path);
  }
}
