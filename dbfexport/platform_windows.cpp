// dbfexport's platform side on Windows: files and standard streams,
// threads, locks, the processor count and the clock.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "dbfexport/platform.h"

namespace dbfread::exporter::platform {

namespace {

// Implements the platform functions with Win32 calls, a FileHandle being a HANDLE cast to the
// public type. The file functions report failure as a GetLastError code in `error`, which
// nameTaken and errorText interpret. Threads, mutexes and conditions are kept in raw Storage bytes
// of the public types and reached through casting accessors. The interrupt cleanup is the one
// shared variable: onInterrupt sets it and the console control handler calls it. processorCount
// combines the affinity mask with the job's CPU cap.
HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle fileOf(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

constexpr DWORD kLargestWrite = 1u << 30;  // bytes handed to one WriteFile

void (*interruptCleanup)() = nullptr;

// Windows calls this on a thread of its own while the other threads keep running, so what the
// cleanup reads must bear concurrent changes. The event type is ignored: closing the console runs
// the cleanup just as Ctrl+C does.
BOOL WINAPI onControl(DWORD) {
  if (interruptCleanup != nullptr) {
    interruptCleanup();
  }
  return FALSE;  // the default handler ends the process
}

}  // namespace

void onInterrupt(void (*cleanup)()) {
  // Set before the handler is registered, so the first event already finds it.
  interruptCleanup = cleanup;
  SetConsoleCtrlHandler(onControl, TRUE);
}

FileHandle standardOutput() { return fileOf(GetStdHandle(STD_OUTPUT_HANDLE)); }
FileHandle standardError() { return fileOf(GetStdHandle(STD_ERROR_HANDLE)); }

bool isTerminal(FileHandle file) {
  DWORD mode = 0;
  // The call succeeds only for console handles, so a redirected file or pipe gives false.
  return GetConsoleMode(handleOf(file), &mode) != 0;
}

// Windows raises no signal for a closed pipe: the write fails.
void ignoreBrokenPipe() {}

WriteResult writeAll(FileHandle file, const void* bytes, std::size_t length, int& error) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    // WriteFile takes a 32-bit length, while `length` may be larger: 2.5 GiB goes out as pieces of
    // 1, 1 and 0.5 GiB.
    DWORD piece = length < kLargestWrite ? static_cast<DWORD>(length) : kLargestWrite;
    DWORD written = 0;
    if (!WriteFile(handleOf(file), next, piece, &written, nullptr)) {
      DWORD code = GetLastError();
      error = static_cast<int>(code);
      // A pipe whose reader has gone reports either code, depending on how far its closing has
      // got.
      return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA ? WriteResult::BrokenPipe
                                                                : WriteResult::Failed;
    }
    next += written;
    length -= written;
  }
  return WriteResult::Ok;
}

FileHandle createExclusive(const char* path, int& error) {
  // CREATE_NEW fails when the name exists. Share mode 0 keeps others from opening, renaming or
  // deleting the file until the handle is closed, so closeFile has to come before renameFile or
  // removeFile.
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return kNoFile;
  }
  return fileOf(file);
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
  // Without the flag an existing target would make the move fail. Copying is not allowed either,
  // so both names must be on one volume.
  if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

void removeFile(const char* path) { DeleteFileA(path); }

bool isDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  // The failure value has all bits set, the directory bit among them, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void errorText(int error, char* text, std::size_t size) {
  // No arguments are passed, so inserts such as %1 must be left as they stand. The result is the
  // length without the terminator, or 0 when the system has no text for the code.
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text,
                     static_cast<DWORD>(size), nullptr);
  // The system's texts end in a full stop and a line end.
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
    // "Access is denied." with its line end becomes "Access is denied".
    --length;
  }
  if (length == 0) {
    std::snprintf(text, size, "error %d", error);
  } else {
    text[length] = '\0';
  }
}

std::uint64_t uniqueSeed() {
  // The process id fills the upper half, so processes started in the same microsecond get
  // different seeds.
  return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ monotonicMicroseconds();
}

void exitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace dbfread::exporter::platform

// Threads, locks, the processor count and the clock.
namespace dbfread::exporter::platform {

namespace {

// The accessors cast Storage to these types, so each must fit or it would overwrite its
// neighbours.
static_assert(sizeof(HANDLE) <= sizeof(Thread::Storage));
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Mutex::Storage));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(Condition::Storage));

struct Start {
  void (*Body)(void*);
  void* Argument;
};

// Returns a reference, so startThread can store the new handle through it.
HANDLE& handleOf(Thread& thread) { return *reinterpret_cast<HANDLE*>(thread.Storage); }
CRITICAL_SECTION* sectionOf(Mutex& mutex) {
  return reinterpret_cast<CRITICAL_SECTION*>(mutex.Storage);
}
CONDITION_VARIABLE* conditionOf(Condition& condition) {
  return reinterpret_cast<CONDITION_VARIABLE*>(condition.Storage);
}

DWORD WINAPI runThread(void* argument) {
  // Copied and freed first, so the heap block does not last as long as the thread.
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
  // Once the thread exists it owns `start`; only a failed creation leaves it to be freed here.
  if (handleOf(thread) == nullptr) {
    std::free(start);
    return false;
  }
  return true;
}

// Closes the handle after the wait, so a thread can be joined only once.
void joinThread(Thread& thread) {
  WaitForSingleObject(handleOf(thread), INFINITE);
  CloseHandle(handleOf(thread));
}

void initMutex(Mutex& mutex) { InitializeCriticalSection(sectionOf(mutex)); }
void destroyMutex(Mutex& mutex) { DeleteCriticalSection(sectionOf(mutex)); }
// A critical section lets its owner enter again, which a default pthread mutex does not, so shared
// callers cannot rely on it.
void lock(Mutex& mutex) { EnterCriticalSection(sectionOf(mutex)); }
void unlock(Mutex& mutex) { LeaveCriticalSection(sectionOf(mutex)); }
void initCondition(Condition& condition) { InitializeConditionVariable(conditionOf(condition)); }
// A Windows condition variable holds nothing that needs releasing.
void destroyCondition(Condition&) {}
// The caller must have entered the mutex, which is left during the wait and entered again on
// return. Wakeups can be spurious, so the awaited state has to be tested in a loop.
void wait(Condition& condition, Mutex& mutex) {
  SleepConditionVariableCS(conditionOf(condition), sectionOf(mutex), INFINITE);
}
void wakeAll(Condition& condition) { WakeAllConditionVariable(conditionOf(condition)); }

// Windows has no cgroups, so both arguments are ignored.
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
  // The mask is zero for a process with threads in several processor groups; the system's count
  // then stands.
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
    int allowed = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000 and 0, which counts 3.
    for (DWORD_PTR mask = processMask; mask != 0; mask &= mask - 1) {
      ++allowed;
    }
    count = allowed;
  }
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  constexpr DWORD kWholeMachine = 10000;
  // A null job means the one this process runs in; outside a job the query fails and nothing is
  // capped. Without the hard cap the rate may be exceeded when the machine is idle, so it is not
  // applied.
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                nullptr) &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0 && rate.CpuRate > 0) {
    // Rounded up to whole processors: a rate of 2600 on 8 processors is 2.08 and grants 3.
    unsigned long long granted =
        (static_cast<unsigned long long>(rate.CpuRate) * system.dwNumberOfProcessors +
         kWholeMachine - 1) /
        kWholeMachine;
    // The cap only lowers the count, since the affinity mask may already allow fewer.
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
  // Whole seconds and remainder are scaled apart, because multiplying the full counter by 1000000
  // could overflow. At 10,000,000 ticks a second, 25,000,000 ticks give 2,000,000 + 500,000.
  return static_cast<std::uint64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                                    now.QuadPart % frequency.QuadPart * 1000000 /
                                        frequency.QuadPart);
}

}  // namespace dbfread::exporter::platform
