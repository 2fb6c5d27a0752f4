// The value reader's files on POSIX systems: open, read, pread, fstat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbfread/platform_input.h"

namespace dbfread::platform {

namespace {

int descriptorOf(const InputFile& file) { return static_cast<int>(file.Handle); }

void bind(InputFile& file, int fd, bool isStandardInput) {
  struct stat status {};
  file.Handle = fd;
  file.IsOpen = true;
  file.IsStandardInput = isStandardInput;
  file.Seekable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int openInput(const char* path, InputFile& file) {
  file = InputFile{};
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno;
  }
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd);
    return EISDIR;
  }
  bind(file, fd, false);
  return 0;
}

int openStandardInput(InputFile& file) {
  file = InputFile{};
  bind(file, STDIN_FILENO, true);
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
    if (errno != EINTR) {
      return errno;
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

}  // namespace dbfread::platform
