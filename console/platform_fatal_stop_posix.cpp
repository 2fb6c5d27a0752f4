// The fatal stop's platform side on POSIX systems with ELF images.
#include "console/platform_fatal_stop.h"

#include <link.h>
#include <unistd.h>

#include "console/platform_console.h"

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
  // Waits out a non-blocking standard output as console writes do.
  (void)writeConsoleBytes(STDOUT_FILENO, bytes, length);
}

void endProcess(int status) { _exit(status); }

}  // namespace dbfread::platform
