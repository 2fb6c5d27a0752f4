// The value reader's own cost: every value of every live record of a table
// read, memos to their last piece, and nothing written but a count, to set
// against the export floor's time.
//   dbfread_read_values TABLE
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "dbfread/values.h"

namespace {

// Too large for a stack.
dbfread::Table table;
dbfread::Decoder decoder;

int fail(const char* path, const dbfread::Error& error) {
  std::fprintf(stderr, "dbfread_read_values: %s: %s\n", path, error.Message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TABLE\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  dbfread::Error error{};
  dbfread::OpenOptions options{};
  if (dbfread::openTable(table, path, options, error) != dbfread::Status::Ok) return fail(path, error);
  dbfread::resetDecoder(decoder, nullptr, nullptr);
  const int fields = dbfread::fieldCount(table);
  std::uint64_t values = 0;
  std::uint64_t textBytes = 0;  // so that no value goes unread
  dbfread::Record record{};
  dbfread::Status status;
  while ((status = dbfread::nextRecord(table, record, error)) == dbfread::Status::Ok) {
    if (record.Deleted) continue;
    for (int f = 0; f < fields; ++f) {
      dbfread::Value value{};
      if (dbfread::readValue(table, decoder, record, f, value, error) != dbfread::Status::Ok) {
        return fail(path, error);
      }
      ++values;
      if (value.Type == dbfread::ValueType::Memo) {
        dbfread::MemoCursor cursor = dbfread::beginMemo(value, record, f);
        std::string_view piece;
        dbfread::Status memoStatus;
        while ((memoStatus = dbfread::readMemoPiece(table, decoder, cursor, piece, error)) ==
               dbfread::Status::Ok) {
          textBytes += piece.size();
        }
        if (memoStatus != dbfread::Status::End) return fail(path, error);
      } else {
        textBytes += value.Text.size();
      }
    }
  }
  if (status != dbfread::Status::End) return fail(path, error);
  dbfread::closeTable(table);
  std::printf("%" PRIu64 " values, %" PRIu64 " bytes of text, %" PRIu64 " defects\n", values, textBytes,
              dbfread::decoderCounts(decoder).Defects);
  return 0;
}
