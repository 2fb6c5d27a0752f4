// Messages on standard error.
#include "dbfexport/messages.h"

#include <cstddef>
#include <cstdio>

#include "platform/output.h"
#include "platform/system_error.h"

namespace dbfread::exporter {

namespace {

// Formats each message whole in a stack buffer and passes it to writeStandardError in one call,
// with no state shared between callers. A message too long for the buffer loses its end, line feed
// included. A failed write to standard error is ignored, as there is nowhere left to report it.
constexpr std::size_t kMessageSize = 8192;  // paths are long; longer messages are cut
constexpr std::size_t kErrorTextSize = 256;

void writeMessage(const char* text, int length) {
  if (length < 0) {
    return;
  }
  std::size_t size = static_cast<std::size_t>(length);
  // snprintf returns the length the whole message would have had, not what it stored. For 9000
  // characters the buffer holds 8191 and a NUL, so 8191 are written.
  writeStandardError(text, size < kMessageSize ? size : kMessageSize - 1);
}

}  // namespace

void writeStandardError(const char* text, std::size_t length) {
  int error = 0;
  platform::writeAll(platform::standardError(), text, length, error);
}

void reportTable(const char* name, const char* reason) {
  char text[kMessageSize];
  writeMessage(text, std::snprintf(text, sizeof text, "dbfexport: %s: %s\n", name, reason));
}

void reportSystemError(const char* name, const char* reason, int error) {
  char system[kErrorTextSize];
  dbfread::platform::systemErrorText(error, system, sizeof system);
  char text[kMessageSize];
  writeMessage(text,
               std::snprintf(text, sizeof text, "dbfexport: %s: %s: %s\n", name, reason, system));
}

void reportDefectSummary(const char* name, std::uint64_t defects) {
  char text[kMessageSize];
  writeMessage(
      text,
      std::snprintf(text, sizeof text, "dbfexport: %s: %llu defect%s, run --check for the list\n",
                    name, static_cast<unsigned long long>(defects), defects == 1 ? "" : "s"));
}

void reportUsage(const char* reason) {
  char text[kMessageSize];
  writeMessage(
      text, std::snprintf(text, sizeof text,
                          "dbfexport: %s\nTry 'dbfexport --help' for more information.\n", reason));
}

}  // namespace dbfread::exporter
