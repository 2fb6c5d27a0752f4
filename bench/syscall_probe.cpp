// Performs one library operation on a table, for counting its system calls:
//   dbfread_syscall_probe make TABLE FIELDS RECORDS [sparse]
//   dbfread_syscall_probe none|open|goto|dump TABLE
// Each mode does what the one before it does and then its own operation, so
// the difference of two neighbouring modes is the cost of one operation.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_tables.h"
#include "console/console.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "make") == 0) {
    bool sparse = argc == 6 && std::strcmp(argv[5], "sparse") == 0;
    writeBenchTable(argv[2], std::atoi(argv[3]), std::atoll(argv[4]), sparse);
    return 0;
  }
  if (argc != 3) {
    return 64;
  }
  std::string mode = argv[1];
  Console::bind(STDIN_FILENO, STDOUT_FILENO);
  if (mode == "none") {
    return 0;
  }
  dbopen(makeText(argv[2]));
  if (mode == "goto") {
    dbgoto(2);
  } else if (mode == "dump") {
    dbdump();
  }
  return 0;
}
