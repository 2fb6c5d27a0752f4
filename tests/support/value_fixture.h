// Tables of every variant for the value reader's tests, written from a short
// description, and a reader that collects the defects and shows each value
// as one line of text.
#ifndef TESTS_VALUE_FIXTURE_H
#define TESTS_VALUE_FIXTURE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbfread/values.h"

struct FixtureField {
  std::string name;
  char type;
  int width;  // a C field wider than 255 stores its high byte in the decimals
  int decimals = 0;
  std::uint8_t flags = 0;  // Visual FoxPro's field flags
};

struct FixtureTable {
  std::uint8_t version = 0x03;
  std::uint8_t languageDriver = 0;
  std::string driverName;  // dBASE 7's
  std::vector<FixtureField> fields;
  std::vector<std::string> records;  // each with its deletion flag
  std::optional<std::uint32_t> recordCount;
  std::optional<int> headerLength;
  std::optional<int> recordLength;
  bool terminator = true;
  std::string tail;  // bytes after the records
};

// The bytes of the table: header, descriptors of the variant's size, the
// 0x0D, Visual FoxPro's backlink, the records, the tail.
std::string fixtureBytes(const FixtureTable& table);

// A table of `records` records of about 1000 bytes: N holds the record's
// number, C 987 dots and a letter, 'a' + number % 26.
FixtureTable largeFixture(int records);

// Memo files of the memos' texts: a dBASE III .dbt (512-byte blocks, each
// memo ended by 0x1A 0x1A), a dBASE IV .dbt (512-byte blocks with their
// headers) and an .fpt of 64-byte blocks, each memo a text block; the first
// memo is in block 1 of a .dbt, block 8 of an .fpt.
std::string dBase3Memo(const std::vector<std::string>& memos);
std::string dBase4Memo(const std::vector<std::string>& memos);
std::string foxProMemo(const std::vector<std::string>& memos);

// Little-endian and big-endian numbers as bytes.
std::string bytesLe(std::uint64_t value, int count);
std::string bytesBe(std::uint64_t value, int count);

// An OpenOptions::Interrupted that counts its questions and says stop from
// the `stopAt`th on.
struct Interruption {
  int asked = 0;
  int stopAt = 1;
  static bool check(void* context);
  // Options that ask this interruption.
  dbfread::OpenOptions options();
};

struct SeenDefect {
  dbfread::DefectKind kind;
  std::uint64_t record;
  std::int32_t field;
  std::uint64_t offset;
  bool inMemoFile;
};

// One table open with the value reader, its defects collected.
class FixtureReader {
 public:
  FixtureReader();
  ~FixtureReader();
  FixtureReader(const FixtureReader&) = delete;
  FixtureReader& operator=(const FixtureReader&) = delete;

  dbfread::Status open(const std::string& path, dbfread::OpenOptions options = {});
  // The same for a table read from a source of the caller's.
  dbfread::Status openFrom(const dbfread::ReadSource& source, dbfread::OpenOptions options = {});
  dbfread::Table& table() { return *table_; }
  dbfread::Decoder& decoder() { return *decoder_; }
  const dbfread::Error& error() const { return error_; }
  const std::vector<SeenDefect>& defects() const { return defects_; }
  // The defect kinds' names, in the order they came: "bad_date record_count_too_large".
  std::string defectNames() const;

  // Every record: its values as text, one line per record, fields apart by
  // " | ", a deleted record's line starting "* ".
  std::vector<std::string> readAll();
  // The same lines, each record's values read at once by readValues.
  std::vector<std::string> readAllAtOnce();
  // One value as text: "null", "text:abc", "number:-1.5", "int:7", "real:1.5",
  // "true", "false", "date:2024-02-29", "time:2011-11-11 11:11:11.000",
  // "bytes:00ff", "memo:...contents..." ("binary-memo:hex").
  std::string show(const dbfread::Record& record, int field);
  std::string showValue(const dbfread::Record& record, int field, const dbfread::Value& value);

 private:
  // Closes the table open before and sets the defects' handler.
  void prepare(dbfread::OpenOptions& options);
  static void collect(void* context, const dbfread::Defect& defect);
  std::unique_ptr<dbfread::Table> table_;
  std::unique_ptr<dbfread::Decoder> decoder_;
  dbfread::Error error_{};
  std::vector<SeenDefect> defects_;
  bool open_ = false;
};

#endif
