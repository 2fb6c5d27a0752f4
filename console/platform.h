// The platform's console device: binding, raw byte input and output, the
// break key and the screen.
#ifndef CONSOLE_PLATFORM_CONSOLE_H
#define CONSOLE_PLATFORM_CONSOLE_H

#include <cstddef>
#include <cstdint>

namespace dbfread::platform {

// A descriptor on POSIX systems, a handle on Windows.
using ConsoleHandle = std::intptr_t;

struct ConsoleDevice {
  ConsoleHandle Input;
  ConsoleHandle Output;
  bool OutputIsTerminal;      // the screen can be cleared
  bool InputIsStandardInput;  // a table cannot come from standard input then
};

// The process's own terminal or console when it has one, so that standard
// input and output stay free; its standard input and output otherwise.
ConsoleDevice openConsoleDevice();

// The device made of the given input and output.
ConsoleDevice consoleDeviceOf(ConsoleHandle input, ConsoleHandle output);

// The process's standard input and output, unbound to any terminal.
ConsoleDevice standardStreams();

// Installs the break key for `device`: a break shows "^C" once and a line
// end and ends the process with status 255. Also makes a closed pipe or a
// hung-up terminal show up as a failed write rather than end the process.
void installBreakKey(const ConsoleDevice& device);

// Writes `length` bytes whole; false when the system refuses.
bool writeConsoleBytes(ConsoleHandle output, const void* bytes, std::size_t length);

enum class ConsoleRead { kByte, kEnd, kFailed };

// Reads one byte into `c`.
ConsoleRead readConsoleByte(ConsoleHandle input, unsigned char& c);

// Blanks the screen of `device`, which is a terminal, and homes the cursor;
// false when the system refuses.
bool clearConsoleScreen(const ConsoleDevice& device);

}  // namespace dbfread::platform

#endif
