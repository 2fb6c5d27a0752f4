// dbfview: asks for a table, prints its structure and, on request, its records.
#include "console/console.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

namespace {

constexpr char kTitle[] = "Utility to read Dbase III+ .DBF files.         ";
constexpr char kPrompt[] = "Enter Dbase file to read (END to exit) ";
constexpr char kQuestion[] = "Read and display the data (Y/N) ";
constexpr char kUnableToOpen[] = "Unable to open Dbase file ";
constexpr char kClosingLine[] = "End of Merlan.";

// The match is exact and in capitals; main raises the reply's case first, so "end" leaves too,
// while "END.DBF" is taken as a table name.
bool isExitWord(const DbText& reply) { return textView(reply) == "END"; }

void showTable(const DbText& reply) {
  // A status other than success returns before dbclose, which is called only for a table that
  // opened.
  if (dbopen(reply) != kStatusSuccess) {
    Console::writeText(kUnableToOpen);
    Console::writeText(reply);
    Console::endLine();
    return;
  }
  dbstructure();
  Console::writeText(kQuestion);
  Console::flush();
  // Either case of Y prints the records; any other answer goes straight to dbclose.
  if (Console::upCase(Console::readAnswer()) == 'Y') {
    dbdump();
  }
  dbclose();
}

}  // namespace

int main() {
  Console::open();
  Console::clearScreen();
  Console::writeText(kTitle);
  Console::writeText(dbversion());
  Console::endLine();
  Console::endLine();

  Console::writeText(kPrompt);
  // The prompt has no line end, so it is flushed before the wait for input.
  Console::flush();
  DbText reply = Console::readLine();
  for (int i = 0; i < reply.Length; ++i) {
    reply.Chars[i] = Console::upCase(reply.Chars[i]);
  }
  if (!isExitWord(reply)) {
    showTable(reply);
  }
  // END, a refused table and a finished listing all come here and exit with 0.
  Console::writeText(kClosingLine);
  Console::endLine();
  return 0;
}
