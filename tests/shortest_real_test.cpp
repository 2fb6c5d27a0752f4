// The shortest text of a double: the fewest digits that read back, in the
// shorter of the fixed and the scientific form, as the exports write reals.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

#include "numbers/decimal_to_double.h"
#include "numbers/double_bits.h"
#include "numbers/shortest_real.h"

using namespace dbfread;

namespace {

std::string realText(double value) {
  char text[kShortestRealSize];
  return std::string(text, writeShortestReal(text, value));
}

TEST(ShortestRealTest, RealsAreTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},
      {1e300, "1e+300"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.1, "0.1"},
      {100.0, "100"},
      {1e16, "1e+16"},
      {1e-7, "1e-07"},
      {0.001, "0.001"},
      {5e-324, "5e-324"},
      {-123.456, "-123.456"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {12345678901234568.0, "12345678901234568"},
      // An integer in fixed form has its exact digits, not the shortest's.
      {9223372036854775808.0, "9223372036854775808"},
      {1e22, "1e+22"},
      {123456789012345680000.0, "123456789012345683968"},
      // Each precision rounds half to even from the exact value: at a power
      // of two, whose lower neighbour is nearer, the nearest 16 digits lie
      // outside and the text takes 17, where a search of every text
      // between the neighbours would find 16 ("7.120236347223045e-307").
      {doubleOfBits(0x0060000000000000), "7.1202363472230444e-307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(realText(c.value), c.text);
  }
  char untouched[kShortestRealSize];
  EXPECT_EQ(writeShortestReal(untouched, doubleOfBits(0x7FF0000000000000)), untouched);
  EXPECT_EQ(writeShortestReal(untouched, doubleOfBits(0x7FF8000000000000)), untouched);
}

TEST(ShortestRealTest, RealsMatchTheStandardShortestFormAndReadBack) {
  std::mt19937_64 random(18);
  for (int i = 0; i < 20000; ++i) {
    double value = doubleOfBits(random());
    if (value != value || value - value != 0) {
      continue;
    }
    char expected[64];
    char* end = std::to_chars(expected, expected + sizeof expected, value).ptr;
    std::string text = realText(value);
    ASSERT_EQ(text, std::string(expected, end)) << bitsOfDouble(value);
    double read = 0;
    ASSERT_TRUE(readDecimalText(text, read)) << text;
    ASSERT_EQ(bitsOfDouble(read), bitsOfDouble(value)) << text;
  }
}

}  // namespace
