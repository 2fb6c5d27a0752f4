// The console's platform forms for Linux: the program image's base from
// dl_iterate_phdr, and the break's origin from the kernel's own mark.
#include <link.h>
#include <signal.h>

#include "platform/console.h"

namespace dbfread::platform {

namespace {

// The first object that dl_iterate_phdr reports is the executable itself.
int noteFirstObject(dl_phdr_info* info, std::size_t, void* base) {
  *static_cast<std::uintptr_t*>(base) = info->dlpi_addr;
  return 1;
}

}  // namespace

// The load bias of the executable, which is also what addr2line takes an
// address relative to, PIE or not.
std::uintptr_t programImageBase() {
  std::uintptr_t base = 0;
  dl_iterate_phdr(noteFirstObject, &base);
  return base;
}

// The kernel marks its own signals, the terminal's among them, with
// SI_KERNEL.
bool breakCameFromTerminal(int signalCode) { return signalCode == SI_KERNEL; }

}  // namespace dbfread::platform
