// The fatal stop: a numbered run-time error that ends the run.
#include "console/fatal_stop.h"

#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "platform/console.h"

namespace dbfread {

namespace {

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace

void fatalStop(int errorNumber, const void* callSite) {
  // The C streams of a program of one's own hold what it wrote since they
  // last flushed; the console writes out every line as it ends, so its
  // pending bytes are the newest.
  std::fflush(nullptr);
  Console::flushQuietly();
  // A return address points behind its call; one byte back lies inside it.
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(callSite);
  std::uint32_t offset = 0;
  if (address != 0) {
    offset = static_cast<std::uint32_t>(address - 1 - platform::programImageBase());
  }
  char message[] = "Runtime error NNN at HHHH:LLLL.\r\n";
  message[14] = static_cast<char>('0' + errorNumber / 100 % 10);
  message[15] = static_cast<char>('0' + errorNumber / 10 % 10);
  message[16] = static_cast<char>('0' + errorNumber % 10);
  for (int i = 0; i < 4; ++i) {
    message[21 + i] = hexDigit(offset >> (28 - 4 * i));
    message[26 + i] = hexDigit(offset >> (12 - 4 * i));
  }
  platform::writeStandardOutput(message, sizeof message - 1);
  dbfread_end_process(errorNumber);
}

}  // namespace dbfread
