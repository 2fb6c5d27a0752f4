// Fuzz target: any bytes as a table's name, resolved against a scratch tree
// of folders and files of mixed case with symbolic links and a FIFO. A name
// either opens a file of the tree or stops with the error of a missing file
// or path, a denied access or a table that cannot be positioned, its line on
// standard output.
#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "dbfread/dbfread.h"
#include "tests/fuzz/caught_stop.h"

using namespace dbfread;

namespace {

DbText name;

void openName() {
  if (dbopen(name) == kStatusSuccess) {
    dbgoto(2);
  }
  dbclose();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareFuzzProcess();
  Console::discardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  name = makeText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (leavesScratchTree(name.Chars, name.Length)) {
    return 0;
  }
  int status = runCatchingStop(openName);
  if (status != -1) {
    checkNameStop(standardOutputOfLastRun(), status);
  }
  return 0;
}
