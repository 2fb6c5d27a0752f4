// What the fatal stop needs of the platform: where the program image lies,
// standard output, and the end of the process.
#ifndef CONSOLE_PLATFORM_FATAL_STOP_H
#define CONSOLE_PLATFORM_FATAL_STOP_H

#include <cstddef>
#include <cstdint>

namespace dbfread::platform {

// The address the program image is loaded at, so that a code address can be
// given as an offset into the image file.
std::uintptr_t programImageBase();

// Writes `length` bytes to the process's standard output, as far as it
// takes them; failures are ignored, for nothing is left to report them.
void writeStandardOutput(const char* bytes, std::size_t length);

// Ends the process at once with `status`.
[[noreturn]] void endProcess(int status);

}  // namespace dbfread::platform

#endif
