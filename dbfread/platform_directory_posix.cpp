// The directory listing on POSIX systems: fdopendir and readdir. The C
// library allocates the directory stream and its buffer, the one allocation
// of the library, made only when a name must be matched without regard to
// case.
#include "dbfread/platform_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dbfread {

DirectoryListing listDirectory(const char* path, DirectoryVisitor visit, void* context,
                               int& error) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ENOTDIR ? DirectoryListing::kNotADirectory : DirectoryListing::kCannotOpen;
  }
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    error = errno;
    close(fd);
    return DirectoryListing::kCannotOpen;
  }
  DirectoryListing outcome = DirectoryListing::kListed;
  for (;;) {
    // readdir tells the end from a failure only through errno.
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) {
        error = errno;
        outcome = DirectoryListing::kReadFailed;
      }
      break;
    }
    visit(entry->d_name, context);
  }
  closedir(directory);
  return outcome;
}

}  // namespace dbfread
