// The fatal stop: a numbered run-time error that ends the run.
#include "console/fatal_stop.h"

#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"

namespace dbfread {

namespace {

// The load address of the program image: the first object that
// dl_iterate_phdr reports is the executable itself.
int noteFirstObject(dl_phdr_info* info, std::size_t, void* base) {
  *static_cast<std::uintptr_t*>(base) = info->dlpi_addr;
  return 1;
}

std::uintptr_t imageBase() {
  std::uintptr_t base = 0;
  dl_iterate_phdr(noteFirstObject, &base);
  return base;
}

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace

void fatalStop(int errorNumber, const void* callSite) {
  Console::flushQuietly();
  // A return address points behind its call; one byte back lies inside it.
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(callSite);
  std::uint32_t offset = 0;
  if (address != 0) {
    offset = static_cast<std::uint32_t>(address - 1 - imageBase());
  }
  char message[] = "Runtime error NNN at HHHH:LLLL.\r\n";
  message[14] = static_cast<char>('0' + errorNumber / 100 % 10);
  message[15] = static_cast<char>('0' + errorNumber / 10 % 10);
  message[16] = static_cast<char>('0' + errorNumber % 10);
  for (int i = 0; i < 4; ++i) {
    message[21 + i] = hexDigit(offset >> (28 - 4 * i));
    message[26 + i] = hexDigit(offset >> (12 - 4 * i));
  }
  const char* at = message;
  std::size_t left = sizeof message - 1;
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, at, left);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      break;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  _exit(errorNumber);
}

}  // namespace dbfread
