// The forms in which most tables store numbers and dates, recognised without
// the full decoding: inline, for the loops that read every value.
#ifndef DBFREAD_VALUES_STORED_FORMS_H
#define DBFREAD_VALUES_STORED_FORMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dbfread/util/ascii.h"
#include "dbfread/util/calendar.h"
#include "dbfread/util/words.h"
#include "dbfread/values.h"

namespace dbfread::reader {

// The common field of 8 to 16 bytes whose last byte is no blank: its bytes
// other than digits as a bitmap of two words, the second read back from the
// field's end, so that the shape is checked without a loop; the first byte
// but blanks lies in the first word or else in the second, which holds the
// last byte.
DBFREAD_INLINE bool isShortStoredNormalNumber(const unsigned char* in, std::size_t width,
                                              std::uint8_t decimals, std::size_t& start) {
  std::uint64_t low = loadLittleWord(in);
  std::uint64_t high = loadLittleWord(in + width - 8);
  std::size_t shift = width - 8;
  std::uint64_t lowNonBlank = markOther(low, kEightBlanks);
  std::uint64_t highNonBlank = markOther(high, kEightBlanks);
  std::uint32_t nonDigit = markBits(markNonDigits(low)) | markBits(markNonDigits(high)) << shift;
  start =
      lowNonBlank != 0 ? lowestMarkedLittle(lowNonBlank) : shift + lowestMarkedLittle(highNonBlank);
  bool minus = in[start] == '-';
  std::size_t first = start + (minus ? 1 : 0);
  std::uint32_t others = (nonDigit >> start) & ~static_cast<std::uint32_t>(minus ? 1 : 0);
  std::size_t integerCount = width - first;
  std::size_t point = width;
  if (others != 0) {
    point = start + lowestBit(others);
    std::size_t fraction = width - point - 1;
    if ((others & (others - 1)) != 0 || in[point] != '.' || fraction == 0 || fraction > decimals) {
      return false;
    }
    integerCount = point - first;
  }
  if (integerCount == 0 || (in[first] == '0' && integerCount > 1)) {
    return false;
  }
  if (minus && in[first] == '0') {
    // Minus zero is no stored normal number.
    for (std::size_t digit = point + 1; digit < width; ++digit) {
      if (in[digit] != '0') {
        return true;
      }
    }
    return false;
  }
  return true;
}

// The normal form read as runs: `blanksEnd(from)` and `digitsEnd(from)`
// give where the blanks or the digits from `from` end.
template <typename BlanksEnd, typename DigitsEnd>
DBFREAD_INLINE bool isNormalNumberOfRuns(const unsigned char* in, std::size_t width,
                                         std::uint8_t decimals, std::size_t& start,
                                         BlanksEnd blanksEnd, DigitsEnd digitsEnd) {
  start = blanksEnd(0);
  if (start == width) {
    return false;
  }
  std::size_t first = start + (in[start] == '-' ? 1 : 0);
  std::size_t at = first < width ? digitsEnd(first) : width;
  std::size_t integerCount = at - first;
  if (integerCount == 0 || (in[first] == '0' && integerCount > 1)) {
    return false;
  }
  bool zero = integerCount == 1 && in[first] == '0';
  if (at < width) {
    if (in[at] != '.') {
      return false;
    }
    std::size_t point = at++;
    at = at < width ? digitsEnd(at) : width;
    std::size_t fraction = at - point - 1;
    if (at != width || fraction == 0 || fraction > decimals) {
      return false;
    }
    for (std::size_t digit = point + 1; zero && digit < width; ++digit) {
      zero = in[digit] == '0';
    }
  }
  return !(zero && first != start);
}

// A field of more than 16 bytes, in runs of words.
DBFREAD_INLINE bool isLongStoredNormalNumber(const unsigned char* in, std::size_t width,
                                             std::uint8_t decimals, std::size_t& start) {
  auto nonBlanks = [](std::uint64_t word) { return markOther(word, kEightBlanks); };
  return isNormalNumberOfRuns(
      in, width, decimals, start,
      [&](std::size_t from) { return runEnd(in, from, width, nonBlanks); },
      [&](std::size_t from) { return runEnd(in, from, width, markNonDigits); });
}

// A field of fewer than 8 bytes, byte by byte: reading a word could pass the
// record.
DBFREAD_INLINE bool isNarrowStoredNormalNumber(const unsigned char* in, std::size_t width,
                                               std::uint8_t decimals, std::size_t& start) {
  return isNormalNumberOfRuns(
      in, width, decimals, start,
      [&](std::size_t from) {
        while (from < width && in[from] == ' ') {
          ++from;
        }
        return from;
      },
      [&](std::size_t from) {
        while (from < width && isAsciiDigit(in[from])) {
          ++from;
        }
        return from;
      });
}

// A blank or NUL last byte: never a stored normal number.
inline bool endsInPadding(const unsigned char* in, std::size_t width) {
  return in[width - 1] == ' ' || in[width - 1] == 0;
}

// The number as most tables store it, right-aligned behind blanks and in its
// normal form: an optional minus, digits without a leading zero (or one zero
// alone), and a point only before its at most `decimals` digits; not minus
// zero. It is then its own text.
DBFREAD_INLINE bool isStoredNormalNumber(const unsigned char* in, std::size_t width,
                                         std::uint8_t decimals, std::size_t& start) {
  if (width == 0 || endsInPadding(in, width)) {
    return false;
  }
  if (width < 8) {
    return isNarrowStoredNormalNumber(in, width, decimals, start);
  }
  if (width <= 16) {
    return isShortStoredNormalNumber(in, width, decimals, start);
  }
  return isLongStoredNormalNumber(in, width, decimals, start);
}

// Eight ASCII digits, tested together: each byte's high half is 3, and its
// low half stays below 10 (adding 6 does not carry into the high half).
inline bool isEightDigits(const unsigned char* in) {
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u;
  constexpr std::uint64_t kDigitHalves = 0x3030303030303030u;
  constexpr std::uint64_t kSixes = 0x0606060606060606u;
  std::uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return (word & kHighHalves) == kDigitHalves && ((word + kSixes) & kHighHalves) == kDigitHalves;
}

// The 8 bytes of a date as eight digits YYYYMMDD, when it is one of the
// calendar; any other bytes are for decodeDate.
DBFREAD_INLINE bool isStoredEightByteDate(const unsigned char* in, Date& date) {
  constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!isEightDigits(in)) {
    return false;
  }
  // Each digit's value in its byte, then each pair's value in the pair's
  // first byte: CC YY MM DD at bytes 0, 2, 4 and 6 (no sum reaches 256).
  constexpr std::uint64_t kPairBytes = 0x00FF00FF00FF00FFu;
  std::uint64_t digits = loadLittleWord(in) - kEightZeroDigits;
  std::uint64_t pairs = (digits * 10 + (digits >> 8)) & kPairBytes;
  int year = static_cast<int>(pairs & 0xFFu) * 100 + static_cast<int>(pairs >> 16 & 0xFFu);
  int month = static_cast<int>(pairs >> 32 & 0xFFu);
  int day = static_cast<int>(pairs >> 48);
  if (year < 1 || month < 1 || month > 12 || day < 1) {
    return false;
  }
  // The leap year matters for one day of the year alone.
  if (day > kDays[month - 1] && !(month == 2 && day == 29 && isLeapYear(year))) {
    return false;
  }
  date = Date{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  return true;
}

// The same of a field of any width: only one of 8 bytes holds it.
DBFREAD_INLINE bool isStoredDate(const unsigned char* in, std::size_t width, Date& date) {
  return width == 8 && isStoredEightByteDate(in, date);
}

// L: T t Y y are true, F f N n false, ? blank and NUL null; false for any
// other byte, which is a defect.
DBFREAD_INLINE bool isStoredLogical(unsigned char c, Value& value) {
  switch (c) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      value.Type = ValueType::Logical;
      value.Logical = true;
      return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      value.Type = ValueType::Logical;
      value.Logical = false;
      return true;
    case '?':
    case ' ':
    case '\0':
      value.Type = ValueType::Null;
      return true;
    default:
      return false;
  }
}

}  // namespace dbfread::reader

#endif
