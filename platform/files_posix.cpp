// The library's platform side on every POSIX system: the table file's open,
// positioned read and close, and the error numbers of their failures; the
// value reader's read-only files.
// 64-bit file positions on 32-bit systems too, whatever the build says.
#define _FILE_OFFSET_BITS 64

#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "console/fatal_stop.h"
#include "platform/path_match.h"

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
int closeReleasing(int fd) { return close(fd) != 0 && errno != EINTR ? errno : 0; }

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
    int error = 0;
    switch (matchPathIgnoringCase(path, error)) {
      case PathMatch::Matched:
        break;
      case PathMatch::FileNotFound:
        fatalStop(kErrorFileNotFound, callSite);
      case PathMatch::PathNotFound:
        fatalStop(kErrorPathNotFound, callSite);
      case PathMatch::UnreadableDirectory:
        failWithSystemError(error, callSite);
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

// The value reader's files.
namespace dbfread::platform {

namespace {

int descriptorOf(const InputFile& file) { return static_cast<int>(file.Handle); }

// After EINTR: true when the call is to end rather than be made again.
bool endsHere(const InterruptHook& hook) {
  return hook.Interrupted != nullptr && hook.Interrupted(hook.Context);
}

void bind(InputFile& file, int fd, bool isStandardInput) {
  struct stat status {};
  file.Handle = fd;
  file.IsOpen = true;
  file.IsStandardInput = isStandardInput;
  file.Seekable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int interruptedError() { return EINTR; }

bool waitUntilReady(int fd, bool forWriting, const InterruptHook& hook) {
  pollfd ready{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  while (poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) {
      return false;
    }
    if (endsHere(hook)) {
      errno = EINTR;  // the hook may have set it to anything
      return false;
    }
  }
  return true;
}

int openInput(const char* path, InputFile& file, const InterruptHook& hook) {
  file = InputFile{};
  int fd;
  // Opening a FIFO waits for its writer.
  while ((fd = open(path, O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) {
      return errno;
    }
    if (endsHere(hook)) {
      return EINTR;
    }
  }
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd);
    return EISDIR;
  }
  bind(file, fd, false);
  file.Interrupt = hook;
  return 0;
}

BesideFile openBesideFile(const char* path, InputFile& file, int& error) {
  file = InputFile{};
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  struct stat status {};
  if (fd < 0) {
    error = errno;
    // A socket or a device without its driver refuses the open; it is no
    // regular file either.
    bool other = error != ENOENT && stat(path, &status) == 0 && !S_ISREG(status.st_mode);
    return error == ENOENT || other ? BesideFile::Absent : BesideFile::Failed;
  }
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return BesideFile::Absent;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  bind(file, fd, false);
  return BesideFile::Opened;
}

int openStandardInput(InputFile& file, const InterruptHook& hook) {
  file = InputFile{};
  bind(file, STDIN_FILENO, true);
  file.Interrupt = hook;
  return 0;
}

int readInput(InputFile& file, unsigned char* into, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = read(descriptorOf(file), into, count);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The wait asks the hook itself when a signal interrupts it.
      if (!waitUntilReady(descriptorOf(file), false, file.Interrupt)) {
        return errno;
      }
      continue;
    }
    if (errno != EINTR) {
      return errno;
    }
    if (endsHere(file.Interrupt)) {
      return EINTR;
    }
  }
}

int readInputAt(const InputFile& file, unsigned char* into, std::size_t count,
                std::uint64_t position, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = pread(descriptorOf(file), into, count, static_cast<off_t>(position));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) {
      return errno;
    }
    if (endsHere(file.Interrupt)) {
      return EINTR;
    }
  }
}

int inputSize(const InputFile& file, std::uint64_t& size) {
  struct stat status {};
  if (fstat(descriptorOf(file), &status) != 0) {
    return errno;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

void closeInput(InputFile& file) {
  if (file.IsOpen && !file.IsStandardInput) {
    // The descriptor is released even when close reports a failure.
    close(descriptorOf(file));
  }
  file.IsOpen = false;
}

void describeSystemError(int error, char* message, std::size_t size) {
  if (size == 0) {
    return;
  }
  // strerror_r's two forms (XSI and GNU) differ in their result; strerror of
  // one thread at a time is what both share. The text is copied at once.
  const char* text = std::strerror(error);
  std::size_t length = std::strlen(text);
  if (length >= size) {
    length = size - 1;
  }
  std::memcpy(message, text, length);
  message[length] = '\0';
}

bool stampFolder(const char* path, FolderStamp& stamp) {
  struct stat status {};
  if (stat(path, &status) != 0 || !S_ISDIR(status.st_mode)) {
    return false;
  }
  stamp.Device = static_cast<std::uint64_t>(status.st_dev);
  stamp.Index = static_cast<std::uint64_t>(status.st_ino);
  stamp.ChangeSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  stamp.ChangeNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  stamp.ModifySeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  stamp.ModifyNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  // The change time, which no program can set, comes last of the two.
  stamp.Settled = changedBeforePresentStep(stamp.ChangeSeconds, stamp.ChangeNanoseconds);
  return true;
}

void yieldThread() { sched_yield(); }

}  // namespace dbfread::platform
