// The text of the scalar values every format shares: integers, numbers,
// reals, dates, timestamps, and bytes as base64 or hex.
#ifndef DBFEXPORT_FORMATS_SCALAR_TEXT_H
#define DBFEXPORT_FORMATS_SCALAR_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbfexport/output/buffer.h"
#include "dbfexport/table/export_shape.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

inline constexpr std::size_t kScalarTextSize = 40;  // room for any text below, and a real

// Each writes at `out` and returns the end of what it wrote (dates and
// timestamps: writeDate and writeTimestamp of the columns part).
char* writeInteger(char* out, std::int64_t value);

// True for the syntax of a JSON number (and so of an SQL numeric literal):
// -?(0|[1-9][0-9]*)(\.[0-9]+)?
inline bool isPlainNumber(std::string_view text) {
  std::size_t i = 0;
  std::size_t n = text.size();
  if (i < n && text[i] == '-') {
    ++i;
  }
  std::size_t integerStart = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    ++i;
  }
  std::size_t integerDigits = i - integerStart;
  if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) {
    return false;
  }
  if (i < n && text[i] == '.') {
    std::size_t fractionStart = ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      ++i;
    }
    if (i == fractionStart) {
      return false;
    }
  }
  return i == n;
}

// The text of an Integer, Real, Date or Timestamp value, as every format
// writes it; false (and nothing written) for other types and for a real that
// is not finite.
bool appendScalar(OutputBuffer& out, const Value& value);

// `text` with each `quote` doubled and NUL replaced: the inside of a CSV
// field or an SQL literal.
void appendDoubled(OutputBuffer& out, std::string_view text, char quote);

// What a text shown to a person is, for its escapes. Each shows LF, CR and
// tab as \n \r \t and the other control bytes below 0x20 as \xHH, so that
// nothing from a table moves the cursor or starts a terminal's sequence.
enum class Escape : std::uint8_t {
  Bytes,  // the defect list's raw bytes: `"`, `\` and every byte from 0x7F escaped too
  Text,   // the grid's UTF-8 values: DEL as \x7f, the C1 controls as \u0080..\u009f,
          // NUL as U+FFFD as in every format
  Name,   // field names in reports and the grid's header: as Text, and `\` doubled
};

inline constexpr std::size_t kMostEscapedBytes = 4;  // written for one byte at most ("\xHH")

// Writes `text` escaped at `out`, which holds kMostEscapedBytes for each of
// its bytes; returns the end of what it wrote.
char* writeEscaped(char* out, std::string_view text, Escape how);
void appendEscaped(OutputBuffer& out, std::string_view text, Escape how);

void appendBase64(OutputBuffer& out, std::string_view bytes);
void appendHex(OutputBuffer& out, std::string_view bytes);

}  // namespace dbfread::exporter

#endif
