// Fuzz target: any bytes through a pipe as the console input of the viewer's
// whole dialogue, run in the scratch tree of the name fuzzer. The dialogue
// either ends with its closing line or stops with the error of a name that
// opens nothing, its line on standard output.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/caught_stop.h"
#include "tests/support/program_texts.h"

int dbfviewMain();  // the viewer's main, renamed by the build

namespace {

constexpr std::size_t kMaxInput = 4096;  // fits a pipe, so it is written whole first

void runViewer() { dbfviewMain(); }

bool endsWith(const std::string& text, const char* tail) {
  std::size_t length = std::strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareFuzzProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) {
    return 0;
  }
  // The first line is the table's name.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  int nameLength = static_cast<int>(end != nullptr ? end - data : size);
  if (leavesScratchTree(data, nameLength)) {
    return 0;
  }
  int ends[2];
  if (pipe(ends) != 0 || write(ends[1], data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  close(ends[1]);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  int status = runCatchingStop(runViewer);
  restoreStandardInput();

  std::string output = standardOutputOfLastRun();
  if (output.compare(0, sizeof kTitle - 1, kTitle) != 0) {
    std::abort();
  }
  if (status == -1) {
    if (!endsWith(output, kClosing)) {
      std::abort();
    }
  } else {
    checkNameStop(output, status);
  }
  return 0;
}
