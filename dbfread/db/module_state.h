// The one open table: the library's module-level state, shared by its parts.
#ifndef DBFREAD_DB_MODULE_STATE_H
#define DBFREAD_DB_MODULE_STATE_H

#include <cstdint>

#include "dbfread/db/table_file.h"
#include "dbfread/dbtypes.h"

namespace dbfread {

inline constexpr int kHeaderSize = 32;           // bytes of the file header
inline constexpr int kDescriptorSize = 32;       // bytes of one field descriptor
inline constexpr int kRecordBufferSize = 4096;   // bytes of the record buffer
inline constexpr int kMaxFields = 50;            // entries of the field table
inline constexpr int kMaxFieldNameLength = 10;   // characters of a field name kept
inline constexpr int kDescriptorNameBytes = 11;  // name bytes in a descriptor

struct DbfHeader {
  std::uint8_t Version;
  std::uint8_t Year;
  std::uint8_t Month;
  std::uint8_t Day;
  std::int32_t RecordCount;
  std::int16_t HeaderLength;
  std::int16_t RecordLength;
  std::uint8_t Reserved[20];
};

struct DiskFieldDescriptor {
  unsigned char Bytes[kDescriptorSize];
};

struct FieldName {
  std::uint8_t Length;
  unsigned char Chars[kMaxFieldNameLength];
};

struct FieldEntry {
  FieldName Name;
  unsigned char FieldType;
  std::int32_t DataAddress;
  std::uint8_t Width;
  std::uint8_t Decimals;
  std::int16_t Reserved1;
  std::uint8_t WorkArea;
  std::int16_t Reserved2;
  std::uint8_t SetFields;
  std::uint8_t Reserved3[8];
  std::int16_t Offset;  // 1-based index in RecordBuffer of the first byte
};

// The format counts RecordBuffer and FieldTable from 1; here element 0 holds
// index 1, so RecordBuffer[0] is the deletion flag and FieldTable[0] field 1.
struct TableState {
  unsigned char RecordBuffer[kRecordBufferSize];
  DbfHeader Header;
  FieldEntry FieldTable[kMaxFields];
  std::int16_t FieldCount;
  TableFile DbfFile;
  DiskFieldDescriptor DescriptorBuffer;
  DbText DbfName;
  std::int32_t CurrentRecord;
};

extern TableState Table;

}  // namespace dbfread

// Sets the Offset of each field from the widths before it: the first field
// starts at index 2, behind the deletion flag. Called by dbopen.
void dbcalcoffsets();

#endif
