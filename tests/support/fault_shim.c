/* Fault injection for the programs: loaded with LD_PRELOAD, it stands in
 * front of the system calls that the table file and the console make and
 * makes chosen ones fail or deliver less.
 *
 * DBFREAD_FAULTS holds rules separated by ';', each "ACTION WHEN CALLS":
 *   ACTION  an error name (EINTR, EAGAIN, EIO, ENOSPC, EPIPE, EMFILE, EACCES,
 *           EBADF): the call fails with it; "short": a read or write moves
 *           one byte at most; "half": half the bytes asked for, one at least
 *   WHEN    "every" matching call, "alternate" (the first, third, ...), or N
 *           (the Nth matching call only, counted from 1)
 *   CALLS   comma-separated: open (open, open64, openat, openat64), read,
 *           pread, write, close, getdents64, poll
 * A failing close releases the descriptor first, as Linux does.
 *
 * DBFREAD_FAULT_TRACE names a file that receives one line per call, in call
 * order: the call's name and its descriptor, for open the path, for poll the
 * number of descriptors. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum Call { kOpen = 1, kRead = 2, kPread = 4, kWrite = 8, kClose = 16, kGetdents = 32, kPoll = 64 };
enum Action { kFail, kShort, kHalf };
enum { kMaxRules = 8, kAlternate = -1, kEvery = 0 };

struct Rule {
  int calls;
  enum Action action;
  int error;
  long when;
  long seen;
};

static struct Rule rules[kMaxRules];
static int ruleCount;
static int traceFile = -1;

static int (*realOpen)(const char*, int, ...);
static int (*realOpenat)(int, const char*, int, ...);
static ssize_t (*realRead)(int, void*, size_t);
static ssize_t (*realPread)(int, void*, size_t, off_t);
static ssize_t (*realPread64)(int, void*, size_t, off64_t);
static ssize_t (*realWrite)(int, const void*, size_t);
static int (*realClose)(int);
static ssize_t (*realGetdents)(int, void*, size_t);
static long (*realSyscall)(long, ...);
static struct dirent* (*realReaddir)(DIR*);
static int (*realPoll)(struct pollfd*, nfds_t, int);

/* The next definition of `name`; dlsym's object pointer is stored through a
 * pointer, the form POSIX gives for function pointers. */
static void bind(void* slot, const char* name) {
  *(void**)slot = dlsym(RTLD_NEXT, name);
  if (*(void**)slot == NULL) {
    abort();
  }
}

static const struct {
  const char* name;
  int error;
} kErrors[] = {{"EINTR", EINTR}, {"EAGAIN", EAGAIN}, {"EIO", EIO},       {"ENOSPC", ENOSPC},
               {"EPIPE", EPIPE}, {"EMFILE", EMFILE}, {"EACCES", EACCES}, {"EBADF", EBADF}};

static const struct {
  const char* name;
  int call;
} kCalls[] = {{"open", kOpen},   {"read", kRead}, {"pread", kPread},        {"write", kWrite},
              {"close", kClose}, {"poll", kPoll}, {"getdents64", kGetdents}};

static int parseAction(const char* word, struct Rule* rule) {
  if (strcmp(word, "short") == 0 || strcmp(word, "half") == 0) {
    rule->action = word[0] == 's' ? kShort : kHalf;
    return 1;
  }
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    if (strcmp(word, kErrors[i].name) == 0) {
      rule->action = kFail;
      rule->error = kErrors[i].error;
      return 1;
    }
  }
  return 0;
}

static int parseCalls(char* list, struct Rule* rule) {
  char* rest = NULL;
  for (char* name = strtok_r(list, ",", &rest); name != NULL; name = strtok_r(NULL, ",", &rest)) {
    size_t i = 0;
    while (i < sizeof kCalls / sizeof kCalls[0] && strcmp(name, kCalls[i].name) != 0) {
      ++i;
    }
    if (i == sizeof kCalls / sizeof kCalls[0]) {
      return 0;
    }
    rule->calls |= kCalls[i].call;
  }
  return rule->calls != 0;
}

/* A rule that does not parse is a mistake in the test: end at once. */
static void parseRule(char* text) {
  char* rest = NULL;
  char* action = strtok_r(text, " ", &rest);
  char* when = strtok_r(NULL, " ", &rest);
  char* calls = strtok_r(NULL, " ", &rest);
  struct Rule* rule = &rules[ruleCount];
  if (ruleCount == kMaxRules || action == NULL || when == NULL || calls == NULL ||
      !parseAction(action, rule) || !parseCalls(calls, rule)) {
    fprintf(stderr, "fault shim: bad rule\n");
    _exit(125);
  }
  if (strcmp(when, "every") == 0) {
    rule->when = kEvery;
  } else if (strcmp(when, "alternate") == 0) {
    rule->when = kAlternate;
  } else {
    rule->when = strtol(when, NULL, 10);
  }
  ++ruleCount;
}

