// dbfexport's platform side on POSIX systems: files and standard streams,
// threads, locks and the clock.
#include "platform/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace dbfread::exporter::platform {

namespace {

int descriptorOf(FileHandle file) { return static_cast<int>(file); }

void (*interruptCleanup)() = nullptr;
// The signal handler may run in any thread: the holds are counted and the
// signal kept here for the last release.
std::atomic<int> interruptsHeld{0};
// The latest signal that came during a hold, or 0 for none; holdInterrupts hands it to onSignal at
// the last release.
volatile std::sig_atomic_t heldSignal = 0;

void onSignal(int signalNumber) {
  if (interruptsHeld.load() > 0) {
    heldSignal = signalNumber;
    return;
  }
  if (interruptCleanup != nullptr) {
    interruptCleanup();
  }
  // With the default action back, raising the signal again ends the process by that signal, so a
  // waiting parent sees the true cause.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void onInterrupt(void (*cleanup)()) {
  interruptCleanup = cleanup;
  static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signalNumber : kSignals) {
    struct sigaction action {};
    // No SA_RESTART is set, so a held signal can make a blocking call fail with EINTR; the open,
    // read and write loops below retry for that reason.
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

FileHandle standardInput() { return STDIN_FILENO; }
FileHandle standardOutput() { return STDOUT_FILENO; }
FileHandle standardError() { return STDERR_FILENO; }

bool isTerminal(FileHandle file) { return isatty(descriptorOf(file)) == 1; }

int terminalColumns(FileHandle file) {
  winsize size{};
  return ioctl(descriptorOf(file), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// By default a write to a closed pipe kills the process; with the signal ignored it fails with
// EPIPE, which writeAll turns into BrokenPipe.
void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

// write() may take only part of the bytes, so the loop moves on by what was taken: of 10000 bytes
// with 4096 written, 5904 remain. An empty request returns Ok without a call.
WriteResult writeAll(FileHandle file, const void* bytes, std::size_t length, int& error) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t written = write(descriptorOf(file), next, length);
    if (written < 0) {
      // A signal or a full non-blocking descriptor is no failure: the same bytes are tried again,
      // in the second case once waitUntilReady returns true.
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

namespace {

constexpr int kLinkHops = 40;  // symbolic links followed before calling it a loop

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileKind::Regular;
  }
  if (S_ISDIR(mode)) {
    return FileKind::Directory;
  }
  if (S_ISCHR(mode)) {
    return FileKind::CharacterDevice;
  }
  if (S_ISBLK(mode)) {
    return FileKind::BlockDevice;
  }
  if (S_ISFIFO(mode)) {
    return FileKind::Fifo;
  }
  if (S_ISSOCK(mode)) {
    return FileKind::Socket;
  }
  return FileKind::Other;
}

FileFacts factsOf(const struct stat& status) {
  // The values are positional and must keep the order of FileFacts' fields. Masking with 07777
  // drops the file type and keeps the permissions with the set-ID and sticky bits.
  return FileFacts{kindOf(status.st_mode),
                   static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::uint64_t>(status.st_nlink),
                   static_cast<std::uint32_t>(status.st_mode & 07777),
                   static_cast<std::uint32_t>(status.st_uid),
                   static_cast<std::uint32_t>(status.st_gid)};
}

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A socket's name is connected to, since open() refuses it.
int connectSocket(const char* path, int& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t length = std::strlen(path);
  // The terminator has to fit as well: with a 108-byte sun_path, a path of 107 characters passes
  // and one of 108 is refused.
  if (length >= sizeof address.sun_path) {
    error = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path, length + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved before close(), which may change errno.
    error = errno;
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  return fd;
}

}  // namespace

bool describePath(const char* path, FileFacts& facts, int& error) {
  struct stat status;
  if (stat(path, &status) != 0) {
    error = errno;
    return false;
  }
  facts = factsOf(status);
  return true;
}

bool describeFile(FileHandle file, FileFacts& facts) {
  struct stat status;
  if (fstat(descriptorOf(file), &status) != 0) {
    return false;
  }
  facts = factsOf(status);
  return true;
}

bool nameMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Resolves one link per pass until lstat() finds something that is no link, or nothing at all. A
// missing final name still returns true, with Exists false and error set, so callers must test
// Exists. Path is heap storage and stays allocated when a failed lstat() or readlink() returns
// false.
bool followLinks(const char* path, LinkTarget& target, int& error) {
  target = LinkTarget{strdup(path), false, false, FileFacts{}};
  for (int hop = 0; target.Path != nullptr; ++hop) {
    struct stat status;
    if (lstat(target.Path, &status) != 0) {
      error = errno;
      return nameMissing(error);
    }
    if (!S_ISLNK(status.st_mode)) {
      target.Exists = true;
      target.Facts = factsOf(status);
      return true;
    }
    char link[4096];
    // Hops 0 to 39 read a link; a link still found at hop 40 gives ELOOP. One byte is kept back
    // because readlink() writes no terminator.
    ssize_t length = hop < kLinkHops ? readlink(target.Path, link, sizeof link - 1) : -1;
    if (length < 0) {
      error = hop < kLinkHops ? errno : ELOOP;
      return false;
    }
    link[length] = '\0';
    // A relative target starts from the link's own folder.
    const char* slash = std::strrchr(target.Path, '/');
    // For out/data.csv linking to ../x.csv, folder is 4 and the next path becomes out/../x.csv. An
    // absolute target replaces the whole path.
    std::size_t folder =
        link[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - target.Path) + 1;
    char* next = static_cast<char*>(std::malloc(folder + static_cast<std::size_t>(length) + 1));
    if (next != nullptr) {
      std::memcpy(next, target.Path, folder);
      std::memcpy(next + folder, link, static_cast<std::size_t>(length) + 1);
    }
    std::free(target.Path);
    target.Path = next;
    target.ThroughLink = true;
  }
  error = ENOMEM;
  return false;
}

FileHandle openInPlace(const char* path, FileKind kind, int& error) {
  int fd = kind == FileKind::Socket ? connectSocket(path, error)
                                    : openRetrying(path, O_WRONLY | O_NOCTTY, 0);
  if (fd < 0) {
    // connectSocket has already filled in error, and its close() may have changed errno since.
    if (kind != FileKind::Socket) {
      error = errno;
    }
    return kNoFile;
  }
  return fd;
}

FileHandle createExclusive(const char* path, const FileFacts* like, int& error) {
  // A file that replaces another is readable by no one else until it has
  // the other's owner and permissions.
  int fd = openRetrying(path, O_RDWR | O_CREAT | O_EXCL, like != nullptr ? 0600 : 0666);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  if (like != nullptr) {
    // Another owner takes root; the group alone may be one's own. Either
    // change clears the set-user-ID bits, so the permissions come after.
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if ((like->Owner != user || like->Group != group) &&
        fchown(fd, like->Owner, like->Group) != 0) {
      (void)!fchown(fd, static_cast<uid_t>(-1), like->Group);
    }
    // fchmod() ignores the umask. If the full mode is refused, the plain permissions are tried
    // alone, so 04755 falls back to 0755.
    if (fchmod(fd, like->Mode) != 0) {
      fchmod(fd, like->Mode & 0777);
    }
  }
  return fd;
}

// The old contents stay in place, since O_TRUNC is absent; truncateHere cuts off what is left past
// the last byte written.
FileHandle openForOverwrite(const char* path, int& error) {
  int fd = openRetrying(path, O_WRONLY | O_NOCTTY, 0);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  return fd;
}

bool readSome(FileHandle file, void* bytes, std::size_t size, std::size_t& got, int& error) {
  ssize_t count;
  do {
    count = read(descriptorOf(file), bytes, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    error = errno;
    return false;
  }
  got = static_cast<std::size_t>(count);
  return true;
}

bool rewindFile(FileHandle file, int& error) {
  if (lseek(descriptorOf(file), 0, SEEK_SET) != 0) {
    error = errno;
    return false;
  }
  return true;
}

// Cuts at the current offset: after 60 bytes are written from the start of a 100-byte file, the
// file ends at 60.
bool truncateHere(FileHandle file, int& error) {
  off_t at = lseek(descriptorOf(file), 0, SEEK_CUR);
  if (at < 0 || ftruncate(descriptorOf(file), at) != 0) {
    error = errno;
    return false;
  }
  return true;
}

void holdInterrupts(bool held) {
  if (held) {
    ++interruptsHeld;
    return;
  }
  // The count drops first, so onSignal finds no hold and goes on to clean up and end the process.
  if (--interruptsHeld == 0 && heldSignal != 0) {
    onSignal(heldSignal);
  }
}

bool nameTaken(int error) { return error == EEXIST; }

bool closeFile(FileHandle file, int& error) {
  // EINTR is taken as closed: on Linux the descriptor is already free, and a second close() could
  // hit one that another thread has just opened.
  if (close(descriptorOf(file)) != 0 && errno != EINTR) {
    error = errno;
    return false;
  }
  return true;
}

bool renameFile(const char* from, const char* to, int& error) {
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

std::uint64_t uniqueSeed() {
  return (static_cast<std::uint64_t>(getpid()) << 32) ^ monotonicMicroseconds();
}

// _exit() skips atexit handlers, static destructors and stdio flushing, so the cleanup is called
// by hand first.
void exitNow(int status) {
  if (interruptCleanup != nullptr) {
    interruptCleanup();
  }
  _exit(status);
}

}  // namespace dbfread::exporter::platform

// Threads, locks and the clock.
namespace dbfread::exporter::platform {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(Thread::Storage));
static_assert(sizeof(pthread_mutex_t) <= sizeof(Mutex::Storage));
static_assert(sizeof(pthread_cond_t) <= sizeof(Condition::Storage));

// Carries body and argument through pthread_create's single pointer, on the heap because
// startThread may return before the new thread reads it.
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
  // On success the new thread owns start and frees it; on failure runThread never ran, so it is
  // freed here and there is nothing to join.
  if (pthread_create(&threadOf(thread), nullptr, runThread, start) != 0) {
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
// The caller must hold the mutex, which is released while waiting and held again on return.
// Wakeups can be spurious, so test the awaited state in a loop.
void wait(Condition& condition, Mutex& mutex) {
  pthread_cond_wait(conditionOf(condition), mutexOf(mutex));
}
void wakeAll(Condition& condition) { pthread_cond_broadcast(conditionOf(condition)); }

// Counts from an unspecified start and ignores changes to the wall clock, so differences are what
// count. A reading of 5 s and 250000000 ns gives 5250000.
std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace dbfread::exporter::platform
