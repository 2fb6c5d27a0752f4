// dbfexport's platform side on Windows: files and standard streams,
// threads, locks, the processor count and the clock.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/output.h"

namespace dbfread::exporter::platform {

namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle fileOf(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

constexpr DWORD kLargestWrite = 1u << 30;  // bytes handed to one WriteFile

void (*interruptCleanup)() = nullptr;
std::atomic<int> interruptsHeld{0};

// The handler runs in a thread of its own: a held interruption waits there
// for the release.
BOOL WINAPI onControl(DWORD) {
  // Polls every 10 ms, so nested holds must all end before the cleanup runs and the process goes.
  while (interruptsHeld.load() > 0) {
    Sleep(10);
  }
  if (interruptCleanup != nullptr) {
    interruptCleanup();
  }
  return FALSE;  // the default handler ends the process
}

}  // namespace

void onInterrupt(void (*cleanup)()) {
  interruptCleanup = cleanup;
  SetConsoleCtrlHandler(onControl, TRUE);
}

FileHandle standardInput() { return fileOf(GetStdHandle(STD_INPUT_HANDLE)); }
FileHandle standardOutput() { return fileOf(GetStdHandle(STD_OUTPUT_HANDLE)); }
FileHandle standardError() { return fileOf(GetStdHandle(STD_ERROR_HANDLE)); }

// GetConsoleMode succeeds only for a console, so a file, a pipe or the NUL device gives false.
bool isTerminal(FileHandle file) {
  DWORD mode = 0;
  return GetConsoleMode(handleOf(file), &mode) != 0;
}

int terminalColumns(FileHandle file) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(handleOf(file), &screen)) {
    return 0;
  }
  // Both edges are inclusive: columns 0 to 119 give 120. This is the width of the visible window,
  // not of the scroll buffer, which may be wider.
  return screen.srWindow.Right - screen.srWindow.Left + 1;
}

// Windows raises no signal for a closed pipe: the write fails.
void ignoreBrokenPipe() {}

WriteResult writeAll(FileHandle file, const void* bytes, std::size_t length, int& error) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    // WriteFile counts in 32 bits, so a plain cast could lose the upper part of length. A 2.5 GiB
    // request goes out as two pieces of 1 GiB and one of 512 MiB.
    DWORD piece = length < kLargestWrite ? static_cast<DWORD>(length) : kLargestWrite;
    DWORD written = 0;
    if (!WriteFile(handleOf(file), next, piece, &written, nullptr)) {
      DWORD code = GetLastError();
      error = static_cast<int>(code);
      return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA ? WriteResult::BrokenPipe
                                                                : WriteResult::Failed;
    }
    next += written;
    length -= written;
  }
  return WriteResult::Ok;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Device, Index and Links are filled only for disk files and folders; for other kinds they stay
// zero, so they cannot tell two pipes apart. False comes only from a failed query, whose code is
// left for GetLastError.
bool factsOfHandle(HANDLE handle, FileFacts& facts) {
  facts = FileFacts{};
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      facts.Kind = FileKind::CharacterDevice;
      return true;
    case FILE_TYPE_PIPE:
      facts.Kind = FileKind::Fifo;
      return true;
    case FILE_TYPE_DISK:
      break;
    default:
      facts.Kind = FileKind::Other;
      return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  facts.Kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
                                                                              : FileKind::Regular;
  facts.Device = information.dwVolumeSerialNumber;
  // Joins the two 32-bit halves into one number: high 1 and low 2 give 0x100000002.
  facts.Index =
      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  facts.Links = information.nNumberOfLinks;
  return true;
}

// A handle that only looks at `path`, following its links; folders open too.
HANDLE openToLook(const char* path) {
  return CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

char* copyOfPath(const char* path) {
  std::size_t length = std::strlen(path);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, path, length + 1);
  }
  return copy;
}

}  // namespace

