// The table listings: the structure report and the raw record dump.
#include "console/console.h"
#include "dbfread/db/module_state.h"
#include "dbfread/db/table_file.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

namespace {

constexpr int kNameColumnWidth = 10;  // characters of the name column

const char* typeText(unsigned char fieldType) {
  switch (fieldType) {
    case 'C':
      return "Character";
    case 'N':
      return "Numeric  ";
    case 'D':
      return "Date     ";
    case 'L':
      return "Logical  ";
    case 'M':
      return "Memo     ";
    default:
      return "Unknown  ";
  }
}

void writeFieldLine(const FieldEntry& field) {
  for (int i = 0; i < field.Name.Length; ++i) {
    Console::writeChar(field.Name.Chars[i]);
  }
  for (int i = field.Name.Length; i < kNameColumnWidth; ++i) {
    Console::writeChar(' ');
  }
  Console::writeChar(' ');
  Console::writeText(typeText(field.FieldType));
  Console::writeText("    ");
  Console::writeInteger(field.Width, 4);
  Console::writeText("      ");
  Console::writeInteger(field.Decimals, 3);
  Console::writeText("   ");
  Console::writeInteger(field.Offset, 4);
  Console::endLine();
}

}  // namespace

void dbstructure() {
  const DbfHeader& header = Table.Header;
  Console::writeText("Structure for database :");
  Console::writeText(Table.DbfName);
  Console::endLine();
  Console::writeText("Date of last update    :");
  Console::writeInteger(header.Month, 2);
  Console::writeChar('/');
  Console::writeInteger(header.Day, 2);
  Console::writeChar('/');
  Console::writeInteger(header.Year, 2);
  Console::endLine();
  Console::writeText("Number of records      :");
  Console::writeInteger(header.RecordCount, 8);
  Console::endLine();
  Console::writeText("Column     Type       Width  Decimals Offset");
  Console::endLine();
  Console::writeText("---------- ---------- ------ -------- ------");
  Console::endLine();
  Console::writeText("           Delete Flg      1               1");
  Console::endLine();
  for (int i = 0; i < Table.FieldCount; ++i) {
    writeFieldLine(Table.FieldTable[i]);
  }
  Console::endLine();
  Console::writeText("                       Record length -> ");
  Console::writeInteger(header.RecordLength, 4);
  Console::endLine();
}

namespace {

// Reads the next record at the file position and writes its line. A record
// longer than the buffer is read and written in buffer-sized pieces. Returns
// false when its first read delivered nothing.
bool dumpRecord(int recordLength) {
  int left = recordLength < 0 ? 0 : recordLength;
  bool first = true;
  do {
    int piece = left > kRecordBufferSize ? kRecordBufferSize : left;
    int got = readTableFile(Table.DbfFile, Table.RecordBuffer, piece);
    if (first) {
      if (got == 0) {
        return false;
      }
      Console::writeCharFlushed('!');
      first = false;
    }
    // Bytes a short read did not deliver show what the buffer held before.
    Console::writeCharsFlushed(Table.RecordBuffer, piece);
    left -= piece;
  } while (left > 0);
  Console::writeCharFlushed('!');
  Console::endLine();
  return true;
}

}  // namespace

void dbdump() {
  moveTableFile(Table.DbfFile, Table.Header.HeaderLength);
  // A read that delivers nothing would deliver nothing again: one message
  // for the first missing record ends the dump.
  for (std::int32_t left = Table.Header.RecordCount; left > 0; --left) {
    if (!dumpRecord(Table.Header.RecordLength)) {
      Console::writeText("Error reading record..");
      Console::endLine();
      return;
    }
  }
}
