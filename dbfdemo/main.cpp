// dbfdemo: a fixed tour of TEST.DBF that shows typed field access by name.
#include "console/console.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

namespace {

// Runs one fixed sequence: the console is opened and cleared, the title and the text from
// dbversion are written, TEST.DBF is opened, and fields of records 1, 2 and 1 again are printed.
// The getters are given only a field number, so dbtop or dbgoto has to move to the wanted record
// before they are called. The exit status is 0 even when the table cannot be opened.
constexpr char kTitle[] = "Utility to read Dbase III+ .DBF files.         ";
constexpr char kTableName[] = "TEST.DBF";
constexpr char kClosingLine[] = "End of Merlan.";

// A field number is looked up afresh for every value read.
DbFieldNumber field(const char* name) { return dbfieldno(makeText(name)); }

void line(const char* text) {
  Console::writeText(text);
  Console::endLine();
}

void showRecordOne() {
  if (dbtop() != kStatusSuccess) {
    line("Could not find record 1");
    return;
  }
  Console::writeText("Record 1 field ALPHA = ");
  Console::writeText(dbgetstr(field("ALPHA")));
  Console::endLine();
}

void showRecordTwo() {
  if (dbgoto(2) != kStatusSuccess) {
    line("dbgoto returned error, Could not find record 2");
    return;
  }
  Console::writeText("Record 2 field ALPHA   = ");
  Console::writeText(dbgetstr(field("ALPHA")));
  Console::endLine();
  Console::writeText("Record 2 field REAL    = ");
  Console::writeReal(dbgetreal(field("REAL")), 8, 2);
  Console::endLine();
  Console::writeText("Record 2 field BOOLEAN = ");
  Console::writeBool(dbgetbool(field("BOOLEAN")));
  Console::endLine();
}

// showRecordTwo has moved away from record 1, so this move must come before the reads.
void showRecordOneAgain() {
  if (dbgoto(1) != kStatusSuccess) {
    line("Could not find record 1");
    return;
  }
  Console::writeText("Record 1 field INTEGER = ");
  Console::writeInteger(dbgetint(field("INTEGER")), 0);
  Console::endLine();
  Console::writeText("Record 1 field BOOLEAN = ");
  Console::writeBool(dbgetbool(field("BOOLEAN")));
  Console::endLine();
}

}  // namespace

int main() {
  Console::open();
  Console::clearScreen();
  Console::writeText(kTitle);
  Console::writeText(dbversion());
  Console::endLine();
  Console::endLine();

  if (dbopen(makeText(kTableName)) != kStatusSuccess) {
    line("Unable to open Dbase file TEST.DBF");
  } else {
    dbstructure();
    showRecordOne();
    showRecordTwo();
    showRecordOneAgain();
    // Reached even when a record was not found, since the functions above just return then; a
    // table that did not open is not closed.
    dbclose();
  }
  line(kClosingLine);
  return 0;
}