bool describePath(const char* path, FileFacts& facts, int& error) {
  HANDLE handle = openToLook(path);
  if (handle == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  bool known = factsOfHandle(handle, facts);
  if (!known) {
    // Read before CloseHandle, which may change the last error.
    error = static_cast<int>(GetLastError());
  }
  CloseHandle(handle);
  return known;
}

bool describeFile(FileHandle file, FileFacts& facts) {
  return factsOfHandle(handleOf(file), facts);
}

bool nameMissing(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A name that is a symbolic link (a reparse point) leads to the final name
// of the file it opens; a dangling one is replaced as a name of its own.
bool followLinks(const char* path, LinkTarget& target, int& error) {
  target = LinkTarget{copyOfPath(path), false, false, FileFacts{}};
  // This reports on the name itself, not on what a link leads to, so the reparse bit shows here.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE handle = openToLook(path);
    char final[MAX_PATH * 8];
    DWORD length =
        handle == INVALID_HANDLE_VALUE
            ? 0
            : GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
    // Zero means the link could not be opened or named, and a value of the buffer's size or more
    // means the name did not fit; either way the path as given is kept.
    if (length > 0 && length < sizeof final) {
      std::free(target.Path);
      target.Path = copyOfPath(final);
      target.ThroughLink = true;
    }
  }
  if (target.Path == nullptr) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  // A missing name counts as success with Exists false, and error is set then too, so callers must
  // look at Exists. Path stays allocated when false is returned from here.
  target.Exists = describePath(target.Path, target.Facts, error);
  return target.Exists || nameMissing(error);
}

FileHandle openInPlace(const char* path, FileKind, int& error) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return kNoFile;
  }
  return fileOf(file);
}

// The attributes and access rights of a replaced file come with
// ReplaceFile at the rename.
FileHandle createExclusive(const char* path, const FileFacts*, int& error) {
  // CREATE_NEW fails if the name exists, with a code nameTaken knows. Share mode 0 keeps others
  // from opening the file until it is closed.
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return kNoFile;
  }
  return fileOf(file);
}

// Others may read but not write while this handle is open. The old contents stay, so a shorter
// result needs truncateHere after the last write.
FileHandle openForOverwrite(const char* path, int& error) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return kNoFile;
  }
  return fileOf(file);
}

bool readSome(FileHandle file, void* bytes, std::size_t size, std::size_t& got, int& error) {
  // At most 1 GiB is asked for per call, so got can be below size with more still to come.
  DWORD piece = size < kLargestWrite ? static_cast<DWORD>(size) : kLargestWrite;
  DWORD read = 0;
  if (!ReadFile(handleOf(file), bytes, piece, &read, nullptr)) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  got = read;
  return true;
}

bool rewindFile(FileHandle file, int& error) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handleOf(file), start, nullptr, FILE_BEGIN)) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

