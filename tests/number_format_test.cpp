// Integers and reals as console text.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/number_format.h"
#include "numbers/exact_digits.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// The width is a minimum. Shorter text is padded on the left with spaces, the minus sign counting
// towards the width, so -5 in 8 gets six spaces. Longer text is written whole, as 10202 in 4
// shows.
TEST(NumberFormatTest, IntegerWriterRightAlignsInAMinimumWidth) {
  struct Case {
    std::int32_t value;
    int width;
    const char* written;
  };
  const Case cases[] = {
      {42, 0, "42"},
      {-7, 0, "-7"},
      {0, 0, "0"},
      {3, 2, " 3"},
      {101, 2, "101"},
      {-32768, 0, "-32768"},
      {25, 4, "  25"},
      {10202, 4, "10202"},
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 12, "  2147483647"},
      {-5, 8, "      -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    CapturedConsole console;
    Console::writeInteger(c.value, c.width);
    EXPECT_EQ(console.output(), c.written);
  }
}

}  // namespace

namespace {

struct RealCase {
  double value;
  int width;
  // A negative count acts as 0: 5 with -1 decimals comes out as "5" with no decimal point, padded
  // to its width.
  int decimals;
  const char* written;
};

// The two roundings show in 0.145, whose double lies just below it. Eleven digits make it
// 0.14500000000, and the half then goes away from zero to 0.15, where a single rounding of the
// exact value would give 0.14. Digits after the eleventh are written as 0. A negative value that
// rounds to zero keeps its sign, while -0.0 is written without one.
TEST(NumberFormatTest, RealWriterRoundsToElevenDigitsThenHalfAwayFromZero) {
  const RealCase cases[] = {
      {12.346, 8, 2, "   12.35"},
      {0.125, 8, 2, "    0.13"},
      {0.145, 8, 2, "    0.15"},  // 0.1449999... as a double
      {-0.001, 8, 2, "   -0.00"},
      {-0.5, 8, 2, "   -0.50"},
      {0, 8, 2, "    0.00"},
      {-0.0, 8, 2, "    0.00"},
      {1234567.891, 8, 2, "1234567.89"},
      {1000000, 8, 2, "1000000.00"},
      {1.5, 8, 2, "    1.50"},
      {-12.345, 0, 2, "-12.35"},
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {0.4, 0, 0, "0"},
      {99.995, 0, 2, "100.00"},
      {9.9999999999, 0, 11, "9.99999999990"},
      {9.99999999995, 0, 11, "10.00000000000"},
      {10000000000.5, 0, 1, "10000000001.0"},  // the twelfth digit is an exact 5
      {123456789012345.0, 0, 2, "123456789010000.00"},
      {1.7014118346031e38, 0, 0, "170141183460000000000000000000000000000"},
      {2.938735877055719e-39, 0, 11, "0.00000000000"},
      {1.0 / 3, 0, 11, "0.33333333333"},
      {2.0 / 3, 0, 11, "0.66666666667"},
      {12.346, 8, 20, "12.34600000000"},  // decimals beyond 11 are 11
      {5, 3, -1, "  5"},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.written);
    CapturedConsole console;
    Console::writeReal(c.value, c.width, c.decimals);
    EXPECT_EQ(console.output(), c.written);
  }
}

// Both calls go to one capture, so the joined text also shows that nothing is written before,
// between or after the words.
TEST(NumberFormatTest, TruthWriterWritesTrueOrFalse) {
  CapturedConsole console;
  Console::writeBool(true);
  Console::writeBool(false);
  EXPECT_EQ(console.output(), "TRUEFALSE");
}

// The exact expansion against the standard library's, which prints every
// digit of a double when asked for enough of them; the digits past those
// asked for, whether all are 0.
TEST(NumberFormatTest, LeadingDigitsMatchTheExactExpansion) {
  // The list includes the edges of the format: the smallest subnormal, the largest subnormal
  // beside the smallest normal, and the largest finite double.
  std::vector<double> values = {1.0,
                                0.1,
                                12.35,
                                0.145,
                                2.5,
                                1e23,
                                9007199254740993.0,
                                5e-324,
                                2.2250738585072009e-308,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                2.938735877055719e-39,
                                1.7014118346031e38,
                                999999999999.5,
                                0.3333333333333333};
  // The fixed seed gives the same values on every run.
  std::mt19937_64 random(12);
  for (int i = 0; i < 20000; ++i) {
    // Clearing the sign bit keeps the values from being negative, so the expected text starts with
    // a digit and not with '-'. Random bits spread the draws over the whole exponent range,
    // infinities and NaNs included, which the check below drops.
    std::uint64_t bits = random() & ~(std::uint64_t{1} << 63);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) {
      values.push_back(value);
    }
  }
  for (double value : values) {
    char exact[800];
    // With 766 digits after the point, 767 in all, every double is printed exactly. The longest
    // text is 773 characters, so it fits, and the last byte is held back because to_chars writes
    // no terminator.
    auto result =
        std::to_chars(exact, exact + sizeof exact - 1, value, std::chars_format::scientific, 766);
    *result.ptr = '\0';
    int expected[13];
    // The text reads "d.ddd", so the first digit is at index 0 and each later digit i at i + 1,
    // past the point.
    expected[0] = exact[0] - '0';
    for (int i = 1; i < 13; ++i) {
      expected[i] = exact[i + 1] - '0';
    }
    int digits[13];
    SCOPED_TRACE(exact);
    // Past the digits asked for, whether any is not 0: after 13, and after 1.
    char* end = std::strchr(exact, 'e');
    // Starts as true so that a call that never sets it fails for values such as 1.0, where the
    // rest is all zeros.
    bool beyond = true;
    int exponent = leadingDigits(value, digits, 13, &beyond);
    // The returned exponent is the power of ten of the first digit: 1 for 12.35, printed as e+01.
    ASSERT_EQ(exponent, std::atoi(end + 1));
    ASSERT_TRUE(std::equal(digits, digits + 13, expected));
    // Thirteen digits and the point fill indexes 0 to 13, so the rest starts at 14. After one
    // digit it starts at 2.
    EXPECT_EQ(beyond, std::string(exact + 14, end).find_first_not_of('0') != std::string::npos);
    leadingDigits(value, digits, 1, &beyond);
    EXPECT_EQ(beyond, std::string(exact + 2, end).find_first_not_of('0') != std::string::npos);
  }
  // Filled with 7s so that a digit left unwritten for zero would show in the sum.
  int digits[3] = {7, 7, 7};
  EXPECT_EQ(leadingDigits(0.0, digits, 3), 0);
  EXPECT_EQ(digits[0] + digits[1] + digits[2], 0);
}

}  // namespace
