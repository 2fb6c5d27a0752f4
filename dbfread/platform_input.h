// The value reader's files: read-only open, sequential and positioned reads,
// size, close. Unlike the table file of the db* operations, every failure
// comes back as the system's error number; nothing here ends the process.
// Each platform gives these in platform_input_<platform>.cpp.
#ifndef DBFREAD_PLATFORM_INPUT_H
#define DBFREAD_PLATFORM_INPUT_H

#include <cstddef>
#include <cstdint>

namespace dbfread::platform {

struct InputFile {
  std::intptr_t Handle;  // a file descriptor on POSIX systems, a handle on Windows
  bool IsOpen;
  bool IsStandardInput;  // never closed here
  bool Seekable;         // a regular file: positioned reads and a size work
};

// Each returns 0 or the system's error number (errno, GetLastError()).

// Opens `path` (NUL-terminated) for reading only. A folder gives EISDIR's
// equivalent rather than a handle that fails at the first read.
int openInput(const char* path, InputFile& file);

// Binds standard input, which stays open when the file is closed.
int openStandardInput(InputFile& file);

// One sequential read of up to `count` bytes; `got` 0 only at the end of the
// file. Interrupted calls are made again.
int readInput(InputFile& file, unsigned char* into, std::size_t count, std::size_t& got);

// One positioned read, which leaves the sequential position alone and may run
// in several threads at once on one file. `got` 0 only at the end.
int readInputAt(const InputFile& file, unsigned char* into, std::size_t count,
                std::uint64_t position, std::size_t& got);

// The size of a seekable file.
int inputSize(const InputFile& file, std::uint64_t& size);

// Closes the file unless it is standard input; a closed file stays closed.
void closeInput(InputFile& file);

// The system's text for `error` into `message` (`size` bytes, NUL-terminated).
void describeSystemError(int error, char* message, std::size_t size);

}  // namespace dbfread::platform

#endif