bool truncateHere(FileHandle file, int& error) {
  if (!SetEndOfFile(handleOf(file))) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

// Only the count changes here; an interruption that came meanwhile is waiting in onControl and
// goes on about 10 ms or less after the last release. Each true needs a matching false.
void holdInterrupts(bool held) {
  if (held) {
    ++interruptsHeld;
  } else {
    --interruptsHeld;
  }
}

bool nameTaken(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

bool closeFile(FileHandle file, int& error) {
  if (!CloseHandle(handleOf(file))) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

bool renameFile(const char* from, const char* to, int& error) {
  // ReplaceFile keeps the replaced file's attributes and access rights.
  if (GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileA(to, from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  // Reached when the target is missing or ReplaceFile failed; the old file's attributes are not
  // carried over then. Without MOVEFILE_COPY_ALLOWED, a move to another volume fails.
  if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

void removeFile(const char* path) { DeleteFileA(path); }

bool isDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so the folder bit alone would make a missing path
  // look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t uniqueSeed() {
  // The process id goes into the upper half, so two processes reading the same clock value get
  // different seeds.
  return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ monotonicMicroseconds();
}

void exitNow(int status) {
  if (interruptCleanup != nullptr) {
    interruptCleanup();
  }
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace dbfread::exporter::platform

// Threads, locks, the processor count and the clock.
namespace dbfread::exporter::platform {

namespace {

// Thread, Mutex and Condition hold raw Storage that the functions below view as Windows objects;
// one that is too big for its Storage stops the build.
static_assert(sizeof(HANDLE) <= sizeof(Thread::Storage));
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Mutex::Storage));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(Condition::Storage));

struct Start {
  void (*Body)(void*);
  void* Argument;
};

HANDLE& handleOf(Thread& thread) { return *reinterpret_cast<HANDLE*>(thread.Storage); }
CRITICAL_SECTION* sectionOf(Mutex& mutex) {
  return reinterpret_cast<CRITICAL_SECTION*>(mutex.Storage);
}
CONDITION_VARIABLE* conditionOf(Condition& condition) {
  return reinterpret_cast<CONDITION_VARIABLE*>(condition.Storage);
}

DWORD WINAPI runThread(void* argument) {
  Start start = *static_cast<Start*>(argument);
  std::free(argument);
  start.Body(start.Argument);
  return 0;
}

}  // namespace

bool startThread(Thread& thread, void (*body)(void*), void* argument) {
  Start* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) {
    return false;
  }
  *start = Start{body, argument};
  handleOf(thread) = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
  if (handleOf(thread) == nullptr) {
    std::free(start);
    return false;
  }
  return true;
}

// The handle outlives its thread until it is closed, so call this exactly once per started thread;
// the handle is invalid afterwards.
void joinThread(Thread& thread) {
  WaitForSingleObject(handleOf(thread), INFINITE);
  CloseHandle(handleOf(thread));
}

void initMutex(Mutex& mutex) { InitializeCriticalSection(sectionOf(mutex)); }
void destroyMutex(Mutex& mutex) { DeleteCriticalSection(sectionOf(mutex)); }
// A critical section lets its owner enter again, which a default pthread mutex does not promise,
// so code shared between platforms must not lock twice.
void lock(Mutex& mutex) { EnterCriticalSection(sectionOf(mutex)); }
void unlock(Mutex& mutex) { LeaveCriticalSection(sectionOf(mutex)); }
void initCondition(Condition& condition) { InitializeConditionVariable(conditionOf(condition)); }
void destroyCondition(Condition&) {}
void wait(Condition& condition, Mutex& mutex) {
  SleepConditionVariableCS(conditionOf(condition), sectionOf(mutex), INFINITE);
}
void wakeAll(Condition& condition) { WakeAllConditionVariable(conditionOf(condition)); }

int cgroupProcessorQuota(const char*, const char*) { return 0; }

// The processors of the affinity mask (within the process's processor
// group), fewer when the process's job caps its CPU rate, given in 1/100 of
// a percent of the whole machine.
int processorCount() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  int count = static_cast<int>(system.dwNumberOfProcessors);
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  // The mask comes back zero when the process's threads span several processor groups; the count
  // from GetSystemInfo then stands.
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
    int allowed = 0;
    // Each step clears the lowest set bit, so binary 1011 goes to 1010, 1000 and 0, counting 3.
    for (DWORD_PTR mask = processMask; mask != 0; mask &= mask - 1) {
      ++allowed;
    }
    count = allowed;
  }
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  constexpr DWORD kWholeMachine = 10000;
  // A null job handle means the caller's own job; outside a job the query fails and no cap
  // applies. The flags are tested before CpuRate because that field shares its storage with other
  // rate settings.
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                nullptr) &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0 && rate.CpuRate > 0) {
    // Rounds up, so part of a processor counts as one: a rate of 1500 on 8 processors gives (12000
    // + 9999) / 10000 = 2. The rate is a share of the whole machine, so it is scaled by all
    // processors, not by the affinity count.
    unsigned long long granted =
        (static_cast<unsigned long long>(rate.CpuRate) * system.dwNumberOfProcessors +
         kWholeMachine - 1) /
        kWholeMachine;
    if (granted < static_cast<unsigned long long>(count)) {
      count = static_cast<int>(granted);
    }
  }
  return count < 1 ? 1 : count;
}

std::uint64_t monotonicMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Whole seconds and the remainder are scaled apart, because multiplying the full count by
  // 1000000 could overflow: at 10 MHz after about 922337 seconds, under 11 days. At that frequency
  // a count of 123456789 gives 12000000 + 345678 = 12345678.
  return static_cast<std::uint64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                                    now.QuadPart % frequency.QuadPart * 1000000 /
                                        frequency.QuadPart);
}

}  // namespace dbfread::exporter::platform
