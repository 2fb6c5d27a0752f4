// The table file and positioning: opening, reading records, closing.
#include <cstdint>

#include "dbfread/db/header_layout.h"
#include "dbfread/db/module_state.h"
#include "dbfread/db/table_file.h"
#include "dbfread/dbfread.h"

namespace dbfread {
TableState Table;
}

using namespace dbfread;

namespace {

constexpr int kFirstFieldOffset = 2;  // index 1 holds the deletion flag
constexpr char kVersionText[] = "MERLAN V2.0";

// The record count as a status: a count beyond 16 bits saturates, so that a
// non-zero count never reads as success.
DbStatus countAsStatus(std::int32_t count) {
  if (count > INT16_MAX) {
    return INT16_MAX;
  }
  if (count < INT16_MIN) {
    return INT16_MIN;
  }
  return static_cast<DbStatus>(count);
}

// The number of descriptors the header announces: (HeaderLength - 32) / 32
// in wrapping 16-bit arithmetic, truncated toward zero, so a header length of
// 0 gives -1 and one of 32768 to 32799 (negative as read) a large count. The
// field table keeps at most the first 50.
std::int16_t announcedFieldCount(std::int16_t headerLength) {
  auto difference = static_cast<std::int16_t>(headerLength - kHeaderSize);
  auto count = static_cast<std::int16_t>(difference / kDescriptorSize);
  return count > kMaxFields ? static_cast<std::int16_t>(kMaxFields) : count;
}

}  // namespace

void dbcalcoffsets() {
  int offset = kFirstFieldOffset;
  for (int i = 0; i < Table.FieldCount; ++i) {
    Table.FieldTable[i].Offset = static_cast<std::int16_t>(offset);
    offset += Table.FieldTable[i].Width;
  }
}

DbStatus dbopen(DbText name) {
  if (Table.DbfFile.IsOpen) {
    closeTableFile(Table.DbfFile);
  }
  Table.DbfName = name;
  openTableFile(Table.DbfFile, name.Chars, name.Length);

  // Header bytes that a short read does not deliver keep their values.
  unsigned char headerBytes[kHeaderSize];
  encodeHeader(Table.Header, headerBytes);
  moveTableFile(Table.DbfFile, 0);
  if (readTableFile(Table.DbfFile, headerBytes, kHeaderSize) == 0) {
    return kStatusReadNothing;
  }
  decodeHeader(headerBytes, Table.Header);

  Table.FieldCount = announcedFieldCount(Table.Header.HeaderLength);
  bool descriptorMissing = false;
  for (int i = 0; i < Table.FieldCount; ++i) {
    if (readTableFile(Table.DbfFile, Table.DescriptorBuffer.Bytes, kDescriptorSize) == 0) {
      descriptorMissing = true;
    } else {
      decodeDescriptor(Table.DescriptorBuffer, Table.FieldTable[i]);
    }
  }
  dbcalcoffsets();
  DbStatus status = dbgoto(1);
  return descriptorMissing ? kStatusReadNothing : status;
}

DbStatus dbgoto(DbRecordNumber record) {
  DbStatus status = kStatusSuccess;
  if (record < 1) {
    status = kStatusBelowFirstRecord;
    record = 1;
  }
  if (record > Table.Header.RecordCount) {
    status = countAsStatus(Table.Header.RecordCount);
    record = Table.Header.RecordCount;
  }
  Table.CurrentRecord = record;

  // In 64 bits, a count that promises more than the file holds only moves
  // the position beyond the end, where nothing is read.
  std::int64_t position = std::int64_t{Table.Header.HeaderLength} +
                          (std::int64_t{record} - 1) * Table.Header.RecordLength;
  moveTableFile(Table.DbfFile, position);
  int length = Table.Header.RecordLength;
  if (length > kRecordBufferSize) {
    length = kRecordBufferSize;
  }
  if (readTableFile(Table.DbfFile, Table.RecordBuffer, length) == 0) {
    status = kStatusReadNothing;
  }
  return status;
}

DbStatus dbtop() { return dbgoto(1); }

DbStatus dbclose() {
  closeTableFile(Table.DbfFile);
  return kStatusSuccess;
}

DbText dbversion() { return makeText(kVersionText); }