__attribute__((constructor)) static void setUp(void) {
  bind(&realOpen, "open");
  bind(&realOpenat, "openat");
  bind(&realRead, "read");
  bind(&realPread, "pread");
  bind(&realPread64, "pread64");
  bind(&realWrite, "write");
  bind(&realClose, "close");
  bind(&realGetdents, "getdents64");
  bind(&realSyscall, "syscall");
  bind(&realReaddir, "readdir");
  bind(&realPoll, "poll");
  const char* trace = getenv("DBFREAD_FAULT_TRACE");
  if (trace != NULL) {
    traceFile = realOpen(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  const char* faults = getenv("DBFREAD_FAULTS");
  if (faults != NULL) {
    static char copy[512];
    snprintf(copy, sizeof copy, "%s", faults);
    char* rest = NULL;
    for (char* text = strtok_r(copy, ";", &rest); text != NULL; text = strtok_r(NULL, ";", &rest)) {
      parseRule(text);
    }
  }
}

static void traceCall(const char* name, int fd, const char* path) {
  if (traceFile < 0) {
    return;
  }
  char line[600];
  int length = path != NULL ? snprintf(line, sizeof line, "%s %s\n", name, path)
                            : snprintf(line, sizeof line, "%s %d\n", name, fd);
  if (length > 0 && (size_t)length < sizeof line) {
    (void)realWrite(traceFile, line, (size_t)length);
  }
}

/* Counts the call for every rule that names it; the first rule that fires
 * decides. */
static const struct Rule* ruleFor(int call) {
  const struct Rule* firing = NULL;
  for (int i = 0; i < ruleCount; ++i) {
    struct Rule* rule = &rules[i];
    if ((rule->calls & call) == 0) {
      continue;
    }
    long seen = ++rule->seen;
    int fires =
        rule->when == kEvery || (rule->when == kAlternate && seen % 2 == 1) || rule->when == seen;
    if (fires && firing == NULL) {
      firing = rule;
    }
  }
  return firing;
}

/* The byte count a read or write may move, or -1 with errno set when it is
 * to fail. */
static ssize_t allowedCount(int call, size_t count) {
  const struct Rule* rule = ruleFor(call);
  if (rule == NULL) {
    return (ssize_t)count;
  }
  switch (rule->action) {
    case kFail:
      errno = rule->error;
      return -1;
    case kShort:
      return count > 1 ? 1 : (ssize_t)count;
    case kHalf:
      return count > 1 ? (ssize_t)(count / 2) : (ssize_t)count;
  }
  return (ssize_t)count;
}

/* 0 to go on, -1 with errno set to fail; for calls that move no bytes. */
static int allowed(int call) {
  const struct Rule* rule = ruleFor(call);
  if (rule != NULL && rule->action == kFail) {
    errno = rule->error;
    return -1;
  }
  return 0;
}

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

static int openFaulted(int directory, const char* path, int flags, mode_t mode) {
  traceCall("open", -1, path);
  if (allowed(kOpen) != 0) {
    return -1;
  }
  return realOpenat(directory, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openFaulted(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openFaulted(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t read(int fd, void* bytes, size_t count) {
  traceCall("read", fd, NULL);
  ssize_t allowedBytes = allowedCount(kRead, count);
  return allowedBytes < 0 ? -1 : realRead(fd, bytes, (size_t)allowedBytes);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t position) {
  traceCall("pread", fd, NULL);
  ssize_t allowedBytes = allowedCount(kPread, count);
  return allowedBytes < 0 ? -1 : realPread(fd, bytes, (size_t)allowedBytes, position);
}

ssize_t pread64(int fd, void* bytes, size_t count, off64_t position) {
  traceCall("pread", fd, NULL);
  ssize_t allowedBytes = allowedCount(kPread, count);
  return allowedBytes < 0 ? -1 : realPread64(fd, bytes, (size_t)allowedBytes, position);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  traceCall("write", fd, NULL);
  ssize_t allowedBytes = allowedCount(kWrite, count);
  return allowedBytes < 0 ? -1 : realWrite(fd, bytes, (size_t)allowedBytes);
}

int close(int fd) {
  traceCall("close", fd, NULL);
  int result = realClose(fd);
  return allowed(kClose) != 0 ? -1 : result;
}

ssize_t getdents64(int fd, void* entries, size_t length) {
  traceCall("getdents64", fd, NULL);
  return allowed(kGetdents) != 0 ? -1 : realGetdents(fd, entries, length);
}

/* The directory listing reaches the kernel's getdents64 through syscall, or
 * through readdir; both count as getdents64. */
long syscall(long number, ...) {
  va_list arguments;
  va_start(arguments, number);
  long words[6];
  for (int i = 0; i < 6; ++i) {
    words[i] = va_arg(arguments, long);
  }
  va_end(arguments);
  if (number == SYS_getdents64) {
    traceCall("getdents64", (int)words[0], NULL);
    if (allowed(kGetdents) != 0) {
      return -1;
    }
  }
  return realSyscall(number, words[0], words[1], words[2], words[3], words[4], words[5]);
}

/* readdir reports no EINTR: the C library goes on by itself. */
struct dirent* readdir(DIR* directory) {
  traceCall("getdents64", dirfd(directory), NULL);
  const struct Rule* rule = ruleFor(kGetdents);
  if (rule != NULL && rule->action == kFail && rule->error != EINTR) {
    errno = rule->error;
    return NULL;
  }
  return realReaddir(directory);
}

int poll(struct pollfd* descriptors, nfds_t count, int timeout) {
  traceCall("poll", (int)count, NULL);
  return allowed(kPoll) != 0 ? -1 : realPoll(descriptors, count, timeout);
}
