// The fatal stop's platform side on Windows with PE images.
#include "console/platform_fatal_stop.h"

#include <windows.h>

// The address the build links the programs at (--image-base). A PE image's
// code addresses, the ones addr2line takes, include this base; a base below
// 4 GiB keeps them within the message's 32 bits.
#ifndef DBFREAD_LINKED_IMAGE_BASE
#define DBFREAD_LINKED_IMAGE_BASE 0x400000
#endif

namespace dbfread::platform {

// Where the loader put the image, less where it was linked to lie: with this
// taken off, a code address is the one the image file names.
std::uintptr_t programImageBase() {
  auto loaded = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  return loaded - static_cast<std::uintptr_t>(DBFREAD_LINKED_IMAGE_BASE);
}

void writeStandardOutput(const char* bytes, std::size_t length) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    DWORD chunk = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
    if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) {
      return;
    }
    bytes += written;
    length -= written;
  }
}

void endProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace dbfread::platform
