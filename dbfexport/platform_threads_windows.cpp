// dbfexport's threads, locks, processor count and clock on Windows.
#include <windows.h>

#include <cstdlib>

#include "dbfexport/platform.h"

namespace dbfread::exporter::platform {

namespace {

// Puts the Thread, Mutex and Condition types on top of Win32 threads, critical sections and
// condition variables, kept in place in their Storage bytes; the asserts stop the build where one
// would not fit. startThread hands body and argument to runThread in a heap block that the new
// thread frees. A started thread needs one joinThread, which also gives up its handle.
static_assert(sizeof(HANDLE) <= sizeof(Thread::Storage));
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Mutex::Storage));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(Condition::Storage));

struct Start {
  void (*Body)(void*);
  void* Argument;
};

HANDLE& handleOf(Thread& thread) { return *reinterpret_cast<HANDLE*>(thread.Storage); }
CRITICAL_SECTION* sectionOf(Mutex& mutex) { return reinterpret_cast<CRITICAL_SECTION*>(mutex.Storage); }
CONDITION_VARIABLE* conditionOf(Condition& condition) {
  return reinterpret_cast<CONDITION_VARIABLE*>(condition.Storage);
}

DWORD WINAPI runThread(void* argument) {
  // Copied to the stack first, since the block is gone before the body starts.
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
  // CreateThread reports failure as null, not as INVALID_HANDLE_VALUE; the block then still
  // belongs to this function.
  if (handleOf(thread) == nullptr) {
    std::free(start);
    return false;
  }
  return true;
}

void joinThread(Thread& thread) {
  WaitForSingleObject(handleOf(thread), INFINITE);
  // The handle stays open after the thread ends, so it is closed here; joining twice would use a
  // closed handle.
  CloseHandle(handleOf(thread));
}

void initMutex(Mutex& mutex) { InitializeCriticalSection(sectionOf(mutex)); }
void destroyMutex(Mutex& mutex) { DeleteCriticalSection(sectionOf(mutex)); }
void lock(Mutex& mutex) { EnterCriticalSection(sectionOf(mutex)); }
void unlock(Mutex& mutex) { LeaveCriticalSection(sectionOf(mutex)); }
void initCondition(Condition& condition) { InitializeConditionVariable(conditionOf(condition)); }
// A Windows condition variable holds nothing that needs releasing.
void destroyCondition(Condition&) {}
void wait(Condition& condition, Mutex& mutex) {
  SleepConditionVariableCS(conditionOf(condition), sectionOf(mutex), INFINITE);
}
void wakeAll(Condition& condition) { WakeAllConditionVariable(conditionOf(condition)); }

int processorCount() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors < 1 ? 1 : static_cast<int>(system.dwNumberOfProcessors);
}

std::uint64_t monotonicMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Whole seconds and the remainder are scaled apart, because the full count times 1000000 would
  // overflow much sooner.
  return static_cast<std::uint64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                                    now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

}  // namespace dbfread::exporter::platform
