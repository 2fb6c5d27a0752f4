// The platform's directory listing, for matching a file name without regard
// to case.
#ifndef DBFREAD_PLATFORM_DIRECTORY_H
#define DBFREAD_PLATFORM_DIRECTORY_H

namespace dbfread {

enum class DirectoryListing {
  kListed,         // every entry was visited
  kNotADirectory,  // the path names something else
  kCannotOpen,     // the directory cannot be opened; `error` holds the reason
  kReadFailed,     // reading or closing it failed; `error` holds the reason
};

// Called with the NUL-terminated name of each entry, "." and ".." included.
using DirectoryVisitor = void (*)(const char* name, void* context);

// Visits every entry of the directory `path` in the order the system keeps
// them. `error` receives the system's error number when the listing fails.
DirectoryListing listDirectory(const char* path, DirectoryVisitor visit, void* context, int& error);

}  // namespace dbfread

#endif
