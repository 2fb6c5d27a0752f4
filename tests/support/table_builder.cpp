// Test tables written from a short description, and broken copies of them.
#include "tests/support/table_builder.h"

#include <cstdio>

// Builds a table in memory as one string: a 32-byte header, 32 bytes for each field, a 0x0D byte,
// then the records exactly as given. tableBytes derives the lengths from the field widths, and
// setInt16 and setInt32 store them low byte first over bytes that must already exist. A layout can
// be altered before it is built, and the setters can change the finished bytes.
void setInt16(std::string& bytes, std::size_t offset, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<char>(bits & 0xFF);
  bytes[offset + 1] = static_cast<char>(bits >> 8);
}

void setInt32(std::string& bytes, std::size_t offset, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
}

std::string tableBytes(const TableLayout& layout) {
  // Starts at 1 for the byte ahead of the fields: the sample gives 1 + 10 + 8 + 1 + 5 = 25.
  int recordLength = 1;
  for (const FieldLayout& field : layout.fields) {
    recordLength += field.width;
  }
  int headerLength = 32 + 32 * static_cast<int>(layout.fields.size()) + 1;
  std::string bytes(32, '\0');
  bytes[0] = 0x03;
  bytes[1] = static_cast<char>(layout.year);
  bytes[2] = static_cast<char>(layout.month);
  bytes[3] = static_cast<char>(layout.day);
  setInt32(bytes, kRecordCountAt, static_cast<std::int32_t>(layout.records.size()));
  // A length set in the layout replaces the computed one, even when it disagrees with the bytes
  // that follow.
  setInt16(bytes, kHeaderLengthAt,
           static_cast<std::int16_t>(layout.headerLength.value_or(headerLength)));
  setInt16(bytes, kRecordLengthAt,
           static_cast<std::int16_t>(layout.recordLength.value_or(recordLength)));
  for (const FieldLayout& field : layout.fields) {
    std::string descriptor(32, '\0');
    // Longer names are cut to 11 bytes; shorter ones keep the zeros after them.
    descriptor.replace(0, field.name.size() > 11 ? 11 : field.name.size(), field.name, 0, 11);
    descriptor[11] = field.type;
    descriptor[16] = static_cast<char>(field.width);
    descriptor[17] = static_cast<char>(field.decimals);
    bytes += descriptor;
  }
  bytes += '\x0D';
  for (const std::string& record : layout.records) {
    bytes += record;
  }
  return bytes;
}

TableLayout sampleTableLayout() {
  TableLayout layout;
  layout.fields = {
      {"ALPHA", 'C', 10, 0}, {"REAL", 'N', 8, 3}, {"BOOLEAN", 'L', 1, 0}, {"INTEGER", 'N', 5, 0}};
  layout.records = {" Apple        1.500T   42", " Banana      12.346n   -7"};
  return layout;
}

std::string numberedTable(int count) {
  TableLayout layout;
  layout.fields = {{"N", 'N', 3, 0}};
  for (int i = 1; i <= count; ++i) {
    char record[16];
    // A blank and three digits, as " 007", match the record length of 4 up to a count of 999.
    std::snprintf(record, sizeof record, " %03d", i);
    layout.records.push_back(record);
  }
  return tableBytes(layout);
}
