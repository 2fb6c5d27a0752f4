// The text console: the screen and keyboard the programs talk to.
#include "console/console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "console/fatal_stop.h"
#include "console/number_format.h"

namespace dbfread {

namespace {

constexpr int kOutputBufferSize = 1024;  // bytes collected before a write
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";
// How long the break handler lets the terminal's own "^C" echo go first.
constexpr long kEchoSettleNanoseconds = 20'000'000;

struct ConsoleState {
  int InputDescriptor = STDIN_FILENO;
  int OutputDescriptor = STDOUT_FILENO;
  bool DiscardsOutput = false;
  bool IsTerminal = false;
  bool ReadsStandardInput = true;
  bool InputEnded = false;
  int PendingLength = 0;
  unsigned char Pending[kOutputBufferSize] = {};
};

ConsoleState state;

// Writes `length` bytes whole; returns false when the system refuses.
bool writeAll(int fd, const void* bytes, std::size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    ssize_t written = write(fd, at, length);
    if (written < 0 && errno == EINTR) {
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

// Hands bytes to the console output, or drops them when it discards.
bool emit(const void* bytes, std::size_t length) {
  return state.DiscardsOutput || writeAll(state.OutputDescriptor, bytes, length);
}

[[gnu::noinline]] void writePending() {
  const void* callSite = DBFREAD_CALL_SITE();
  int length = state.PendingLength;
  state.PendingLength = 0;
  if (length > 0 && !emit(state.Pending, static_cast<std::size_t>(length))) {
    fatalStop(kErrorDeviceWrite, callSite);
  }
}

void put(unsigned char c) {
  if (state.PendingLength == kOutputBufferSize) {
    writePending();
  }
  state.Pending[state.PendingLength++] = c;
}

void putBlanks(int count) {
  for (int i = 0; i < count; ++i) {
    put(' ');
  }
}

void putPadded(const char* chars, int length, int width) {
  putBlanks(width - length);
  for (int i = 0; i < length; ++i) {
    put(static_cast<unsigned char>(chars[i]));
  }
}

// The break key. A Ctrl-C typed at a terminal that echoes control characters
// has already put "^C" on the screen; a signal sent by another process has
// not. Only async-signal-safe calls here.
void onBreak(int, siginfo_t* info, void*) {
  bool echoed = false;
  if (info != nullptr && info->si_code == SI_KERNEL && state.IsTerminal) {
    termios settings;
    echoed = tcgetattr(state.OutputDescriptor, &settings) == 0 &&
             (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ECHOCTL) != 0;
  }
  if (echoed) {
    // The line discipline echoes right after it raises the signal.
    timespec pause{0, kEchoSettleNanoseconds};
    nanosleep(&pause, nullptr);
    writeAll(state.OutputDescriptor, "\r\n", 2);
  } else {
    writeAll(state.OutputDescriptor, "^C\r\n", 4);
  }
  _exit(255);
}

void installSignals() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGHUP, &ignore, nullptr);

  struct sigaction onInterrupt{};
  onInterrupt.sa_sigaction = onBreak;
  onInterrupt.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&onInterrupt.sa_mask);
  sigaction(SIGINT, &onInterrupt, nullptr);
}

// Reads one byte; false at the end of input. Ends the run on failure.
[[gnu::noinline]] bool readByte(unsigned char& c) {
  if (state.InputEnded) {
    return false;
  }
  for (;;) {
    ssize_t got = read(state.InputDescriptor, &c, 1);
    if (got == 1) {
      return true;
    }
    if (got == 0) {
      state.InputEnded = true;
      return false;
    }
    if (errno != EINTR) {
      fatalStop(kErrorDeviceRead, DBFREAD_CALL_SITE());
    }
  }
}

}  // namespace

namespace Console {

void open() {
  int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    bind(terminal, terminal);
  } else {
    bind(STDIN_FILENO, STDOUT_FILENO);
  }
  installSignals();
}

void bind(int inputDescriptor, int outputDescriptor) {
  state.InputDescriptor = inputDescriptor;
  state.OutputDescriptor = outputDescriptor;
  state.IsTerminal = isatty(outputDescriptor) != 0;
  state.ReadsStandardInput = inputDescriptor == STDIN_FILENO;
  state.InputEnded = false;
  state.DiscardsOutput = false;
  state.PendingLength = 0;
}

void discardOutput() {
  state.PendingLength = 0;
  state.DiscardsOutput = true;
}

bool readsStandardInput() { return state.ReadsStandardInput; }

void clearScreen() {
  if (state.IsTerminal) {
    writeText(std::string_view(kClearScreen, sizeof kClearScreen - 1));
    flush();
  }
}

void writeText(const DbText& text) {
  for (int i = 0; i < text.Length; ++i) {
    put(text.Chars[i]);
  }
}

void writeText(std::string_view text) {
  for (char c : text) {
    put(static_cast<unsigned char>(c));
  }
}

void writeChar(unsigned char c) { put(c); }

[[gnu::noinline]] void writeCharFlushed(unsigned char c) {
  if (state.PendingLength > 0) {
    put(c);
    writePending();
    return;
  }
  if (!emit(&c, 1)) {
    fatalStop(kErrorDeviceWrite, DBFREAD_CALL_SITE());
  }
}

void writeInteger(std::int32_t value, int width) {
  char digits[kMaxIntegerChars];
  putPadded(digits, formatInteger(value, digits), width);
}

void writeReal(DbReal value, int width, int decimals) {
  char chars[kMaxRealChars];
  putPadded(chars, formatReal(value, decimals, chars), width);
}

void writeBool(bool value) { writeText(value ? "TRUE" : "FALSE"); }

void endLine() {
  put('\r');
  put('\n');
  writePending();
}

void flush() { writePending(); }

void flushQuietly() {
  int length = state.PendingLength;
  state.PendingLength = 0;
  emit(state.Pending, static_cast<std::size_t>(length));
}

DbText readLine() {
  flush();
  DbText line{};
  unsigned char c;
  bool lastWasCarriageReturn = false;
  bool carriageReturnKept = false;
  while (readByte(c) && c != '\n') {
    lastWasCarriageReturn = c == '\r';
    carriageReturnKept = lastWasCarriageReturn && line.Length < kMaxTextLength;
    if (line.Length < kMaxTextLength) {
      line.Chars[line.Length++] = c;
    }
  }
  // A CR right before the LF belongs to the line end.
  if (lastWasCarriageReturn && carriageReturnKept) {
    --line.Length;
  }
  return line;
}

unsigned char readAnswer() {
  DbText line = readLine();
  return line.Length > 0 ? line.Chars[0] : '\r';
}

unsigned char upCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace Console

}  // namespace dbfread
