// The library's platform seam: the table file's system calls and the
// directory listing that a name matched without regard to case needs.
// platform_posix.cpp gives them on every POSIX system, platform_windows.cpp
// on Windows; the listing differs among POSIX systems and lies in
// platform_linux.cpp and platform_other_posix.cpp.
#ifndef DBFREAD_PLATFORM_H
#define DBFREAD_PLATFORM_H

#include <cstdint>

namespace dbfread::platform {

// The table file. Each ends the run with the run-time error of a failure,
// at `callSite`.

// The process's standard input as the table; 2 when it is the keyboard.
std::intptr_t standardInputTable(const void* callSite);

// The file `path` (NUL-terminated, no NUL inside), opened for reading and
// writing. The platform may rewrite the name in place without changing its
// length, as the case-insensitive match does.
std::intptr_t openNamedTable(char* path, const void* callSite);

// One read of up to `count` (at least 1) bytes at `position` (0 or more);
// how many were delivered, 0 only at the end of the file.
int readTableAt(std::intptr_t handle, unsigned char* into, int count, std::int64_t position,
                const void* callSite);

// Closes a table opened by name.
void closeTable(std::intptr_t handle, const void* callSite);

// The directory listing, POSIX systems only.

enum class DirectoryListing {
  kListed,         // every entry was visited
  kMissing,        // no such directory
  kNotADirectory,  // the path names something else
  kCannotOpen,     // the directory cannot be opened; `error` holds the reason
  kReadFailed,     // reading or closing it failed; `error` holds the reason
};

// Called with the NUL-terminated name of each entry, "." and ".." included.
using DirectoryVisitor = void (*)(const char* name, void* context);

// Visits every entry of the directory `path` in the order the system keeps
// them. `error` receives the system's error number when the listing fails.
DirectoryListing listDirectory(const char* path, DirectoryVisitor visit, void* context, int& error);

}  // namespace dbfread::platform

#endif
