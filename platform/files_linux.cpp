// The library's platform forms for Linux: the directory listing by the
// getdents64 system call into a buffer on the stack, so that nothing is
// allocated (the record layout is the kernel's, the same under every C
// library), and the clock that stamps a folder's changes.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dbfread::platform {

namespace {

constexpr int kDirectoryBufferSize = 4096;  // bytes of one getdents64 batch
// A getdents64 record: OFFSET SIZE MEANING
//   0  8  inode number
//   8  8  offset of the next record in the directory
//  16  2  length of this record (native byte order)
//  18  1  file type
//  19  -  the name, NUL-terminated, padded to 8 bytes
constexpr int kRecordLengthAt = 16;
constexpr int kNameAt = 19;
constexpr std::int64_t kCoarsestStampSeconds = 2;  // FAT's step of a modification time

}  // namespace

DirectoryListing listDirectory(const char* path, DirectoryVisitor visit, void* context,
                               int& error) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT) {
      return DirectoryListing::Missing;
    }
    return error == ENOTDIR ? DirectoryListing::NotADirectory : DirectoryListing::CannotOpen;
  }
  alignas(8) char entries[kDirectoryBufferSize];
  DirectoryListing outcome = DirectoryListing::Listed;
  for (;;) {
    long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = errno;
      outcome = DirectoryListing::ReadFailed;
      break;
    }
    if (got == 0) {
      break;
    }
    for (long at = 0; at < got;) {
      std::uint16_t recordLength;
      std::memcpy(&recordLength, entries + at + kRecordLengthAt, sizeof recordLength);
      visit(entries + at + kNameAt, context);
      at += recordLength;
    }
  }
  // The descriptor is released even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR && outcome == DirectoryListing::Listed) {
    error = errno;
    outcome = DirectoryListing::ReadFailed;
  }
  return outcome;
}

// Linux stamps a change with its coarse clock, which moves once a tick: a
// change stamped before the tick that clock reads now cannot share its stamp
// with a later one. A stamp of whole seconds comes from a file system that
// keeps no finer time (FAT keeps two seconds): it is settled two seconds on.
bool changedBeforePresentStep(std::int64_t seconds, std::int64_t nanoseconds) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
    return false;
  }
  if (nanoseconds == 0) {
    return now.tv_sec >= seconds + kCoarsestStampSeconds;
  }
  return seconds < now.tv_sec || (seconds == now.tv_sec && nanoseconds < now.tv_nsec);
}

}  // namespace dbfread::platform
