// The progress line.
#include "dbfexport/progress.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dbfexport/messages.h"
#include "platform/output.h"

namespace dbfread::exporter {

namespace {

// Draws one status line on standard error and keeps rewriting it in place with carriage returns.
// startProgress resets the Progress, updateProgress redraws when enough time has passed, and
// endProgress blanks the line. The Progress struct carries the start, the last redraw and the
// length now on screen from call to call, so one Progress serves one table at a time. endProgress
// has to run before the next startProgress, which forgets the length to erase.
constexpr std::uint64_t kQuietMicroseconds = 1000000;  // a table shorter than this shows nothing
constexpr std::uint64_t kRedrawMicroseconds = 250000;  // at most four lines a second
constexpr std::size_t kLineSize = 160;
constexpr int kAssumedColumns = 80;  // of a terminal that does not tell

// `value` with a comma between groups of three digits.
int groupedDigits(char* out, std::uint64_t value) {
  char digits[24];
  int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  int length = 0;
  for (int i = 0; i < count; ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one before the 2
    // and one before the 5. The `i > 0` test keeps 123 from starting with one.
    if (i > 0 && (count - i) % 3 == 0) {
      out[length++] = ',';
    }
    out[length++] = digits[i];
  }
  out[length] = '\0';
  return length;
}

// Characters the line may take: short of the terminal's last column, where
// it would wrap.
int roomOnLine() {
  int columns = platform::terminalColumns(platform::standardError());
  int room = (columns > 0 ? columns : kAssumedColumns) - 1;
  // The two spare places hold the leading return and either snprintf's terminator or endProgress's
  // closing return.
  return room < static_cast<int>(kLineSize) - 2 ? room : static_cast<int>(kLineSize) - 2;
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
  // LastShown starts at 0, so only the quiet second holds back the first drawing.
  if (elapsed < kQuietMicroseconds || now - progress.LastShown < kRedrawMicroseconds) {
    return;
  }
  progress.LastShown = now;
  // The largest 64-bit value needs 20 digits, 6 commas and a terminator, 27 in all.
  char done[32];
  char total[32];
  groupedDigits(done, records);
  double seconds = static_cast<double>(elapsed) / 1e6;
  // At least a second has passed here, so the division is never by zero.
  double megabytesPerSecond = static_cast<double>(bytes) / 1e6 / seconds;
  // What does not fit goes, the least telling part first.
  int room = roomOnLine();
  char line[kLineSize];
  line[0] = '\r';
  char* text = line + 1;
  int length = 0;
  if (progress.Total >= 0) {
    groupedDigits(total, static_cast<std::uint64_t>(progress.Total));
    // Assumes the average speed so far holds: 2000 of 6000 records in 10 s leave 10 * 4000 / 2000
    // = 20 s. With no records yet, or with the total reached, it is 0, which avoids a division by
    // zero and an unsigned wrap.
    std::uint64_t left =
        records > 0 && static_cast<std::uint64_t>(progress.Total) > records
            ? static_cast<std::uint64_t>(
                  seconds *
                  static_cast<double>(static_cast<std::uint64_t>(progress.Total) - records) /
                  static_cast<double>(records))
            : 0;
    length =
        std::snprintf(text, kLineSize - 1, "%s / %s records  %.1f MB/s  %llu:%02llu left", done,
                      total, megabytesPerSecond, static_cast<unsigned long long>(left / 60),
                      static_cast<unsigned long long>(left % 60));
    // snprintf returns the full length even when it had to cut the text, so the comparison holds
    // for any line.
    if (length > room) {
      length = std::snprintf(text, kLineSize - 1, "%s / %s records  %.1f MB/s", done, total,
                             megabytesPerSecond);
    }
    if (length > room) {
      length = std::snprintf(text, kLineSize - 1, "%s / %s records", done, total);
    }
    if (length > room) {
      length = std::snprintf(text, kLineSize - 1, "%s / %s", done, total);
    }
    if (length > room) {
      length = std::snprintf(text, kLineSize - 1, "%s", done);
    }
  } else {
    length = std::snprintf(text, kLineSize - 1, "%s records  %.1f MB/s", done, megabytesPerSecond);
    if (length > room) {
      length = std::snprintf(text, kLineSize - 1, "%s records", done);
    }
  }
  // If even the shortest form is too long it is cut, which also keeps `length` inside the buffer.
  if (length > room) {
    length = room > 0 ? room : 0;
  }
  // Blanks over what is left of a longer line before.
  int visible = length;
  // After 40 characters a line of 36 gets 4 blanks. They overwrite the terminator, so the line is
  // written by length.
  while (length < progress.ShownLength && length < room) {
    text[length++] = ' ';
  }
  // Leaves out the blanks, so the next redraw covers only visible text.
  progress.ShownLength = visible;
  writeStandardError(line, static_cast<std::size_t>(length) + 1);
}

void endProgress(Progress& progress) {
  // A table that finished before the first drawing writes nothing here.
  if (!progress.Enabled || progress.ShownLength == 0) {
    return;
  }
  char line[kLineSize];
  int length = 0;
  line[length++] = '\r';
  // The terminal may have become narrower since the last drawing, and more blanks than fit would
  // wrap.
  int blanks = progress.ShownLength < roomOnLine() ? progress.ShownLength : roomOnLine();
  for (int i = 0; i < blanks; ++i) {
    line[length++] = ' ';
  }
  line[length++] = '\r';
  writeStandardError(line, static_cast<std::size_t>(length));
  progress.ShownLength = 0;
}

}  // namespace dbfread::exporter
