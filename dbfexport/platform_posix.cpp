// dbfexport's platform side on POSIX systems: files and standard streams,
// threads, locks and the clock.
#include "dbfexport/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfread/platform/platform.h"

namespace dbfread::exporter::platform {

namespace {

// Implements the platform functions with POSIX calls, a FileHandle being a file descriptor in a
// wider type. The file functions report failure through an errno value in `error`, which nameTaken
// and errorText interpret. Threads, mutexes and conditions live in raw Storage bytes of the public
// types, and small accessors cast these to the pthread types. The one shared variable is the
// interrupt cleanup, which onInterrupt sets and the signal handler calls.
int descriptorOf(FileHandle file) { return static_cast<int>(file); }

void (*interruptCleanup)() = nullptr;

// After the cleanup the default action is restored and the signal raised again, so the process
// still ends by that signal and its parent can see so. The signal is blocked while its handler
// runs, so the raise takes effect on return.
void onSignal(int signalNumber) {
  if (interruptCleanup != nullptr) {
    interruptCleanup();
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void onInterrupt(void (*cleanup)()) {
  // Stored before the handlers are installed, so the first signal already finds it.
  interruptCleanup = cleanup;
  static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signalNumber : kSignals) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

FileHandle standardOutput() { return STDOUT_FILENO; }
FileHandle standardError() { return STDERR_FILENO; }

bool isTerminal(FileHandle file) { return isatty(descriptorOf(file)) == 1; }

// With the signal ignored, a write to a closed pipe fails with EPIPE, which writeAll turns into
// BrokenPipe; by default the signal would end the process.
void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

WriteResult writeAll(FileHandle file, const void* bytes, std::size_t length, int& error) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was written.
    ssize_t written = write(descriptorOf(file), next, length);
    if (written < 0) {
      // An interrupted write is repeated at once, and one on a full non-blocking descriptor after
      // waitUntilReady succeeds.
      if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                             dbfread::platform::waitUntilReady(descriptorOf(file), true))) {
        continue;
      }
      error = errno;
      return errno == EPIPE ? WriteResult::BrokenPipe : WriteResult::Failed;
    }
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return WriteResult::Ok;
}

FileHandle createExclusive(const char* path, int& error) {
  int fd;
  do {
    // O_EXCL makes the test for the name and the creation one step, so two processes cannot both
    // get it. The umask narrows the 0666 permissions.
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  return fd;
}

bool nameTaken(int error) { return error == EEXIST; }

bool closeFile(FileHandle file, int& error) {
  // An interrupted close counts as done. On Linux the descriptor is already released, and a second
  // close could hit a file that another thread has just opened.
  if (close(descriptorOf(file)) != 0 && errno != EINTR) {
    error = errno;
    return false;
  }
  return true;
}

bool renameFile(const char* from, const char* to, int& error) {
  // Replaces an existing file at `to` in one step, but fails across file systems.
  if (rename(from, to) != 0) {
    error = errno;
    return false;
  }
  return true;
}

void removeFile(const char* path) { unlink(path); }

bool isDirectory(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

void errorText(int error, char* text, std::size_t size) {
  std::snprintf(text, size, "%s", std::strerror(error));
}

bool exists(const char* path) {
  struct stat status;
  // stat follows symbolic links, so a dangling link counts as absent, as does a path that cannot
  // be examined.
  return stat(path, &status) == 0;
}

std::uint64_t uniqueSeed() {
  // The process id fills the upper half, so processes started in the same microsecond get
  // different seeds.
  return (static_cast<std::uint64_t>(getpid()) << 32) ^ monotonicMicroseconds();
}

// Skips exit handlers and leaves stdio buffers unflushed.
void exitNow(int status) { _exit(status); }

}  // namespace dbfread::exporter::platform

// Threads, locks and the clock.
namespace dbfread::exporter::platform {

namespace {

// The accessors below cast Storage to these types, so a type that outgrew it would overwrite its
// neighbours.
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
  // Copied and freed before Body runs, so the heap block does not live as long as the thread.
  Start start = *static_cast<Start*>(argument);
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
  // From a successful create on, the new thread owns `start`; only on failure is it freed here.
  if (pthread_create(&threadOf(thread), nullptr, runThread, start) != 0) {
    std::free(start);
    return false;
  }
  return true;
}

void joinThread(Thread& thread) { pthread_join(threadOf(thread), nullptr); }

void initMutex(Mutex& mutex) { pthread_mutex_init(mutexOf(mutex), nullptr); }
void destroyMutex(Mutex& mutex) { pthread_mutex_destroy(mutexOf(mutex)); }
// A default pthread mutex must not be locked again by the thread that holds it.
void lock(Mutex& mutex) { pthread_mutex_lock(mutexOf(mutex)); }
void unlock(Mutex& mutex) { pthread_mutex_unlock(mutexOf(mutex)); }
void initCondition(Condition& condition) { pthread_cond_init(conditionOf(condition), nullptr); }
void destroyCondition(Condition& condition) { pthread_cond_destroy(conditionOf(condition)); }
// The caller holds the mutex, which is released during the wait and held again on return. Wakeups
// can be spurious, so the awaited state has to be tested in a loop.
void wait(Condition& condition, Mutex& mutex) {
  pthread_cond_wait(conditionOf(condition), mutexOf(mutex));
}
void wakeAll(Condition& condition) { pthread_cond_broadcast(conditionOf(condition)); }

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The clock ignores changes to the system time, so differences are reliable. 2 s and 500,000,999
  // ns give 2,500,000.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace dbfread::exporter::platform
