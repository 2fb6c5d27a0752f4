// The ISO 8601 text of dates and timestamps, as every face gives them.
#include "dbfread/columns.h"
#include "numbers/decimal_digits.h"

namespace dbfread {

namespace {

constexpr std::uint32_t kMillisecondsPerSecond = 1000;
constexpr std::uint32_t kSecondsPerHour = 3600;
constexpr std::uint32_t kSecondsPerMinute = 60;

}  // namespace

char* writeDate(char* out, const Date& date) {
  unsigned year = static_cast<unsigned>(date.Year);
  // The remainders keep each part within two digits: 1998 splits into 19 and 98, and a year above
  // 9999 loses its higher digits.
  out = writePair(out, year / 100 % 100);
  out = writePair(out, year % 100);
  *out++ = '-';
  out = writePair(out, date.Month % 100);
  *out++ = '-';
  return writePair(out, date.Day % 100);
}

char* writeTimestamp(char* out, const Date& date, std::uint32_t millisecond) {
  out = writeDate(out, date);
  // Whole seconds since midnight: 45,296,789 ms gives 45,296 s, which the divisions below split
  // into 12, 34 and 56.
  std::uint32_t seconds = millisecond / kMillisecondsPerSecond;
  *out++ = 'T';
  out = writeDigits(out, seconds / kSecondsPerHour, 2);
  *out++ = ':';
  out = writeDigits(out, seconds / kSecondsPerMinute % kSecondsPerMinute, 2);
  *out++ = ':';
  out = writeDigits(out, seconds % kSecondsPerMinute, 2);
  // The fraction appears only when it is not zero, so the text's length varies and callers need
  // the returned end.
  if (millisecond % kMillisecondsPerSecond != 0) {
    *out++ = '.';
    out = writeDigits(out, millisecond % kMillisecondsPerSecond, 3);
  }
  return out;
}

}  // namespace dbfread
