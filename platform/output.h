// What dbfexport needs of the operating system: output files, the standard
// streams, threads and their locks, the processor count and a clock.
// output_posix.cpp gives them on every POSIX system, output_windows.cpp on
// Windows; the processor count differs among POSIX systems and lies in
// output_linux.cpp and output_other_posix.cpp.
#ifndef PLATFORM_OUTPUT_H
#define PLATFORM_OUTPUT_H

#include <cstddef>
#include <cstdint>

namespace dbfread::exporter::platform {

// A descriptor on POSIX systems, a handle on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

FileHandle standardInput();
FileHandle standardOutput();
FileHandle standardError();

// True when `file` is a terminal (a console on Windows).
bool isTerminal(FileHandle file);

// The columns of the terminal (console) `file` is; 0 when it is none or
// will not say.
int terminalColumns(FileHandle file);

// Makes a write to a closed pipe fail with an error rather than end the
// process.
void ignoreBrokenPipe();

enum class WriteResult { Ok, BrokenPipe, Failed };

// Writes all `length` bytes, through interrupted and short writes. `error`
// gets the system's error number on failure.
WriteResult writeAll(FileHandle file, const void* bytes, std::size_t length, int& error);

// What a name leads to, its symbolic links followed.
enum class FileKind : std::uint8_t {
  Regular,
  Directory,
  CharacterDevice,  // a terminal, /dev/null; on Windows NUL and CON too
  BlockDevice,
  Fifo,  // a named pipe on Windows
  Socket,
  Other,
};

struct FileFacts {
  FileKind Kind;
  // Device and Index together name the file whatever name it goes by: the
  // device and inode on POSIX systems, the volume and file index on Windows.
  std::uint64_t Device;
  std::uint64_t Index;
  std::uint64_t Links;  // names the file has
  std::uint32_t Mode;   // permission bits; 0 on Windows
  std::uint32_t Owner;  // user and group; 0 on Windows
  std::uint32_t Group;
};

// The facts of what `path` names; false and `error` when it names nothing
// or cannot be looked at.
bool describePath(const char* path, FileFacts& facts, int& error);

// The facts of an open file; false when the system will not say.
bool describeFile(FileHandle file, FileFacts& facts);

// True when `error` says that a name does not exist.
bool nameMissing(int error);

// What a name leads to once its symbolic links are followed.
struct LinkTarget {
  char* Path;        // the caller frees it; it may not exist yet (a dangling link)
  bool Exists;       // Facts then describe it
  bool ThroughLink;  // a symbolic link was followed
  FileFacts Facts;
};

// Follows the links of `path`; false and `error` for a loop of links or a
// name that cannot be looked at.
bool followLinks(const char* path, LinkTarget& target, int& error);

// Opens an existing device, FIFO or socket of kind `kind` for writing, as it
// is: nothing is created, nothing truncated.
FileHandle openInPlace(const char* path, FileKind kind, int& error);

// Creates `path` exclusively (it must not exist) for reading and writing;
// kNoFile and `error` on failure. With `like`, the file gets its owner (when
// the system lets it) and its permissions from the start; without, the
// permissions a new file gets.
FileHandle createExclusive(const char* path, const FileFacts* like, int& error);

// Opens an existing file for writing over its contents from the start.
FileHandle openForOverwrite(const char* path, int& error);

// Reads up to `size` bytes; `got` is 0 at the end. False and `error` on
// failure.
bool readSome(FileHandle file, void* bytes, std::size_t size, std::size_t& got, int& error);

// Moves to the start of `file`.
bool rewindFile(FileHandle file, int& error);

// Ends `file` where its writes have got to.
bool truncateHere(FileHandle file, int& error);

// Holds off an interruption (Ctrl-C, SIGTERM, SIGHUP) while `held`; one that
// came meanwhile takes effect when released.
void holdInterrupts(bool held);

// True when `error`, from createExclusive, says the name was taken.
bool nameTaken(int error);

// Closes a file made by createExclusive; false and `error` when the last
// writes failed on the way to the disk.
bool closeFile(FileHandle file, int& error);

// Renames `from` to `to`, replacing `to` if it exists (on Windows keeping
// its attributes and access rights).
bool renameFile(const char* from, const char* to, int& error);

void removeFile(const char* path);

// True when `path` names a folder.
bool isDirectory(const char* path);

// A number that differs between runs and processes, for temporary names.
std::uint64_t uniqueSeed();

// Microseconds since some fixed point, never going back.
std::uint64_t monotonicMicroseconds();

// Processors the process may run on: those of its affinity mask, fewer when
// a CPU quota grants less time (a cgroup's on Linux, a job's on Windows); at
// least 1.
int processorCount();

// The processors that the CPU quota of the process's own cgroup and of its
// parents grant, rounded up: cgroup v2's cpu.max, v1's cpu.cfs_quota_us over
// cpu.cfs_period_us, read under `cgroupRoot` (/sys/fs/cgroup) for the groups
// that the file `membership` (/proc/self/cgroup) names. 0 when no quota
// applies, and on systems without cgroups.
int cgroupProcessorQuota(const char* cgroupRoot, const char* membership);

// Threads. A thread runs `body(argument)`; joinThread waits for its end.
struct Thread {
  alignas(8) unsigned char Storage[16];
};
bool startThread(Thread& thread, void (*body)(void*), void* argument);
void joinThread(Thread& thread);

// A lock and a condition to wait on under it.
struct Mutex {
  alignas(16) unsigned char Storage[64];
};
struct Condition {
  alignas(16) unsigned char Storage[64];
};
void initMutex(Mutex& mutex);
void destroyMutex(Mutex& mutex);
void lock(Mutex& mutex);
void unlock(Mutex& mutex);
void initCondition(Condition& condition);
void destroyCondition(Condition& condition);
void wait(Condition& condition, Mutex& mutex);
void wakeAll(Condition& condition);

// Runs `cleanup` when the process is interrupted or told to end (Ctrl-C,
// SIGTERM, SIGHUP; a console's close on Windows), then ends it as the
// signal would have; and before exitNow. `cleanup` may only remove files.
void onInterrupt(void (*cleanup)());

// Ends the process at once with `status`, running nothing more than the
// cleanup given to onInterrupt (out of memory leaves no temporary file).
[[noreturn]] void exitNow(int status);

}  // namespace dbfread::exporter::platform

#endif
