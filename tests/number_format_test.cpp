// Integers and reals as console text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "console/console.h"
#include "console/number_format.h"
#include "tests/test_support.h"

namespace {

TEST(IntegerWriter, RightAlignsInAMinimumWidth) {
  struct Case {
    std::int32_t value;
    int width;
    const char* written;
  };
  const Case cases[] = {
      {42, 0, "42"},       {-7, 0, "-7"},       {0, 0, "0"},
      {3, 2, " 3"},        {101, 2, "101"},     {-32768, 0, "-32768"},
      {25, 4, "  25"},     {10202, 4, "10202"}, {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 12, "  2147483647"},          {-5, 8, "      -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    CapturedConsole console;
    Console::writeInteger(c.value, c.width);
    EXPECT_EQ(console.output(), c.written);
  }
}

}  // namespace
