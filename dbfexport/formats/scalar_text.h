// The text of the scalar values every format shares: integers, numbers,
// reals, dates and timestamps.
#ifndef DBFEXPORT_FORMATS_SCALAR_TEXT_H
#define DBFEXPORT_FORMATS_SCALAR_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbfexport/output/buffer.h"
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

}  // namespace dbfread::exporter

#endif
