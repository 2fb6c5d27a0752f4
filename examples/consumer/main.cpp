// list_field TABLE FIELD: prints one field of every record, one per line.
#include <dbfread/dbfread.h>

#include <cstdio>

using namespace dbfread;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: list_field TABLE FIELD\n");
    return 64;
  }
  if (dbopen(makeText(argv[1])) != kStatusSuccess) {
    std::fprintf(stderr, "list_field: %s is no table\n", argv[1]);
    return 1;
  }
  DbFieldNumber field = dbfieldno(makeText(argv[2]));
  if (field == 0) {
    std::fprintf(stderr, "list_field: no field %s\n", argv[2]);
    return 1;
  }
  // A request below record 1 answers -1 only when there are records: a table
  // without records answers every request with 0.
  if (dbgoto(0) != kStatusSuccess) {
    for (DbRecordNumber record = 1; dbgoto(record) == kStatusSuccess; ++record) {
      DbText value = dbgetstr(field);
      std::printf("%.*s\n", value.Length, reinterpret_cast<const char*>(value.Chars));
    }
  }
  dbclose();
  return 0;
}
