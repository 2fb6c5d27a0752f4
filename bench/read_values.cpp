// The value reader's own cost: every value of every live record of a table
// read with readValues, memos to their last piece, and nothing written but a
// count, to set against the export floor's time. Writes a table of dBASE III
// types first when TABLE is absent.
//   dbfread_read_values [TABLE [RECORDS]]   (default /tmp/read_values.dbf, 1000000)
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dbfread/values.h"

namespace {

// Too large for a stack.
dbfread::Table table;
// One decoder serves the whole run: readValues and readMemoPiece both work through it, and main
// takes the defect count from it at the end.
dbfread::Decoder decoder;
// Filled anew for each live record, so a record's values and memos are used up before the next
// readValues call.
dbfread::Value values[dbfread::kMaxValueFields];

int fail(const char* path, const dbfread::Error& error) {
  std::fprintf(stderr, "dbfread_read_values: %s: %s\n", path, error.Message);
  return 1;
}

// The order of kFields is also the order in which writeTable appends values; a changed width or
// position must be changed in both places.
struct BenchField {
  const char* Name;
  char Type;
  int Width;
  int Decimals;
};

// 12 fields, 217 bytes and the deletion flag.
constexpr BenchField kFields[] = {
    {"CODE", 'C', 20, 0}, {"NAME", 'C', 30, 0},  {"COUNT", 'N', 10, 0},  {"PRICE", 'N', 12, 2},
    {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}, {"STREET", 'C', 40, 0}, {"ZIP", 'N', 8, 0},
    {"CITY", 'C', 25, 0}, {"RATE", 'N', 15, 4},  {"CHANGED", 'D', 8, 0}, {"NOTE", 'C', 40, 0},
};

// Overwrites count bytes in place, lowest byte first, so the string must already reach at + count.
// A header length of 417 (0x01A1) is stored as A1 01.
void putLe(std::string& bytes, std::size_t at, unsigned value, int count) {
  for (int i = 0; i < count; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

// Appends exactly width bytes whatever the text's length, which keeps each later field at its
// offset. Numbers are set to the right, other types to the left.
void field(std::string& record, const char* text, int width, bool right) {
  std::string value(text);
  // Cutting comes before padding: the subtraction below is unsigned and would wrap round for a
  // text longer than its field.
  value.resize(value.size() < static_cast<std::size_t>(width) ? value.size()
                                                              : static_cast<std::size_t>(width));
  std::string pad(static_cast<std::size_t>(width) - value.size(), ' ');
  record += right ? pad + value : value + pad;
}

bool writeTable(const char* path, long records) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    return false;
  }
  // Starts at 1 for the deletion flag; with the 217 bytes of fields the record length is 218.
  int recordLength = 1;
  for (const BenchField& f : kFields) {
    recordLength += f.Width;
  }
  int count = static_cast<int>(sizeof kFields / sizeof kFields[0]);
  std::string header(32, '\0');
  header[0] = 0x03;
  putLe(header, 4, static_cast<unsigned>(records), 4);
  // The file header, 12 descriptors of 32 bytes and the 0x0D that ends them: 32 + 384 + 1 = 417,
  // where the first record begins.
  putLe(header, 8, static_cast<unsigned>(32 + 32 * count + 1), 2);
  putLe(header, 10, static_cast<unsigned>(recordLength), 2);
  for (const BenchField& f : kFields) {
    std::string d(32, '\0');
    // Replaces as many bytes as it inserts, so the descriptor stays 32 bytes long and the name is
    // followed by zeros.
    d.replace(0, std::string(f.Name).size(), f.Name);
    d[11] = f.Type;
    d[16] = static_cast<char>(f.Width);
    d[17] = static_cast<char>(f.Decimals);
    header += d;
  }
  header += '\x0D';
  std::fwrite(header.data(), 1, header.size(), file);
  std::string block;
  char text[64];
  for (long r = 0; r < records; ++r) {
    // Record 0 and each 97th after it are marked deleted, so the reading loop has records to skip.
    std::string record = r % 97 == 0 ? "*" : " ";
    std::snprintf(text, sizeof text, "K%08ld", r);
    field(record, text, 20, false);
    std::snprintf(text, sizeof text, "Customer number %ld", r * 7919 % 100000);
    field(record, text, 30, false);
    std::snprintf(text, sizeof text, "%ld", r * 31 % 1000000);
    field(record, text, 10, true);
    // Whole part and decimals are made as integers, without floating point: record 12345 gives
    // 12345.45.
    std::snprintf(text, sizeof text, "%ld.%02ld", r % 100000, r % 100);
    field(record, text, 12, true);
    // Days stop at 28, so the date exists in any month: record 59 gives 20091204.
    std::snprintf(text, sizeof text, "%04ld%02ld%02ld", 1950 + r % 60, 1 + r % 12, 1 + r % 28);
    field(record, r % 13 == 0 ? "" : text, 8, false);
    field(record, r % 3 == 0 ? "T" : "F", 1, false);
    std::snprintf(text, sizeof text, "%ld Long Street Name Avenue", r % 9999);
    field(record, text, 40, false);
    std::snprintf(text, sizeof text, "%ld", 10000 + r % 89999);
    field(record, text, 8, true);
    field(record, r % 2 == 0 ? "Springfield" : "Shelbyville", 25, false);
    std::snprintf(text, sizeof text, "-%ld.%04ld", r % 1000, r % 10000);
    field(record, text, 15, true);
    std::snprintf(text, sizeof text, "2024%02ld%02ld", 1 + r % 12, 1 + r % 28);
    field(record, text, 8, false);
    field(record, r % 5 == 0 ? "" : "A note of some length about the record", 40, false);
    block += record;
    // Tested after a record is added, so a block holds whole records and may pass 1 MiB by less
    // than one record.
    if (block.size() > (1u << 20)) {
      std::fwrite(block.data(), 1, block.size(), file);
      block.clear();
    }
  }
  block += '\x1A';
  std::fwrite(block.data(), 1, block.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "/tmp/read_values.dbf";
  long records = argc > 2 ? std::atol(argv[2]) : 1000000;
  // Opened only to learn whether the table is there. An existing table is read as it stands, and
  // RECORDS then has no effect.
  if (std::FILE* probe = std::fopen(path, "rb")) {
    std::fclose(probe);
  } else if (!writeTable(path, records)) {
    std::fprintf(stderr, "dbfread_read_values: %s: cannot write\n", path);
    return 1;
  }
  dbfread::Error error{};
  dbfread::OpenOptions options{};
  if (dbfread::openTable(table, path, options, error) != dbfread::Status::Ok) {
    return fail(path, error);
  }
  dbfread::resetDecoder(decoder, nullptr, nullptr);
  const int fields = dbfread::fieldCount(table);
  std::uint64_t valueCount = 0;
  std::uint64_t textBytes = 0;  // so that no value goes unread
  dbfread::Record record{};
  // Declared outside the loop because its last value tells the end of the table from a failed
  // read.
  dbfread::Status status;
  while ((status = dbfread::nextRecord(table, record, error)) == dbfread::Status::Ok) {
    if (record.Deleted) {
      continue;
    }
    if (dbfread::readValues(table, decoder, record, values, error) != dbfread::Status::Ok) {
      return fail(path, error);
    }
    // A memo counts as one value, however many pieces it is read in.
    valueCount += static_cast<std::uint64_t>(fields);
    for (int f = 0; f < fields; ++f) {
      const dbfread::Value& value = values[f];
      if (value.Type != dbfread::ValueType::Memo) {
        textBytes += value.Text.size();
        continue;
      }
      // A memo's text is not in value.Text for this count; the cursor carries the position from
      // piece to piece until End.
      dbfread::MemoCursor cursor = dbfread::beginMemo(value, record, f);
      std::string_view piece;
      dbfread::Status memoStatus;
      while ((memoStatus = dbfread::readMemoPiece(table, decoder, cursor, piece, error)) ==
             dbfread::Status::Ok) {
        textBytes += piece.size();
      }
      // Any status but Ok leaves the loop above, so only End means the memo was read whole.
      if (memoStatus != dbfread::Status::End) {
        return fail(path, error);
      }
    }
  }
  if (status != dbfread::Status::End) {
    return fail(path, error);
  }
  dbfread::closeTable(table);
  std::printf("%" PRIu64 " values, %" PRIu64 " bytes of text, %" PRIu64 " defects\n", valueCount,
              textBytes, dbfread::decoderCounts(decoder).Defects);
  return 0;
}
