// The library's platform forms for POSIX systems other than Linux (and for
// Linux too in a DBFREAD_POSIX_FORMS build): the directory listing by
// opendir and readdir. The C
// library allocates the directory stream and its buffer, the one allocation
// of the library, made only when a name must be matched without regard to
// case; and the clock that stamps a folder's changes.
#include "platform/files.h"

#include <dirent.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace dbfread::platform {

namespace {

// A system's file times may come from a clock coarser than the real-time
// clock read here: a kernel's clock that moves once a tick (50 ms covers a
// tick of 20 a second), or whole seconds on a file system that keeps no
// finer time (FAT keeps two seconds).
constexpr std::int64_t kTickNanoseconds = 50'000'000;
constexpr std::int64_t kCoarsestStampSeconds = 2;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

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

bool changedBeforePresentStep(std::int64_t seconds, std::int64_t nanoseconds) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return false;
  }
  if (nanoseconds == 0) {
    return now.tv_sec >= seconds + kCoarsestStampSeconds;
  }
  std::int64_t since = (now.tv_sec - seconds) * kNanosecondsPerSecond + (now.tv_nsec - nanoseconds);
  return since > kTickNanoseconds;
}

}  // namespace dbfread::platform
