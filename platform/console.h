// The console's platform seam: the console device (binding, raw byte input
// and output, the break key, the screen) and what the fatal stop needs (the
// program image's base, standard output, the end of the process).
// console_posix.cpp gives them on every POSIX system, console_windows.cpp on
// Windows; the few forms that differ among POSIX systems are in
// console_linux.cpp and console_other_posix.cpp.
#ifndef PLATFORM_CONSOLE_H
#define PLATFORM_CONSOLE_H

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

// Writes `length` bytes with one write of one byte each, so that each
// reaches the device on its own; false when the system refuses.
bool writeConsoleEachByte(ConsoleHandle output, const void* bytes, std::size_t length);

enum class ConsoleRead { Byte, End, Failed };

// Reads one byte into `c`.
ConsoleRead readConsoleByte(ConsoleHandle input, unsigned char& c);

// Blanks the screen of `device`, which is a terminal, and homes the cursor;
// false when the system refuses.
bool clearConsoleScreen(const ConsoleDevice& device);

// The address the program image is loaded at, so that a code address can be
// given as an offset into the image file.
std::uintptr_t programImageBase();

// Writes `length` bytes to the process's standard output, as far as it
// takes them; failures are ignored, for nothing is left to report them.
void writeStandardOutput(const char* bytes, std::size_t length);

// POSIX systems only: true when the signal with this si_code was raised by
// the terminal, whose line discipline may already have echoed "^C"; false
// when another process sent it. Async-signal-safe.
bool breakCameFromTerminal(int signalCode);

}  // namespace dbfread::platform

// Ends the process at once with `status`. Its name is a C one so that a
// build can put a function of its own in its place at link time (the fuzz
// targets' --wrap) without spelling a mangled name.
extern "C" [[noreturn]] void dbfread_end_process(int status);

#endif
