// The program image's load address on POSIX systems: dladdr on a function of
// the program, which this file is linked into. It gives where the image
// begins in memory; for a position-independent program that is its load
// bias, for one at a fixed address the address of its first byte.
#include <dlfcn.h>

#include "console/platform_fatal_stop.h"

namespace dbfread::platform {

std::uintptr_t programImageBase() {
  Dl_info image{};
  if (dladdr(reinterpret_cast<const void*>(&programImageBase), &image) == 0) {
    return 0;
  }
  return reinterpret_cast<std::uintptr_t>(image.dli_fbase);
}

}  // namespace dbfread::platform
