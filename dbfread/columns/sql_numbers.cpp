// A number's exact text as SQLite holds it, by the rules SQLite reads an SQL
// numeric literal into a NUMERIC column with.
#include "dbfread/columns.h"
#include "numbers/decimal_to_double.h"

namespace dbfread {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// The integer of text without a point or an exponent that 64 bits hold.
bool integerOf(std::string_view text, std::int64_t& integer) {
  std::size_t at = 0;
  bool negative = !text.empty() && text[0] == '-';
  at += negative ? 1 : 0;
  if (at == text.size()) {
    return false;
  }
  std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') {
      return false;
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  integer =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

constexpr int kShortDigits = 15;  // below 2^53, whatever they are
constexpr std::uint64_t kExactPowers[kShortDigits + 1] = {1,
                                                          10,
                                                          100,
                                                          1000,
                                                          10000,
                                                          100000,
                                                          1000000,
                                                          10000000,
                                                          100000000,
                                                          1000000000,
                                                          10000000000,
                                                          100000000000,
                                                          1000000000000,
                                                          10000000000000,
                                                          100000000000000,
                                                          1000000000000000};

// The common number, -?digits[.digits] of at most 15 digits, in one pass:
// an integer, or digits over a power of ten. Such a number is an integer
// exactly when its fraction is zeros: its double is as near as that.
bool shortNumber(std::string_view text, SqliteNumber& number) {
  const char* at = text.data();
  const char* end = at + text.size();
  bool negative = at < end && *at == '-';
  at += negative ? 1 : 0;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = -1;  // digits after the point, once it is passed
  bool wholeNumber = true;
  for (; at < end; ++at) {
    char c = *at;
    if (c == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++count > kShortDigits) {
      return false;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (fraction >= 0) {
      ++fraction;
      wholeNumber = wholeNumber && c == '0';
    }
  }
  if (count == 0 || fraction == 0) {
    return false;
  }
  std::uint64_t scale = kExactPowers[fraction > 0 ? fraction : 0];
  if (wholeNumber) {
    auto integer = static_cast<std::int64_t>(digits / scale);
    number.Type = SqliteNumberType::Integer;
    number.Integer = negative ? -integer : integer;
    return true;
  }
  double real = doubleOfDecimal(digits, fraction > 0 ? -fraction : 0);
  number.Type = SqliteNumberType::Real;
  number.Real = negative ? -real : real;
  return true;
}

}  // namespace

SqliteNumber sqliteNumberOf(std::string_view text) {
  SqliteNumber number{SqliteNumberType::None, 0, 0};
  if (shortNumber(text, number)) {
    return number;
  }
  if (integerOf(text, number.Integer)) {
    number.Type = SqliteNumberType::Integer;
    return number;
  }
  if (!realOfNumber(text, number.Real)) {
    return number;
  }
  // NUMERIC affinity stores a real that is an integer strictly inside the
  // 64-bit range as that integer.
  double real = number.Real;
  if (real > -kTwoTo63 && real < kTwoTo63 &&
      static_cast<double>(static_cast<std::int64_t>(real)) == real) {
    number.Type = SqliteNumberType::Integer;
    number.Integer = static_cast<std::int64_t>(real);
    return number;
  }
  number.Type = SqliteNumberType::Real;
  return number;
}

}  // namespace dbfread
