// The program image's load address on Linux and other ELF systems with
// dl_iterate_phdr: the load bias of the executable, which is also what
// addr2line takes an address relative to, PIE or not.
#include <link.h>

#include "console/platform_fatal_stop.h"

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

}  // namespace dbfread::platform
