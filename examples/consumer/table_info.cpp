// table_info [TABLE [FIELD]]: lists a table's date, record count and fields,
// then each record's number and deletion flag, and the text of FIELD when
// one is named. Without TABLE it reads the table from standard input.
//
// Exits with 0; with 1 when dbopen gave a non-zero status (what it read is
// still listed) or FIELD names no field; with 64 for a wrong call; with the
// run-time error's number when the library ends the run (a file that cannot
// be opened).
#include <dbfread/dbfread.h>

#include <cctype>
#include <cstdio>

namespace {

// Field names and types are bytes of the file: anything unprintable is
// written as \xNN.
void printBytes(const unsigned char* bytes, int length) {
  for (int i = 0; i < length; ++i) {
    if (std::isprint(bytes[i])) {
      std::putchar(bytes[i]);
    } else {
      std::printf("\\x%02X", bytes[i]);
    }
  }
}

void printStructure() {
  DbDate date = dblastupdate();
  std::printf("last update: %d-%02d-%02d\n", 1900 + date.Year, date.Month, date.Day);
  std::printf("records: %ld\n", static_cast<long>(dbreccount()));
  std::printf("fields: %d\n", dbfieldcount());
  for (DbFieldNumber field = 1; field <= dbfieldcount(); ++field) {
    DbFieldInfo info;
    dbfieldinfo(field, info);
    std::printf("field %d: ", field);
    printBytes(info.Name.Chars, info.Name.Length);
    std::printf(" type ");
    printBytes(&info.FieldType, 1);
    std::printf(" width %d decimals %d offset %d\n", info.Width, info.Decimals, info.Offset);
  }
}

// dbgoto clamps a number beyond the count to the last record, so the loop
// asks for the count; a table without records runs no pass.
void printRecords(DbFieldNumber field) {
  for (DbRecordNumber record = 1; record <= dbreccount(); ++record) {
    if (dbgoto(record) != 0) {
      std::printf("record %ld: not in the file\n", static_cast<long>(record));
      return;
    }
    std::printf("record %ld%s", static_cast<long>(dbrecno()), dbdeleted() ? " deleted" : "");
    if (field != 0) {
      DbText value = dbgetstr(field);
      std::printf(": ");
      std::fwrite(value.Chars, 1, value.Length, stdout);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: table_info [TABLE [FIELD]]\n");
    return 64;
  }
  // The empty name reads the table from standard input.
  const char* name = argc > 1 ? argv[1] : "";
  std::printf("table: %s\n", argc > 1 ? name : "(standard input)");
  DbStatus status = dbopen(dbfread::makeText(name));
  std::printf("status: %d\n", status);
  printStructure();
  DbFieldNumber field = 0;
  if (argc == 3) {
    field = dbfieldno(dbfread::makeText(argv[2]));
    if (field == 0) {
      std::fprintf(stderr, "table_info: no field %s\n", argv[2]);
      return 1;
    }
  }
  printRecords(field);
  dbclose();
  return status == 0 ? 0 : 1;
}
