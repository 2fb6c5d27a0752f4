// The fatal stop's platform side on POSIX systems: standard output and the
// end of the process (the image base has files of its own).
#include "console/platform_fatal_stop.h"

#include <unistd.h>

#include <cerrno>

namespace dbfread::platform {

void writeStandardOutput(const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, length);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void endProcess(int status) { _exit(status); }

}  // namespace dbfread::platform
