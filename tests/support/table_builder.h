// Test tables written from a short description, and broken copies of them.
#ifndef TESTS_TABLE_BUILDER_H
#define TESTS_TABLE_BUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FieldLayout {
  std::string name;  // up to 11 bytes are stored
  char type;
  int width;
  int decimals;
};

struct TableLayout {
  int year = 90;
  int month = 3;
  int day = 15;
  std::vector<FieldLayout> fields;
  std::vector<std::string> records;  // each with its deletion flag
  // The header length and record length follow from the fields unless set;
  // the record count follows from the records.
  std::optional<int> headerLength;
  std::optional<int> recordLength;
};

// The bytes of a table: header, descriptors, the 0x0D terminator, records.
std::string tableBytes(const TableLayout& layout);

// The four-field table of the demonstration, two records.
TableLayout sampleTableLayout();

// A table of `count` records of 4 bytes: the flag, then the record's number
// in three digits (" 001", " 002", ...) in the one field N.
std::string numberedTable(int count);

// Little-endian stores into table bytes, for breaking one named number.
void setInt16(std::string& bytes, std::size_t offset, std::int16_t value);
void setInt32(std::string& bytes, std::size_t offset, std::int32_t value);

// The header's byte offsets.
inline constexpr std::size_t kRecordCountAt = 4;
inline constexpr std::size_t kHeaderLengthAt = 8;
inline constexpr std::size_t kRecordLengthAt = 10;

#endif
