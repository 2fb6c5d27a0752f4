// The value reader's field types and the decoders of the fixed-width ones:
// numbers, dates, logicals, binary integers, doubles, currency, timestamps.
#include "dbfread/values/decoders.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbfread/util/ascii.h"
#include "dbfread/util/calendar.h"
#include "dbfread/values/state.h"
#include "dbfread/values/stored_forms.h"
#include "numbers/double_bits.h"

namespace dbfread {

using namespace reader;

namespace {

// Every field type the reader knows, and how it decodes in each variant, in
// the order the format documents give them.
struct TypeRule {
  // A type letter has one row at most, so the order of the rows never changes what fieldKindOf
  // finds.
  char Type;
  // Serves each variant but Visual FoxPro and dBASE 7.
  FieldKind Default;
  FieldKind VisualFoxPro;
  FieldKind DBase7;
};
constexpr TypeRule kTypes[] = {
    {'C', FieldKind::Character, FieldKind::Character, FieldKind::Character},
    {'N', FieldKind::Number, FieldKind::Number, FieldKind::Number},
    {'F', FieldKind::Number, FieldKind::Number, FieldKind::Number},
    {'D', FieldKind::Date, FieldKind::Date, FieldKind::Date},
    {'L', FieldKind::Logical, FieldKind::Logical, FieldKind::Logical},
    {'M', FieldKind::Memo, FieldKind::Memo, FieldKind::Memo},
    {'G', FieldKind::Memo, FieldKind::Memo, FieldKind::Memo},
    {'P', FieldKind::Memo, FieldKind::Memo, FieldKind::Memo},
    {'W', FieldKind::Memo, FieldKind::Memo, FieldKind::Memo},
    {'B', FieldKind::Memo, FieldKind::Double, FieldKind::Memo},
    {'I', FieldKind::Integer, FieldKind::Integer, FieldKind::Integer7},
    {'+', FieldKind::Integer, FieldKind::Integer, FieldKind::Integer7},
    {'O', FieldKind::Double7, FieldKind::Double7, FieldKind::Double7},
    {'@', FieldKind::Timestamp7, FieldKind::Timestamp7, FieldKind::Timestamp7},
    {'Y', FieldKind::Currency, FieldKind::Currency, FieldKind::Currency},
    {'T', FieldKind::DateTime, FieldKind::DateTime, FieldKind::DateTime},
    {'V', FieldKind::Varchar, FieldKind::Varchar, FieldKind::Varchar},
    {'Q', FieldKind::Varbinary, FieldKind::Varbinary, FieldKind::Varbinary},
};

constexpr std::int64_t kJulianDayOfOrdinalZero = 1721425;  // T's day 1721426 is 0001-01-01
constexpr std::int64_t kOrdinalOfUnixEpoch = 719163;       // 1970-01-01
constexpr std::int64_t kMillisecondsPerDay = 86400000;
constexpr std::int64_t kLastOrdinal = 3652059;  // 9999-12-31
// The exponents whose numbers PostgreSQL's NUMERIC still holds either way;
// beyond them a number is beyond every exact column.
constexpr int kExponentLimit = 16383;
// It is also the sign bit of a 32-bit word, which is how decodeInteger uses it.
constexpr std::uint32_t kInteger7Bias = 0x80000000u;  // dBASE 7 stores a number plus 2^31
// Marks a negative number in Y's two's complement, and is the bit that decodeDouble7 flips in a
// stored positive number.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kCurrencyScale = 10000;  // Y counts ten-thousandths

// The kind is a filler: it means nothing while HasDefect is false.
constexpr DecodeOutcome kOk{false, DefectKind::BadNumber};

// The value becomes Null along with the report, so a caller that carries on after a defect never
// sees a half-decoded number or date.
DecodeOutcome defect(DefectKind kind, Value& value) {
  value.Type = ValueType::Null;
  return DecodeOutcome{true, kind};
}

// A blank field is an ordinary Null and not a defect, hence kOk.
DecodeOutcome null(Value& value) {
  value.Type = ValueType::Null;
  return kOk;
}

// Narrows [start, end) to the text between the blanks and NULs around it.
void trimPadding(const unsigned char* in, std::size_t& start, std::size_t& end) {
  // A field of padding alone ends with start == end, which the callers take as blank. The second
  // loop then does not run, so in[end - 1] is never read before the field.
  while (start < end && isPadding(in[start])) {
    ++start;
  }
  while (end > start && isPadding(in[end - 1])) {
    --end;
  }
}

bool allZero(const unsigned char* in, std::size_t width) {
  for (std::size_t at = 0; at < width; ++at) {
    if (in[at] != 0) {
      return false;
    }
  }
  return true;
}

// `month` must be 1 to 12, since it indexes the table; decodeDate tests it before it calls.
int daysInMonth(std::int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

DecodeOutcome timestampOf(std::int64_t ordinal, std::int64_t millisecond, Value& value) {
  // The time is tested first, so the calendar is written only when both parts hold. The upper
  // bound also makes the narrowing to 32 bits below lossless.
  if (millisecond < 0 || millisecond >= kMillisecondsPerDay ||
      !dateOfOrdinal(ordinal, value.Calendar)) {
    return defect(DefectKind::BadTimestamp, value);
  }
  value.Type = ValueType::Timestamp;
  value.Millisecond = static_cast<std::uint32_t>(millisecond);
  return kOk;
}

// The digit at `index` of the mantissa's `count` digits: the integer digits
// `integer`, then the fraction digits `fraction`; zero outside them.
struct Mantissa {
  // Both pointers look into the field's own bytes; nothing is copied or owned.
  const unsigned char* Integer;
  std::size_t IntegerCount;
  const unsigned char* Fraction;
  std::size_t FractionCount;

  // Zeros on both sides let an exponent move the point without any padding of the digits. For
  // "1.5e3" the point stands after digit 4, and digits 0 to 3 read 1, 5, 0, 0.
  char digit(std::int64_t index) const {
    if (index < 0) {
      return '0';
    }
    std::size_t at = static_cast<std::size_t>(index);
    if (at < IntegerCount) {
      return static_cast<char>(Integer[at]);
    }
    at -= IntegerCount;
    return at < FractionCount ? static_cast<char>(Fraction[at]) : '0';
  }
};

// The common number without an exponent: its digits copied as they stand,
// leading zeros and the fraction's zeros past the decimals dropped. A number
// is what its digits say: fraction digits beyond the field's decimals are
// kept, as writers of map data store them.
// Most stored numbers are in that form already: `text` is then the value.
DecodeOutcome plainNumber(const Mantissa& mantissa, bool negative, std::uint8_t decimals,
                          std::string_view text, char* out, Value& value) {
  const unsigned char* integer = mantissa.Integer;
  std::size_t integerCount = mantissa.IntegerCount;
  // "007" becomes "7". A number of zeros alone keeps no integer digit, and a single 0 is written
  // for it further down.
  while (integerCount > 0 && *integer == '0') {
    ++integer;
    --integerCount;
  }
  std::size_t fraction = mantissa.FractionCount;
  // With 2 decimals "1.500" becomes "1.50", while "1.505" keeps its three digits and "1.5" is not
  // padded.
  while (fraction > decimals && mantissa.Fraction[fraction - 1] == '0') {
    --fraction;
  }
  bool signChanged = false;
  if (negative && integerCount == 0) {
    // Minus zero is zero.
    negative = false;
    // The sign comes back at the first fraction digit that is not zero: "-0.5" keeps it, "-0.00"
    // becomes "0.00". The zeros dropped above cannot matter here.
    for (std::size_t at = 0; at < fraction && !negative; ++at) {
      negative = mantissa.Fraction[at] != '0';
    }
    signChanged = !negative;
  }
  // As stored: no plus sign, no leading zero but a lone one before the point,
  // every fraction digit kept and a point only before them.
  bool asStored =
      text[0] != '+' && !signChanged && fraction == mantissa.FractionCount &&
      (integerCount == mantissa.IntegerCount ? integerCount > 0
                                             : integerCount == 0 && mantissa.IntegerCount == 1) &&
      text.size() ==
          (negative ? 1u : 0u) + mantissa.IntegerCount + (fraction > 0 ? fraction + 1 : 0);
  // The length test catches what the digit counts miss: "5." has a point with nothing after it,
  // and "12e0" has an exponent of zero. Both are rewritten, as is ".5", which lacks its zero. The
  // view returned here points into the field's bytes, so it lasts only as long as they do.
  if (asStored) {
    value.Type = ValueType::Number;
    value.Text = text;
    return kOk;
  }
  char* write = out;
  if (negative) {
    *write++ = '-';
  }
  // ".5" has no integer digit left and is written as "0.5".
  if (integerCount == 0) {
    *write++ = '0';
  } else {
    std::memcpy(write, integer, integerCount);
    write += integerCount;
  }
  if (fraction > 0) {
    *write++ = '.';
    std::memcpy(write, mantissa.Fraction, fraction);
    write += fraction;
  }
  value.Type = ValueType::Number;
  value.Text = std::string_view(out, static_cast<std::size_t>(write - out));
  return kOk;
}

}  // namespace

namespace reader {

// Variants without a column of their own, dBASE II among them, take the default.
FieldKind fieldKindOf(char type, FormatVariant variant) {
  for (const TypeRule& rule : kTypes) {
    if (rule.Type == type) {
      if (variant == FormatVariant::VisualFoxPro) {
        return rule.VisualFoxPro;
      }
      return variant == FormatVariant::DBase7 ? rule.DBase7 : rule.Default;
    }
  }
  return FieldKind::Unknown;
}

// `binary` matters only for character, varchar and memo fields; Varbinary comes as bytes either
// way.
ColumnKind columnKindOf(FieldKind kind, bool binary) {
  switch (kind) {
    case FieldKind::Character:
    case FieldKind::Varchar:
      return binary ? ColumnKind::Bytes : ColumnKind::Text;
    case FieldKind::Number:
    case FieldKind::Currency:
      return ColumnKind::Number;
    case FieldKind::Integer:
    case FieldKind::Integer7:
      return ColumnKind::Integer;
    case FieldKind::Double:
    case FieldKind::Double7:
      return ColumnKind::Real;
    case FieldKind::Logical:
      return ColumnKind::Logical;
    case FieldKind::Date:
      return ColumnKind::Date;
    case FieldKind::DateTime:
    case FieldKind::Timestamp7:
      return ColumnKind::Timestamp;
    case FieldKind::Varbinary:
      return ColumnKind::Bytes;
    case FieldKind::Memo:
      return binary ? ColumnKind::Bytes : ColumnKind::LongText;
    // An unknown type is shown as long text. With no default label here, a compiler can warn when
    // a new FieldKind has no case.
    case FieldKind::Unknown:
      break;
  }
  return ColumnKind::LongText;
}

bool dateOfOrdinal(std::int64_t ordinal, Date& date) {
  // The bounds keep the year within 1 to 9999, and `date` is untouched when they fail.
  if (ordinal < 1 || ordinal > kLastOrdinal) {
    return false;
  }
  // Days to the civil calendar in eras of 400 years (146097 days).
  std::int64_t z = ordinal - kOrdinalOfUnixEpoch + 719468;
  // z counts days from 1 March of year 0, so day 1 gives 306. Starting years in March puts the
  // leap day last in its year, where it shifts no other month.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t dayOfEra = z - era * 146097;
  // The divisions take out the leap days before dividing by 365: one each 1460 days, less one each
  // century, and one more on the last day of the era.
  std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months from March on follow a pattern of 153 days in five months, so this gives 0 for March up
  // to 11 for February. Ordinal 719163 has z 719468, era 4, year of era 369 and day of year 306;
  // `shifted` is 10, which is January 1.
  std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February belong to the next civil year: 369 + 1600 + 1 is 1970.
  std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  date = Date{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
              static_cast<std::uint8_t>(day)};
  return true;
}

DecodeOutcome decodeNumber(const unsigned char* in, std::size_t width, std::uint8_t decimals,
                           char* out, Value& value) {
  std::size_t start = 0;
  // The quick way for text already in normal form: the value is a view from its first character to
  // the field's end, and `out` stays unused.
  if (isStoredNormalNumber(in, width, decimals, start)) {
    value.Type = ValueType::Number;
    value.Text = std::string_view(reinterpret_cast<const char*>(in + start), width - start);
    return kOk;
  }
  // The quick test took `start` by reference, so it is set back before the full parse.
  start = 0;
  std::size_t end = width;
  trimPadding(in, start, end);
  // A lone point is dBASE IV's blank number.
  if (start == end || (end - start == 1 && in[start] == '.')) {
    return null(value);
  }
  std::size_t at = start;
  bool negative = false;
  if (in[at] == '+' || in[at] == '-') {
    negative = in[at] == '-';
    ++at;
  }
  // The counts grow as the digits are passed. The pointers stay in the field.
  Mantissa mantissa{in + at, 0, nullptr, 0};
  while (at < end && isAsciiDigit(in[at])) {
    ++at;
    ++mantissa.IntegerCount;
  }
  mantissa.Fraction = in + at;
  if (at < end && in[at] == '.') {
    mantissa.Fraction = in + ++at;
    while (at < end && isAsciiDigit(in[at])) {
      ++at;
      ++mantissa.FractionCount;
    }
  }
  // A sign or "-." without digits is refused, while "5." and ".5" each have a digit and pass.
  if (mantissa.IntegerCount + mantissa.FractionCount == 0) {
    return defect(DefectKind::BadNumber, value);
  }
  std::int64_t exponent = 0;
  if (at < end && (in[at] == 'e' || in[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < end && (in[at] == '+' || in[at] == '-')) {
      negativeExponent = in[at] == '-';
      ++at;
    }
    // An "e" needs at least one digit after it, so "1e" and "1e+" are bad numbers.
    if (at == end || !isAsciiDigit(in[at])) {
      return defect(DefectKind::BadNumber, value);
    }
    while (at < end && isAsciiDigit(in[at])) {
      // The exponent stops growing once past the limit, so it cannot overflow: it never exceeds
      // 163839. The digits left are still passed over, or the test for trailing text would refuse
      // them.
      if (exponent <= kExponentLimit) {
        exponent = exponent * 10 + (in[at] - '0');
      }
      ++at;
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
  }
  // Anything left over, as in "12 3" or "1.2.3", makes the whole field a bad number; no leading
  // part is kept.
  if (at != end) {
    return defect(DefectKind::BadNumber, value);
  }

  // "12e0" and "12e-0" also come this way.
  if (exponent == 0) {
    std::string_view text(reinterpret_cast<const char*>(in + start), end - start);
    return plainNumber(mantissa, negative, decimals, text, out, value);
  }
  std::int64_t count = static_cast<std::int64_t>(mantissa.IntegerCount + mantissa.FractionCount);
  std::int64_t firstNonZero = -1;
  std::int64_t lastNonZero = -1;
  // Finds the span of significant digits. Both ends stay -1 for a zero, and the steps below tell a
  // zero by that.
  for (std::int64_t index = 0; index < count; ++index) {
    if (mantissa.digit(index) != '0') {
      firstNonZero = firstNonZero < 0 ? index : firstNonZero;
      lastNonZero = index;
    }
  }
  // Zero is zero whatever its exponent, so "0e99999" is no defect.
  if (firstNonZero >= 0 && (exponent > kExponentLimit || exponent < -kExponentLimit)) {
    return defect(DefectKind::NumberBeyondField, value);
  }
  // Only a zero still has an exponent beyond the limit here.
  if (exponent > kExponentLimit) {
    exponent = kExponentLimit;
  } else if (exponent < -kExponentLimit) {
    exponent = -kExponentLimit;
  }
  // The point stands after mantissa digit `point`; the fraction's zeros past
  // the field's decimals say nothing.
  std::int64_t point = static_cast<std::int64_t>(mantissa.IntegerCount) + exponent;
  // The digits right of the point, counting zeros that the exponent brings in. For "1.5e-3" the
  // point is -2 and the count 2, so there are 4: 0, 0, 1, 5, written as "0.0015".
  std::int64_t fraction = count - point > 0 ? count - point : 0;
  if (firstNonZero < 0 && fraction > decimals) {
    fraction = decimals;  // zero: no digit to look for
  }
  // "150e-1" with no decimals has one fraction digit, a zero, and becomes "15". A digit that is
  // not zero ends the loop, so no significant digit is lost.
  while (fraction > decimals && mantissa.digit(point + fraction - 1) == '0') {
    --fraction;
  }
  // Leading zeros are left out: "0012e1" has its point at 5 and its first significant digit at 2,
  // which leaves the three digits 120.
  std::int64_t integerDigits = firstNonZero >= 0 && point > firstNonZero ? point - firstNonZero : 0;
  bool sign = negative && firstNonZero >= 0;
  // Measured before anything is written, because an exponent can ask for thousands of zeros while
  // `out` holds only numberTextRoom(width) bytes.
  std::int64_t length =
      (sign ? 1 : 0) + (integerDigits > 0 ? integerDigits : 1) + (fraction > 0 ? fraction + 1 : 0);
  char* write = out;
  if (sign) {
    *write++ = '-';
  }
  if (length > static_cast<std::int64_t>(numberTextRoom(width)) && firstNonZero < 0) {
    *write++ = '0';
  } else if (length > static_cast<std::int64_t>(numberTextRoom(width))) {
    // Written out, the number would take more than its room: it comes in
    // exponent form, its significant digits alone, as exact as the other.
    *write++ = mantissa.digit(firstNonZero);
    // A single significant digit takes no point: "2e-40" stays "2e-40".
    if (lastNonZero > firstNonZero) {
      *write++ = '.';
      for (std::int64_t index = firstNonZero + 1; index <= lastNonZero; ++index) {
        *write++ = mantissa.digit(index);
      }
    }
    // The exponent for a point after the first significant digit. "1.5e-30" has its point at -29,
    // which gives -30 again; written out it would take 33 characters in a room of 31.
    std::int64_t scientific = point - firstNonZero - 1;
    // snprintf also writes a NUL, but its count leaves that out, and so does the text.
    int written = std::snprintf(write, kExponentTextRoom, "e%d", static_cast<int>(scientific));
    write += written > 0 ? written : 0;
  } else {
    if (integerDigits == 0) {
      *write++ = '0';
    }
    // Starts at the first significant digit; indexes past the mantissa read as zeros, as in 1500
    // from "1.5e3".
    for (std::int64_t index = point - integerDigits; index < point; ++index) {
      *write++ = mantissa.digit(index);
    }
    if (fraction > 0) {
      *write++ = '.';
      for (std::int64_t index = point; index < point + fraction; ++index) {
        *write++ = mantissa.digit(index);
      }
    }
  }
  value.Type = ValueType::Number;
  value.Text = std::string_view(out, static_cast<std::size_t>(write - out));
  return kOk;
}

DecodeOutcome decodeCurrency(const unsigned char* in, std::size_t width, char* out, Value& value) {
  // The eight bytes are read at once below, so any other width must stop here.
  if (width != 8) {
    return defect(DefectKind::BadNumber, value);
  }
  std::uint64_t bits = readUint64Le(in);
  bool negative = (bits & kSignBit) != 0;
  // Negating as unsigned also works for the lowest value, -2^63, which has no positive counterpart
  // in 64 signed bits. Its text, "-922337203685477.5808", takes 21 of the 24 bytes.
  std::uint64_t magnitude = negative ? ~bits + 1 : bits;
  std::uint64_t whole = magnitude / kCurrencyScale;
  std::uint64_t part = magnitude % kCurrencyScale;
  char digits[24];
  std::size_t count = 0;
  // Digits come out last first and are copied backwards below. The loop runs at least once, so 5
  // ten-thousandths still get a zero before the point.
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  char* write = out;
  if (negative) {
    *write++ = '-';
  }
  while (count > 0) {
    *write++ = digits[--count];
  }
  *write++ = '.';
  // Runs through 1000, 100, 10 and 1, so zeros inside the part are kept: a part of 5 gives "0005".
  for (std::uint64_t scale = kCurrencyScale / 10; scale > 0; scale /= 10) {
    *write++ = static_cast<char>('0' + part / scale % 10);
  }
  value.Type = ValueType::Number;
  value.Text = std::string_view(out, static_cast<std::size_t>(write - out));
  return kOk;
}

DecodeOutcome decodeDate(const unsigned char* in, std::size_t width, Value& value) {
  // A date in the usual form is taken at once, with its calendar filled in by the test; the rest
  // handles blanks, zeros and defects.
  if (isStoredDate(in, width, value.Calendar)) {
    value.Type = ValueType::Date;
    return kOk;
  }
  std::size_t start = 0;
  std::size_t end = width;
  trimPadding(in, start, end);
  if (start == end) {
    return null(value);
  }
  constexpr std::size_t kDateDigits = 8;  // YYYYMMDD
  // Padding may surround the digits, but there must be eight of them.
  if (end - start != kDateDigits) {
    return defect(DefectKind::BadDate, value);
  }
  int digits[kDateDigits];
  bool zero = true;
  for (std::size_t at = 0; at < kDateDigits; ++at) {
    unsigned char c = in[start + at];
    if (!isAsciiDigit(c)) {
      return defect(DefectKind::BadDate, value);
    }
    digits[at] = c - '0';
    zero = zero && c == '0';
  }
  // Eight zeros stand for no date, so this must come before the range test, which would report
  // them as a bad date.
  if (zero) {
    return null(value);
  }
  int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  int month = digits[4] * 10 + digits[5];
  int day = digits[6] * 10 + digits[7];
  // The month is tested before daysInMonth uses it as an index. 20230229 fails on the day, as that
  // February has 28.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return defect(DefectKind::BadDate, value);
  }
  value.Type = ValueType::Date;
  value.Calendar = Date{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  return kOk;
}

DecodeOutcome decodeLogical(const unsigned char* in, std::size_t width, Value& value) {
  if (width == 0) {
    return null(value);
  }
  // Only the first byte counts in a wider field. On success the value is the one isStoredLogical
  // has set.
  return isStoredLogical(in[0], value) ? kOk : defect(DefectKind::BadLogical, value);
}

DecodeOutcome decodeInteger(const unsigned char* in, std::size_t width, Value& value) {
  if (width != 4) {
    return defect(DefectKind::BadNumber, value);
  }
  std::uint32_t bits = readUint32Le(in);
  value.Type = ValueType::Integer;
  // Sign extension by arithmetic: 0xFFFFFFFF is 4294967295, less 2^32 is -1. Four zero bytes are
  // the number 0 here, unlike in decodeInteger7.
  value.Integer = (bits & kInteger7Bias) != 0
                      ? static_cast<std::int64_t>(bits) - (std::int64_t{1} << 32)
                      : static_cast<std::int64_t>(bits);
  return kOk;
}

DecodeOutcome decodeInteger7(const unsigned char* in, std::size_t width, Value& value) {
  if (width != 4) {
    return defect(DefectKind::BadNumber, value);
  }
  // Zero bytes mean blank, so the number they would otherwise stand for, -2^31, cannot be told
  // from Null.
  if (allZero(in, width)) {
    return null(value);
  }
  value.Type = ValueType::Integer;
  // The subtraction is done in 64 bits, so it cannot wrap: the bytes 80 00 00 01 give 1, and 7F FF
  // FF FF gives -1.
  value.Integer = static_cast<std::int64_t>(readUint32Be(in)) - kInteger7Bias;
  return kOk;
}

// A binary double as a value: NaN and the infinities are no number a table
// can mean.
DecodeOutcome realValue(double real, Value& value) {
  if (!std::isfinite(real)) {
    return defect(DefectKind::BadFloat, value);
  }
  value.Type = ValueType::Real;
  value.Real = real;
  return kOk;
}

DecodeOutcome decodeDouble(const unsigned char* in, std::size_t width, Value& value) {
  if (width != 8) {
    return defect(DefectKind::BadFloat, value);
  }
  return realValue(doubleOfBits(readUint64Le(in)), value);
}

DecodeOutcome decodeDouble7(const unsigned char* in, std::size_t width, Value& value) {
  if (width != 8) {
    return defect(DefectKind::BadFloat, value);
  }
  // Must come before the bits are turned back: zero bytes would invert to all ones, a NaN, and a
  // blank field would be reported as a defect.
  if (allZero(in, width)) {
    return null(value);
  }
  // Stored so that the bytes sort as the numbers do: positive numbers with
  // the sign bit set, negative ones with every bit inverted.
  std::uint64_t bits = readUint64Be(in);
  // 1.0 is stored as BFF0 and zeros, and loses its top bit to become 3FF0. -1.0 is stored as 400F
  // and all ones, and inverts to BFF0 and zeros.
  bits = (bits & kSignBit) != 0 ? bits ^ kSignBit : ~bits;
  return realValue(doubleOfBits(bits), value);
}

DecodeOutcome decodeDateTime(const unsigned char* in, std::size_t width, Value& value) {
  if (width != 8) {
    return defect(DefectKind::BadTimestamp, value);
  }
  bool blank = true;
  for (std::size_t at = 0; at < width; ++at) {
    // Blanks count as well as zeros, so a field filled with spaces is Null and not a far-off day.
    blank = blank && isPadding(in[at]);
  }
  if (blank) {
    return null(value);
  }
  // The day comes first and the time of day after it, both signed, so negative ones reach
  // timestampOf as such and are refused. Day 2440588 less 1721425 is 719163, which is 1970-01-01.
  std::int64_t julianDay = static_cast<std::int32_t>(readUint32Le(in));
  std::int64_t millisecond = static_cast<std::int32_t>(readUint32Le(in + 4));
  return timestampOf(julianDay - kJulianDayOfOrdinalZero, millisecond, value);
}

DecodeOutcome decodeTimestamp7(const unsigned char* in, std::size_t width, Value& value) {
  if (width != 8) {
    return defect(DefectKind::BadTimestamp, value);
  }
  if (allZero(in, width)) {
    return null(value);
  }
  // A plain big-endian double of milliseconds: day 1 is 0001-01-01.
  double milliseconds = doubleOfBits(readUint64Be(in));
  constexpr double kLimit = static_cast<double>((kLastOrdinal + 1) * kMillisecondsPerDay);
  // Written as a negation so that a NaN, which fails each comparison, is refused too. Past this
  // test the cast to an integer is well defined.
  if (!(milliseconds >= 0 && milliseconds < kLimit)) {
    return defect(DefectKind::BadTimestamp, value);
  }
  std::int64_t whole = static_cast<std::int64_t>(milliseconds);
  // Any fraction of a millisecond has been cut off. 86400000 gives day 1 at midnight; less than
  // that gives day 0, which dateOfOrdinal refuses.
  return timestampOf(whole / kMillisecondsPerDay, whole % kMillisecondsPerDay, value);
}

}  // namespace reader

}  // namespace dbfread
