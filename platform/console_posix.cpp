// The console's platform side on every POSIX system: the controlling
// terminal or the standard streams, read and written with plain read and
// write; standard output and the end of the process for the fatal stop.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace dbfread::platform {

namespace {

constexpr char kClearScreen[] = "\x1b[H\x1b[2J";
// How long the break handler lets the terminal's own "^C" echo go first.
constexpr long kEchoSettleNanoseconds = 20'000'000;

// What the break handler needs, set once by installBreakKey.
ConsoleDevice breakDevice{STDIN_FILENO, STDOUT_FILENO, false, true};

int descriptorOf(ConsoleHandle handle) { return static_cast<int>(handle); }

// After a call was interrupted, or refused because a descriptor that a parent
// left non-blocking is not ready: waits until it is, and says whether to try
// again. A descriptor that has hung up or failed is ready too, so the retried
// call reports what happened. Async-signal-safe.
bool mayRetry(int fd, short events) {
  if (errno == EINTR) {
    return true;
  }
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    return false;
  }
  pollfd ready{fd, events, 0};
  while (poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The break key. A Ctrl-C typed at a terminal that echoes control characters
// has already put "^C" on the screen; a signal sent by another process has
// not. Only async-signal-safe calls here.
void onBreak(int, siginfo_t* info, void*) {
  int output = descriptorOf(breakDevice.Output);
  bool echoed = false;
  if (info != nullptr && breakCameFromTerminal(info->si_code) && breakDevice.OutputIsTerminal) {
    termios settings;
    echoed = tcgetattr(output, &settings) == 0 && (settings.c_lflag & ECHO) != 0 &&
             (settings.c_lflag & ECHOCTL) != 0;
  }
  if (echoed) {
    // The line discipline echoes right after it raises the signal.
    timespec pause{0, kEchoSettleNanoseconds};
    nanosleep(&pause, nullptr);
    writeConsoleBytes(breakDevice.Output, "\r\n", 2);
  } else {
    writeConsoleBytes(breakDevice.Output, "^C\r\n", 4);
  }
  _exit(255);
}

}  // namespace

ConsoleDevice openConsoleDevice() {
  int terminal;
  do {
    terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (terminal < 0 && errno == EINTR);
  if (terminal >= 0) {
    return consoleDeviceOf(terminal, terminal);
  }
  return standardStreams();
}

ConsoleDevice consoleDeviceOf(ConsoleHandle input, ConsoleHandle output) {
  return ConsoleDevice{input, output, isatty(descriptorOf(output)) != 0,
                       descriptorOf(input) == STDIN_FILENO};
}

ConsoleDevice standardStreams() { return consoleDeviceOf(STDIN_FILENO, STDOUT_FILENO); }

void installBreakKey(const ConsoleDevice& device) {
  breakDevice = device;

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGHUP, &ignore, nullptr);

  struct sigaction onInterrupt {};
  onInterrupt.sa_sigaction = onBreak;
  onInterrupt.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&onInterrupt.sa_mask);
  sigaction(SIGINT, &onInterrupt, nullptr);
}

bool writeConsoleBytes(ConsoleHandle output, const void* bytes, std::size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    ssize_t written = write(descriptorOf(output), at, length);
    if (written < 0 && mayRetry(descriptorOf(output), POLLOUT)) {
      continue;
    }
    // A device that takes nothing would keep the loop going for ever.
    if (written <= 0) {
      return false;
    }
    at += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writeConsoleEachByte(ConsoleHandle output, const void* bytes, std::size_t length) {
  // The dump's own loop: one system call per byte and nothing else, so that
  // the dump keeps to the cost of its writes.
  int fd = descriptorOf(output);
  const auto* at = static_cast<const unsigned char*>(bytes);
  const unsigned char* end = at + length;
  while (at != end) {
    ssize_t written = write(fd, at, 1);
    if (written == 1) {
      ++at;
    } else if (written == 0 || !mayRetry(fd, POLLOUT)) {
      return false;
    }
  }
  return true;
}

ConsoleRead readConsoleByte(ConsoleHandle input, unsigned char& c) {
  for (;;) {
    ssize_t got = read(descriptorOf(input), &c, 1);
    if (got == 1) {
      return ConsoleRead::Byte;
    }
    if (got == 0) {
      return ConsoleRead::End;
    }
    if (!mayRetry(descriptorOf(input), POLLIN)) {
      return ConsoleRead::Failed;
    }
  }
}

bool clearConsoleScreen(const ConsoleDevice& device) {
  return writeConsoleBytes(device.Output, kClearScreen, sizeof kClearScreen - 1);
}

void writeStandardOutput(const char* bytes, std::size_t length) {
  // Waits out a non-blocking standard output as console writes do.
  (void)writeConsoleBytes(STDOUT_FILENO, bytes, length);
}

}  // namespace dbfread::platform

void dbfread_end_process(int status) { _exit(status); }
