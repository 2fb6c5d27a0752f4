// The library's platform forms for POSIX systems other than Linux (and for
// Linux too in a DBFREAD_POSIX_FORMS build): the directory listing by
// opendir and readdir. The C
// library allocates the directory stream and its buffer, the one allocation
// of the library, made only when a name must be matched without regard to
// case.
#include "platform/files.h"

#include <dirent.h>

#include <cerrno>

namespace dbfread::platform {

DirectoryListing listDirectory(const char* path, DirectoryVisitor visit, void* context,
                               int& error) {
  DIR* directory;
  do {
    directory = opendir(path);
  } while (directory == nullptr && errno == EINTR);
  if (directory == nullptr) {
    error = errno;
    if (error == ENOENT) {
      return DirectoryListing::Missing;
    }
    return error == ENOTDIR ? DirectoryListing::NotADirectory : DirectoryListing::CannotOpen;
  }
  DirectoryListing outcome = DirectoryListing::Listed;
  for (;;) {
    // readdir tells the end from a failure only through errno.
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) {
        error = errno;
        outcome = DirectoryListing::ReadFailed;
      }
      break;
    }
    visit(entry->d_name, context);
  }
  if (closedir(directory) != 0 && errno != EINTR && outcome == DirectoryListing::Listed) {
    error = errno;
    outcome = DirectoryListing::ReadFailed;
  }
  return outcome;
}

}  // namespace dbfread::platform
