// The progress line.
#include "dbfexport/progress.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dbfexport/messages.h"
#include "dbfexport/platform.h"

namespace dbfread::exporter {

namespace {

constexpr std::uint64_t kQuietMicroseconds = 1000000;  // a table shorter than this shows nothing
constexpr std::uint64_t kRedrawMicroseconds = 250000;  // at most four lines a second
constexpr std::size_t kLineSize = 160;

// `value` with a comma between groups of three digits.
int groupedDigits(char* out, std::uint64_t value) {
  char digits[24];
  int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  int length = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) {
      out[length++] = ',';
    }
    out[length++] = digits[i];
  }
  out[length] = '\0';
  return length;
}

}  // namespace

void startProgress(Progress& progress, bool enabled, std::int64_t totalRecords) {
  progress = Progress{};
  progress.Enabled = enabled;
  progress.Total = totalRecords;
  if (enabled) {
    progress.Started = platform::monotonicMicroseconds();
  }
}

void updateProgress(Progress& progress, std::uint64_t records, std::uint64_t bytes) {
  if (!progress.Enabled) {
    return;
  }
  std::uint64_t now = platform::monotonicMicroseconds();
  std::uint64_t elapsed = now - progress.Started;
  if (elapsed < kQuietMicroseconds || now - progress.LastShown < kRedrawMicroseconds) {
    return;
  }
  progress.LastShown = now;
  char done[32];
  char total[32];
  groupedDigits(done, records);
  double seconds = static_cast<double>(elapsed) / 1e6;
  double megabytesPerSecond = static_cast<double>(bytes) / 1e6 / seconds;
  char line[kLineSize];
  int length;
  if (progress.Total >= 0) {
    groupedDigits(total, static_cast<std::uint64_t>(progress.Total));
    std::uint64_t left =
        records > 0 && static_cast<std::uint64_t>(progress.Total) > records
            ? static_cast<std::uint64_t>(
                  seconds *
                  static_cast<double>(static_cast<std::uint64_t>(progress.Total) - records) /
                  static_cast<double>(records))
            : 0;
    length =
        std::snprintf(line, sizeof line, "\r%s / %s records  %.1f MB/s  %llu:%02llu left", done,
                      total, megabytesPerSecond, static_cast<unsigned long long>(left / 60),
                      static_cast<unsigned long long>(left % 60));
  } else {
    length = std::snprintf(line, sizeof line, "\r%s records  %.1f MB/s", done, megabytesPerSecond);
  }
  // Blanks over what is left of a longer line before.
  int visible = length - 1;
  while (visible < progress.ShownLength && length + 1 < static_cast<int>(sizeof line)) {
    line[length++] = ' ';
    --progress.ShownLength;
  }
  progress.ShownLength = visible;
  writeStandardError(line, static_cast<std::size_t>(length));
}

void endProgress(Progress& progress) {
  if (!progress.Enabled || progress.ShownLength == 0) {
    return;
  }
  char line[kLineSize];
  int length = 0;
  line[length++] = '\r';
  for (int i = 0; i < progress.ShownLength && length + 1 < static_cast<int>(sizeof line); ++i) {
    line[length++] = ' ';
  }
  line[length++] = '\r';
  writeStandardError(line, static_cast<std::size_t>(length));
  progress.ShownLength = 0;
}

}  // namespace dbfread::exporter
