// The table file's header and field descriptors, decoded from their bytes.
//
// A table file is a 32-byte header, then 32-byte field descriptors, then the
// records. Numbers of more than one byte are little-endian.
//
// Header, at offset 0:
//   OFFSET SIZE MEANING
//   0      1    version byte (never tested)
//   1      1    year of the last update, as stored (unsigned)
//   2      1    month of the last update (unsigned)
//   3      1    day of the last update (unsigned)
//   4      4    record count (signed)
//   8      2    header length: the position of record 1 (signed)
//   10     2    record length, deletion flag included (signed)
//   12     20   reserved
//
// Field descriptor, from offset 32 on, one after the other:
//   OFFSET SIZE MEANING
//   0      11   name, ending at the first NUL when shorter
//   11     1    type letter (C, N, D, L, M in dBASE III+)
//   12     4    data address (signed; not interpreted)
//   16     1    width in bytes (unsigned)
//   17     1    decimals (unsigned)
//   18     2    reserved (signed)
//   20     1    work area (unsigned)
//   21     2    reserved (signed)
//   23     1    SET FIELDS flag (unsigned)
//   24     8    reserved
#include "dbfread/db/header_layout.h"
#include "dbfread/util/byte_order.h"

#include <cstring>

namespace dbfread {

namespace {

void writeInt16(unsigned char* p, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  p[0] = static_cast<unsigned char>(bits);
  p[1] = static_cast<unsigned char>(bits >> 8);
}

void writeInt32(unsigned char* p, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

}  // namespace

void decodeHeader(const unsigned char* bytes, DbfHeader& header) {
  header.Version = readUint8(bytes + 0);
  header.Year = readUint8(bytes + 1);
  header.Month = readUint8(bytes + 2);
  header.Day = readUint8(bytes + 3);
  header.RecordCount = readInt32Le(bytes + 4);
  header.HeaderLength = readInt16Le(bytes + 8);
  header.RecordLength = readInt16Le(bytes + 10);
  std::memcpy(header.Reserved, bytes + 12, sizeof header.Reserved);
}

void encodeHeader(const DbfHeader& header, unsigned char* bytes) {
  bytes[0] = header.Version;
  bytes[1] = header.Year;
  bytes[2] = header.Month;
  bytes[3] = header.Day;
  writeInt32(bytes + 4, header.RecordCount);
  writeInt16(bytes + 8, header.HeaderLength);
  writeInt16(bytes + 10, header.RecordLength);
  std::memcpy(bytes + 12, header.Reserved, sizeof header.Reserved);
}

void decodeDescriptor(const DiskFieldDescriptor& descriptor, FieldEntry& entry) {
  const unsigned char* bytes = descriptor.Bytes;
  entry.FieldType = bytes[11];
  entry.DataAddress = readInt32Le(bytes + 12);
  entry.Width = readUint8(bytes + 16);
  entry.Decimals = readUint8(bytes + 17);
  entry.Reserved1 = readInt16Le(bytes + 18);
  entry.WorkArea = readUint8(bytes + 20);
  entry.Reserved2 = readInt16Le(bytes + 21);
  entry.SetFields = readUint8(bytes + 23);
  std::memcpy(entry.Reserved3, bytes + 24, sizeof entry.Reserved3);
  // The eleventh name byte is never taken.
  std::uint8_t length = 0;
  while (length < kMaxFieldNameLength && bytes[length] != 0) {
    entry.Name.Chars[length] = bytes[length];
    ++length;
  }
  entry.Name.Length = length;
}

}  // namespace dbfread
