// The library's platform seam: the table file's system calls, the value
// reader's read-only files, and the directory listing that a name matched
// without regard to case needs.
// files_posix.cpp gives them on every POSIX system, files_windows.cpp on
// Windows; the listing differs among POSIX systems and lies in
// files_linux.cpp and files_other_posix.cpp.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstddef>
#include <cstdint>

namespace dbfread {

inline constexpr int kMaxFileNameLength = 79;  // characters of a name used to open

}  // namespace dbfread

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

// The directory listing, POSIX systems only: on Windows, whose file systems
// ignore case themselves, a name opens as it is given and listDirectory
// lists nothing (CannotOpen).

enum class DirectoryListing {
  Listed,         // every entry was visited
  Missing,        // no such directory
  NotADirectory,  // the path names something else
  CannotOpen,     // the directory cannot be opened; `error` holds the reason
  ReadFailed,     // reading or closing it failed; `error` holds the reason
};

// Called with the NUL-terminated name of each entry, "." and ".." included.
using DirectoryVisitor = void (*)(const char* name, void* context);

// Visits every entry of the directory `path` in the order the system keeps
// them. `error` receives the system's error number when the listing fails.
DirectoryListing listDirectory(const char* path, DirectoryVisitor visit, void* context, int& error);

// What tells whether a folder's entries changed since it was listed: its
// identity and the times of its last changes, which every entry created,
// removed or renamed moves.
struct FolderStamp {
  std::uint64_t Device;
  std::uint64_t Index;
  std::int64_t ChangeSeconds;
  std::int64_t ChangeNanoseconds;
  std::int64_t ModifySeconds;
  std::int64_t ModifyNanoseconds;
  // The last change lies before the clock's present step, so that a change
  // from now on gives the folder another stamp; a folder changed within the
  // step may change again under the same one.
  bool Settled;
};

// The stamp of the folder `path` (followed through links): false when it is
// no folder, cannot be told, or, on Windows, is never listed.
bool stampFolder(const char* path, FolderStamp& stamp);

// Whether a change stamped at `seconds` and `nanoseconds` lies before the
// present step of the clock that stamps the file system's changes.
bool changedBeforePresentStep(std::int64_t seconds, std::int64_t nanoseconds);

// Lets other threads run while this one waits for one of them.
void yieldThread();

// What a blocking open, read or wait does when a signal interrupts it: it
// asks Interrupted (when set), and ends with interruptedError() when the
// answer is true; otherwise, and without a hook, it is made again.
struct InterruptHook {
  bool (*Interrupted)(void* context) = nullptr;
  void* Context = nullptr;
};

// The error number of a call that its InterruptHook ended: EINTR on POSIX
// systems.
int interruptedError();

// Waits, on POSIX systems only, until the descriptor `fd` can be read or
// (`forWriting`) written: one that a parent left non-blocking refuses a call
// it cannot serve at once, and waiting is what a blocking one would have
// done. False when the wait itself fails, or `hook` ended it (errno is then
// EINTR). dbfexport's output waits so too.
bool waitUntilReady(int fd, bool forWriting, const InterruptHook& hook = InterruptHook{});

// The value reader's files: read-only, and every failure comes back as the
// system's error number (errno, GetLastError()); nothing here ends the run.

struct InputFile {
  std::intptr_t Handle;  // a file descriptor on POSIX systems, a handle on Windows
  bool IsOpen;
  bool IsStandardInput;     // never closed here
  bool Seekable;            // a regular file: positioned reads and a size work
  InterruptHook Interrupt;  // what its reads do when a signal interrupts them
};

// Each returns 0 or the system's error number (errno, GetLastError()).

// Opens `path` (NUL-terminated) for reading only; the open, and the file's
// reads after it, are interrupted as `hook` says. A folder gives EISDIR's
// equivalent rather than a handle that fails at the first read.
int openInput(const char* path, InputFile& file, const InterruptHook& hook = InterruptHook{});

// How opening a file found beside the table went.
enum class BesideFile {
  Opened,  // a regular file, open
  Absent,  // nothing of the name, or something other than a regular file
  Failed,  // a file of the name that cannot be opened; `error` holds the reason
};

// Opens a file found beside the table (a memo file, a .cpg) for reading
// only, without waiting on it as opening a FIFO without a writer or a device
// waits, and keeps it only when it is a regular file.
BesideFile openBesideFile(const char* path, InputFile& file, int& error);

// Binds standard input, which stays open when the file is closed; its reads
// are interrupted as `hook` says.
int openStandardInput(InputFile& file, const InterruptHook& hook = InterruptHook{});

// One sequential read of up to `count` bytes; `got` 0 only at the end of the
// file. Interrupted calls are made again unless the file's hook ends them,
// and a descriptor that a parent left non-blocking is waited on until it has
// bytes, as a blocking one is.
int readInput(InputFile& file, unsigned char* into, std::size_t count, std::size_t& got);

// One positioned read, which leaves the sequential position alone and may run
// in several threads at once on one file. `got` 0 only at the end; an
// interrupted call is made again unless the file's hook ends it.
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
