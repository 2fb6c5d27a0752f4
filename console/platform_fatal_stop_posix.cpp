// The fatal stop's platform side on POSIX systems: standard output and the
// end of the process (the image base has files of its own).
#include "console/platform_fatal_stop.h"

#include <unistd.h>

#include "console/platform_console.h"

namespace dbfread::platform {

void writeStandardOutput(const char* bytes, std::size_t length) {
  // Waits out a non-blocking standard output as console writes do.
  (void)writeConsoleBytes(STDOUT_FILENO, bytes, length);
}

void endProcess(int status) { _exit(status); }

}  // namespace dbfread::platform
