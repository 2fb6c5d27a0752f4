// The text console: the screen and keyboard the programs talk to.
#include "console/console.h"

#include "console/fatal_stop.h"
#include "console/number_format.h"
#include "platform/console.h"

namespace dbfread {

namespace {

constexpr int kOutputBufferSize = 1024;  // bytes collected before a write

struct ConsoleState {
  bool IsBound = false;
  platform::ConsoleDevice Device = {};
  bool DiscardsOutput = false;
  bool InputEnded = false;
  int PendingLength = 0;
  unsigned char Pending[kOutputBufferSize] = {};
};

ConsoleState state;

// Until a program binds the console, it is the standard streams, and claims
// no input: a program of one's own may still read a table from standard
// input.
const platform::ConsoleDevice& device() {
  if (!state.IsBound) {
    state.Device = platform::standardStreams();
    state.Device.InputIsStandardInput = false;
    state.IsBound = true;
  }
  return state.Device;
}

// Hands bytes to the console output, or drops them when it discards.
bool emit(const void* bytes, std::size_t length) {
  return state.DiscardsOutput || platform::writeConsoleBytes(device().Output, bytes, length);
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

// Reads one byte; false at the end of input. Ends the run on failure.
[[gnu::noinline]] bool readByte(unsigned char& c) {
  if (state.InputEnded) {
    return false;
  }
  switch (platform::readConsoleByte(device().Input, c)) {
    case platform::ConsoleRead::Byte:
      return true;
    case platform::ConsoleRead::End:
      state.InputEnded = true;
      return false;
    case platform::ConsoleRead::Failed:
      break;
  }
  fatalStop(kErrorDeviceRead, DBFREAD_CALL_SITE());
}

void bindDevice(const platform::ConsoleDevice& bound) {
  state.Device = bound;
  state.IsBound = true;
  state.InputEnded = false;
  state.DiscardsOutput = false;
  state.PendingLength = 0;
}

}  // namespace

namespace Console {

void open() {
  bindDevice(platform::openConsoleDevice());
  platform::installBreakKey(state.Device);
}

void bind(platform::ConsoleHandle input, platform::ConsoleHandle output) {
  bindDevice(platform::consoleDeviceOf(input, output));
}

void discardOutput() {
  state.PendingLength = 0;
  state.DiscardsOutput = true;
}

bool readsStandardInput() { return state.IsBound && state.Device.InputIsStandardInput; }

[[gnu::noinline]] void clearScreen() {
  flush();
  if (device().OutputIsTerminal && !state.DiscardsOutput &&
      !platform::clearConsoleScreen(device())) {
    fatalStop(kErrorDeviceWrite, DBFREAD_CALL_SITE());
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

[[gnu::noinline]] void writeCharsFlushed(const unsigned char* chars, int count) {
  if (count <= 0) {
    return;
  }
  // The first byte goes with what is pending; the rest each on its own,
  // in one call for all of them.
  writeCharFlushed(chars[0]);
  if (!state.DiscardsOutput &&
      !platform::writeConsoleEachByte(device().Output, chars + 1,
                                      static_cast<std::size_t>(count - 1))) {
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
  // A CR right before the LF belongs to the line end, and so does one right
  // before the end of input: a CR LF cut short.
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
