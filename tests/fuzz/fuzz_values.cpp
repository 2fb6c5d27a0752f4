// Fuzz target: the value reader on fuzzed table and memo bytes. The input is
// a 2-byte little-endian length, that many table bytes, and the memo file's
// bytes after them; both are written beside each other in a scratch folder,
// and every record, value and memo piece is read; then the records from one
// the input chooses, and the table bytes again from a source of the caller's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dbfread/values.h"

using namespace dbfread;

namespace {

std::string scratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz-values-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  return pattern;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, file) != size) {
    std::abort();
  }
  std::fclose(file);
}

void readMemo(const Table& table, Decoder& decoder, const Value& value, const Record& record,
              int field) {
  MemoCursor cursor = beginMemo(value, record, field);
  std::string_view piece;
  Error error{};
  // A memo never gives more pieces than its bytes (each piece has one at least).
  for (int pieces = 0; readMemoPiece(table, decoder, cursor, piece, error) == Status::Ok;
       ++pieces) {
    if (pieces > (1 << 20)) {
      std::abort();
    }
  }
}

Value recordValues[kMaxValueFields];

// Each value alone, fields out of range included, then all at once.
void readEveryValue(const Table& table, Decoder& decoder, const Record& record) {
  for (int field = -1; field <= fieldCount(table); ++field) {
    Value value;
    Error error{};
    if (readValue(table, decoder, record, field, value, error) == Status::Ok &&
        value.Type == ValueType::Memo) {
      readMemo(table, decoder, value, record, field);
    }
  }
  Error error{};
  readValues(table, decoder, record, recordValues, error);
}

// Table bytes handed out in pieces of `Piece` bytes, as a caller's source.
struct MemorySource {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Piece;
  std::size_t At = 0;

  static int read(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
    auto& self = *static_cast<MemorySource*>(context);
    got = std::min({count, self.Piece, self.Size - self.At});
    std::memcpy(into, self.Data + self.At, got);
    self.At += got;
    return 0;
  }
};

// From record `target` on, the records come in order to the last of the
// `records` that a whole reading gave.
void readFrom(Table& table, std::uint64_t target, std::uint64_t records) {
  Error error{};
  if (seekRecord(table, target, error) != Status::Ok) {
    return;
  }
  Record record;
  std::uint64_t expected = target;
  while (nextRecord(table, record, error) == Status::Ok) {
    if (record.Number != expected++) {
      std::abort();
    }
  }
  if (target <= records && expected != records + 1) {
    std::abort();
  }
}

void ignoreDefect(void*, const Defect& defect) {
  if (defect.ByteCount > 64 || (defect.ByteCount > 0 && defect.Bytes == nullptr)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = scratchFolder();
  static const std::string tablePath = folder + "/t.dbf";
  static std::unique_ptr<Table> table(new Table());
  static std::unique_ptr<Decoder> decoder(new Decoder());
  if (size < 2) {
    return 0;
  }
  std::size_t tableSize = static_cast<std::size_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (tableSize > size) {
    tableSize = size;
  }
  writeFile(tablePath, data, tableSize);
  // The same memo bytes under both names: the table's variant picks one.
  writeFile(folder + "/t.dbt", data + tableSize, size - tableSize);
  writeFile(folder + "/t.fpt", data + tableSize, size - tableSize);

  OpenOptions options;
  options.OnDefect = ignoreDefect;
  options.KeepPadding = (size & 1) != 0;
  Error error{};
  if (openTable(*table, tablePath.c_str(), options, error) != Status::Ok) {
    return 0;
  }
  resetDecoder(*decoder, ignoreDefect, nullptr);
  const TableDescription& description = describeTable(*table);
  std::uint64_t records = 0;
  // Blocks of seven, in the table's buffer or in the caller's.
  static unsigned char room[7 * kMaxRecordLength];
  bool into = (size & 4) != 0;
  if ((size & 2) != 0) {
    RecordBlock block;
    while ((into ? nextRecordsInto(*table, room, 7, block, error)
                 : nextRecords(*table, 7, block, error)) == Status::Ok) {
      for (std::size_t index = 0; index < block.Count; ++index) {
        readEveryValue(*table, *decoder, blockRecord(*table, block, index));
      }
      records += block.Count;
    }
  } else {
    Record record;
    while (nextRecord(*table, record, error) == Status::Ok) {
      readEveryValue(*table, *decoder, record);
      ++records;
    }
  }
  if (records > description.HeaderRecordCount ||
      static_cast<std::int64_t>(records) > description.FileRecordCount) {
    std::abort();  // never more records than counted and held
  }
  bool storedStride = description.RecordLength == description.StoredRecordLength;
  // Back to a record that the input chooses, and on from it.
  readFrom(*table, size % (records + 2) + 1, records);
  closeTable(*table);

  // The same bytes from a source of the caller's, in pieces of a size the
  // input chooses, read as a stream: after a seek forward the records go on
  // in order to the last that a whole reading of the stream gave. A stream
  // has no size to confirm a stride other than the stored record length, so
  // its records may differ from the file's.
  std::size_t piece = 1 + size % 4096;
  MemorySource whole{data, tableSize, piece};
  if (openTableFrom(*table, ReadSource{&MemorySource::read, &whole}, options, error) !=
      Status::Ok) {
    return 0;
  }
  std::uint64_t streamed = 0;
  Record record;
  RecordBlock block;
  while ((into ? nextRecordsInto(*table, room, 7, block, error) == Status::Ok
               : nextRecord(*table, record, error) == Status::Ok)) {
    streamed += into ? block.Count : 1;
  }
  closeTable(*table);
  if (storedStride && streamed != records) {
    std::abort();  // with the stored stride, a stream holds what the file holds
  }
  MemorySource source{data, tableSize, piece};
  if (openTableFrom(*table, ReadSource{&MemorySource::read, &source}, options, error) ==
      Status::Ok) {
    readFrom(*table, size % 5 + 1, streamed);
    closeTable(*table);
  }
  return 0;
}
