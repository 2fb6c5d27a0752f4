// The system's text for an error number, the one form that every part
// writes: the library's errors and dbfexport's messages alike.
// system_error_posix.cpp gives it on every POSIX system,
// system_error_windows.cpp on Windows; it is linked into the library, and
// the programs take it from there.
#ifndef PLATFORM_SYSTEM_ERROR_H
#define PLATFORM_SYSTEM_ERROR_H

#include <cstddef>

namespace dbfread::platform {

// The system's text for `error` into `text` (`size` bytes, NUL-terminated,
// cut to fit), in the form Linux writes: "No such file or directory", with
// no trailing period or line end, and "Unknown error N" for a number the
// system has no text for. Nothing is written when `size` is 0.
void systemErrorText(int error, char* text, std::size_t size);

}  // namespace dbfread::platform

#endif
