// The fatal stop's platform side on POSIX systems with ELF images.
#include "console/platform_fatal_stop.h"

#include <link.h>
#include <unistd.h>

#include <cerrno>

namespace dbfread::platform {

namespace {

// The first object that dl_iterate_phdr reports is the executable itself.
int noteFirstObject(dl_phdr_info* info, std::size_t, void* base) {
  *static_cast<std::uintptr_t*>(base) = info->dlpi_addr;
  return 1;
}

}  // namespace

std::uintptr_t programImageBase() {
  std::uintptr_t base = 0;
  dl_iterate_phdr(noteFirstObject, &base);
  return base;
}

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
