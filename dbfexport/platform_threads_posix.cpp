// dbfexport's threads, locks, processor count and clock on POSIX systems.
#include "dbfexport/platform.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace dbfread::exporter::platform {

namespace {

// Wraps pthreads behind the Thread, Mutex and Condition types, whose raw Storage bytes hold the
// native objects; the asserts stop the build where one would not fit. startThread passes the body
// and its argument to runThread in a heap block, and joinThread waits for that thread to end. A
// mutex or condition has to be initialised before its first use and destroyed after its last.
static_assert(sizeof(pthread_t) <= sizeof(Thread::Storage));
static_assert(sizeof(pthread_mutex_t) <= sizeof(Mutex::Storage));
static_assert(sizeof(pthread_cond_t) <= sizeof(Condition::Storage));

struct Start {
  void (*Body)(void*);
  void* Argument;
};

pthread_t& threadOf(Thread& thread) { return *reinterpret_cast<pthread_t*>(thread.Storage); }
pthread_mutex_t* mutexOf(Mutex& mutex) { return reinterpret_cast<pthread_mutex_t*>(mutex.Storage); }
pthread_cond_t* conditionOf(Condition& condition) {
  return reinterpret_cast<pthread_cond_t*>(condition.Storage);
}


void* runThread(void* argument) {
  Start start = *static_cast<Start*>(argument);
  // The new thread owns the block; freeing it before the body runs means a long body does not keep
  // it.
  std::free(argument);
  start.Body(start.Argument);
  return nullptr;
}

}  // namespace

bool startThread(Thread& thread, void (*body)(void*), void* argument) {
  Start* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) {
    return false;
  }
  *start = Start{body, argument};
  if (pthread_create(&threadOf(thread), nullptr, runThread, start) != 0) {
    // No thread was created, so runThread will not free the block.
    std::free(start);
    return false;
  }
  return true;
}

void joinThread(Thread& thread) { pthread_join(threadOf(thread), nullptr); }

void initMutex(Mutex& mutex) { pthread_mutex_init(mutexOf(mutex), nullptr); }
void destroyMutex(Mutex& mutex) { pthread_mutex_destroy(mutexOf(mutex)); }
void lock(Mutex& mutex) { pthread_mutex_lock(mutexOf(mutex)); }
void unlock(Mutex& mutex) { pthread_mutex_unlock(mutexOf(mutex)); }
void initCondition(Condition& condition) { pthread_cond_init(conditionOf(condition), nullptr); }
void destroyCondition(Condition& condition) { pthread_cond_destroy(conditionOf(condition)); }
// The caller holds the mutex, which is released during the sleep and held again on return. Wakeups
// can be spurious, so the awaited state needs testing in a loop.
void wait(Condition& condition, Mutex& mutex) {
  pthread_cond_wait(conditionOf(condition), mutexOf(mutex));
}
void wakeAll(Condition& condition) { pthread_cond_broadcast(conditionOf(condition)); }

int processorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which becomes 1.
  return count < 1 ? 1 : static_cast<int>(count);
}

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 3 s and 250000999 ns give 3250000; the rest of a microsecond is dropped.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace dbfread::exporter::platform
