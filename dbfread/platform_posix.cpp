// The table file on POSIX systems: open, positioned read, close, and the
// error numbers of their failures.
// 64-bit file positions on 32-bit systems too, whatever the build says.
#define _FILE_OFFSET_BITS 64

#include "dbfread/platform_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/fatal_stop.h"
#include "dbfread/platform_directory.h"

namespace dbfread {

static_assert(sizeof(off_t) == sizeof(std::int64_t), "file positions hold 64 bits");

namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_CLOEXEC;

// The one place that knows how an operating-system error maps to its number.
int errorNumberOf(int error) {
  int number;
  switch (error) {
    case ENOENT:
      number = kErrorFileNotFound;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      number = kErrorPathNotFound;
      break;
    case EMFILE:
    case ENFILE:
      number = kErrorTooManyOpenFiles;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      number = kErrorAccessDenied;
      break;
    case EBADF:
      number = kErrorInvalidHandle;
      break;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM  // Linux: no medium in the drive
    case ENOMEDIUM:
#endif
      number = kErrorDeviceNotReady;
      break;
    case ESPIPE:
      number = kErrorSeek;
      break;
    default:
      number = kErrorHardware;
      break;
  }
  return number;
}

[[noreturn]] void failWithSystemError(int error, const void* callSite) {
  fatalStop(errorNumberOf(error), callSite);
}

// open, retried when a signal interrupts it.
int openRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes a descriptor; 0 or the system's error. On Linux the descriptor is
// released even when close reports EINTR, so that counts as closed.
int closeReleasing(int fd) {
  return close(fd) != 0 && errno != EINTR ? errno : 0;
}

unsigned char lowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (lowerAscii(static_cast<unsigned char>(a[i])) !=
        lowerAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

enum class Match { kFound, kNone, kNotADirectory, kFailed };

// The search for one path component among the entries of its directory.
struct ComponentSearch {
  const char* Component;
  std::size_t Length;
  char Best[kMaxFileNameLength + 1];
  bool Found;
};

void considerEntry(const char* name, void* context) {
  auto& search = *static_cast<ComponentSearch*>(context);
  if (std::strlen(name) != search.Length ||
      !equalIgnoringAsciiCase(name, search.Component, search.Length)) {
    return;
  }
  if (!search.Found || std::memcmp(name, search.Best, search.Length) < 0) {
    std::memcpy(search.Best, name, search.Length);
    search.Found = true;
  }
}

// Replaces the `length` bytes at `component` with the name of the entry of
// `directory` that equals them without regard to ASCII case, the first such
// entry in byte order. A directory that cannot be opened or read is kFailed
// with the system's error in `error`, except a missing one (kNone) or a file
// that is no directory (kNotADirectory).
Match matchComponent(const char* directory, char* component, std::size_t length,
                     int& error) {
  ComponentSearch search{component, length, {}, false};
  error = 0;
  switch (listDirectory(directory, considerEntry, &search, error)) {
    case DirectoryListing::kListed:
      break;
    case DirectoryListing::kNotADirectory:
      return Match::kNotADirectory;
    case DirectoryListing::kCannotOpen:
      return error == ENOENT ? Match::kNone : Match::kFailed;
    case DirectoryListing::kReadFailed:
      // A listing cut short may have missed the match, or a better one.
      return Match::kFailed;
  }
  if (!search.Found) {
    return Match::kNone;
  }
  std::memcpy(component, search.Best, length);
  return Match::kFound;
}

// Rewrites `path` in place, component by component, to names that exist
// there when matched without regard to case. Returns 0 when every component
// was found, else the error number: 2 for the last component, 3 for a
// directory on the way, and the system's own error's number when a directory
// cannot be read.
int resolveIgnoringCase(char* path) {
  std::size_t total = std::strlen(path);
  std::size_t start = 0;
  while (start <= total) {
    std::size_t end = start;
    while (end < total && path[end] != '/') {
      ++end;
    }
    std::size_t length = end - start;
    bool special = length == 0 || (length == 1 && path[start] == '.') ||
                   (length == 2 && path[start] == '.' && path[start + 1] == '.');
    if (!special) {
      char directory[kMaxFileNameLength + 2];
      if (start == 0) {
        std::strcpy(directory, ".");
      } else {
        std::memcpy(directory, path, start);
        directory[start] = '\0';
      }
      int error = 0;
      Match match = matchComponent(directory, path + start, length, error);
      if (match == Match::kFailed) {
        return errorNumberOf(error);
      }
      if (match == Match::kNotADirectory) {
        return kErrorPathNotFound;
      }
      if (match == Match::kNone) {
        return end == total ? kErrorFileNotFound : kErrorPathNotFound;
      }
    }
    start = end + 1;
  }
  return 0;
}

}  // namespace

std::intptr_t platform::standardInputTable(const void* callSite) {
  // Table bytes cannot come from the keyboard.
  if (isatty(STDIN_FILENO)) {
    fatalStop(kErrorFileNotFound, callSite);
  }
  return STDIN_FILENO;
}

std::intptr_t platform::openNamedTable(char* path, const void* callSite) {
  int fd = openRetrying(path, kOpenFlags);
  if (fd < 0 && errno == ENOENT) {
    int resolved = resolveIgnoringCase(path);
    if (resolved != 0) {
      fatalStop(resolved, callSite);
    }
    fd = openRetrying(path, kOpenFlags);
  }
  if (fd < 0) {
    failWithSystemError(errno, callSite);
  }
  return fd;
}

int platform::readTableAt(std::intptr_t handle, unsigned char* into, int count,
                          std::int64_t position, const void* callSite) {
  for (;;) {
    ssize_t got = pread(static_cast<int>(handle), into, static_cast<std::size_t>(count),
                        static_cast<off_t>(position));
    if (got >= 0) {
      return static_cast<int>(got);
    }
    if (errno != EINTR) {
      failWithSystemError(errno, callSite);
    }
  }
}

void platform::closeTable(std::intptr_t handle, const void* callSite) {
  if (int error = closeReleasing(static_cast<int>(handle)); error != 0) {
    failWithSystemError(error, callSite);
  }
}

}  // namespace dbfread
