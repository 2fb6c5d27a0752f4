// The console's platform forms for POSIX systems other than Linux (and for
// Linux too in a DBFREAD_POSIX_FORMS build): the program image's base from
// dladdr, and the break's origin from the POSIX signal codes alone.
#include <dlfcn.h>
#include <signal.h>

#include "platform/console.h"

namespace dbfread::platform {

// dladdr on a function of the program, which this file is linked into,
// gives where the image begins in memory; for a position-independent program
// that is its load bias, for one at a fixed address the address of its
// first byte.
std::uintptr_t programImageBase() {
  Dl_info image{};
  if (dladdr(reinterpret_cast<const void*>(&programImageBase), &image) == 0) {
    return 0;
  }
  return reinterpret_cast<std::uintptr_t>(image.dli_fbase);
}

// A process sends with kill or sigqueue; any other origin is taken to be
// the terminal.
bool breakCameFromTerminal(int signalCode) {
  return signalCode != SI_USER && signalCode != SI_QUEUE;
}

}  // namespace dbfread::platform
