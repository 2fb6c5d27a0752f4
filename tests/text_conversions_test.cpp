// The integer and real rules for field texts.
#include "dbfread/db/text_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace dbfread;

namespace {

// In the tables a field text is written with "." for a point and "_" for a
// blank where a blank would be hard to see.
std::string fieldText(std::string written) {
  for (char& c : written) {
    if (c == '_') {
      c = ' ';
    }
  }
  return written;
}

struct IntegerCase {
  std::string text;
  bool valid;
  std::int32_t value;
};

TEST(TextConversionsTest, IntegerRulesReadDecimalAndHexadecimalTexts) {
  const IntegerCase cases[] = {
      {"___42", true, 42},
      {"42_", false, 0},
      {"007", true, 7},
      {"__+12", true, 12},
      {"_-5", true, -5},
      {"-_5", false, 0},
      {"+-5", false, 0},
      {"12a", false, 0},
      {"1_2", false, 0},
      {"1,000", false, 0},
      {"3.5", false, 0},
      {"1E2", false, 0},
      {"___1.500", false, 0},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$001F", true, 31},
      {"-$1F", true, -31},
      {"$FFFFFFFF", true, -1},
      {"-$FFFFFFFF", true, 1},
      {"$FFFF8000", true, -32768},
      {"$0000000000FFFFFFFF", true, -1},
      {"$1FFFFFFFF", false, 0},
      {"$", false, 0},
      {"$g", false, 0},
      {"$_1F", false, 0},
      {"$-1", false, 0},
      {"32767", true, 32767},
      {"-32768", true, -32768},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"_____", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"\t5", false, 0},
      {std::string("5\0", 2), false, 0},
  };
  for (const IntegerCase& c : cases) {
    std::string text = fieldText(c.text);
    SCOPED_TRACE("text \"" + text + "\"");
    std::int32_t value = 12345;
    bool valid = parseInteger(reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size()), value);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
    }
  }
}

struct RealCase {
  std::string text;
  bool valid;
  double value;
};

TEST(TextConversionsTest, RealRulesReadDecimalTextsWithExponents) {
  const std::string thirtyEightZeros(38, '0');
  const RealCase cases[] = {
      {"__-3.50", true, -3.5},
      {"3.50", true, 3.5},
      {"___10.00", true, 10},
      {"___3.5_", false, 0},
      {"5.", true, 5},
      {".5", true, 0.5},
      {"-.5", true, -0.5},
      {"+1.25", true, 1.25},
      {".", true, 0},
      {"-0", true, 0},
      {"-0.00", true, 0},
      {"1E2", true, 100},
      {"1.E2", true, 100},
      {"1e-2", true, 0.01},
      {"1.5E+2", true, 150},
      {"-1.5e1", true, -15},
      {"1E$A", true, 1e10},
      {"1E-$A", true, 1e-10},
      {"1E$FFFFFFFF", true, 0.1},
      {"1E38", true, 1e38},
      {"1.7014118346031E38", true, 1.7014118346031e38},
      {"170141183460314489226776631181521715200", true, 1.7014118346031449e38},
      {"170141183460314489226776631181521715201", false, 0},
      {"1.8E38", false, 0},
      {"1E63", false, 0},
      {"1E64", false, 0},
      {"0.0000001E63", false, 0},  // scale 63 - 7 lies beyond 38
      {"1E-38", true, 1e-38},
      {"1E-39", true, 0},
      {"2.938735877055719E-39", true, 2.938735877055719e-39},
      {"2.938735877055718E-39", true, 0},
      {"1" + thirtyEightZeros, true, 1e38},
      {"1" + thirtyEightZeros + "0", false, 0},
      {"0000000000000000000000000000000000000000001.5", true, 1.5},
      {"0.12345678901234567890123456789012345678E-37", false, 0},
      {"0.1234567890123456789012345678901234567E-37", true,
       0.1234567890123456789012345678901234567e-37},
      {"0.1", true, 0.1},
      {"9007199254740993", true, 9007199254740992.0},  // halfway: to even, down
      {"9007199254740995", true, 9007199254740996.0},  // halfway: to even, up
      {"9007199254740993.0000000000000000000001", true, 9007199254740994.0},
      {"0.767762", true, 0x1.891819d2391d5p-1},
      {"3.16911568280", true, 0x1.95a5952b6ef05p+1},
      {"-2910E-14", true, -0x1.ffeebfc8b81b5p-36},
      {".123456789012345678901234567890123456789E-35", true,
       .123456789012345678901234567890123456789E-35},
      {"0.000000000000000000000000000000000000001E-35", true, 0},
      {"123456789012345678901234567890123456789", true, 1.2345678901234568e38},
      {"1E", false, 0},
      {"E5", false, 0},
      {"1e+", false, 0},
      {"1,5", false, 0},
      {"1.2.3", false, 0},
      {"1_e2", false, 0},
      {"1e_2", false, 0},
      {"$10", false, 0},
      {"", false, 0},
      {"____", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"-.", true, 0},
  };
  for (const RealCase& c : cases) {
    std::string text = fieldText(c.text);
    SCOPED_TRACE("text \"" + text + "\"");
    double value = 12345;
    bool valid = parseReal(reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size()), value);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
      EXPECT_FALSE(value == 0 && std::signbit(value)) << "negative zero";
    }
  }
}

// Texts of 16 to 38 digits and scales far from 0 take the correctly rounded
// path; the C library's reading of the same decimal is the reference.
TEST(TextConversionsTest, LongRealTextsRoundCorrectly) {
  std::mt19937 random(7);
  std::vector<std::string> texts = {
      "9007199254740993",           // halfway between two doubles: to even
      "9007199254740995",           // halfway: up to even
      "0.30000000000000001665",     // just above 0.3's halfway point
      "2.9387358770557187700E-39",  // just above 2^-128
      "1.7014118346031448922E38",   // just below the largest real
  };
  for (int i = 0; i < 3000; ++i) {
    std::string digits;
    int count = 16 + static_cast<int>(random() % 23);  // N stays below the largest real
    for (int d = 0; d < count; ++d) {
      digits += static_cast<char>('0' + (d == 0 ? 1 + random() % 9 : random() % 10));
    }
    int point = static_cast<int>(random() % (count + 1));
    // The value stays between 1E-37 and 1E37, the scale within -74 to 38.
    int low = std::max({-37 - point, -74 + count - point, -63});
    int high = std::min(37 - point, 63);
    int exponent = low + static_cast<int>(random() % (high - low + 1));
    texts.push_back(digits.substr(0, point) + "." + digits.substr(point) + "E" +
                    std::to_string(exponent));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    double expected = std::strtod(text.c_str(), nullptr);
    double value = 12345;
    ASSERT_TRUE(parseReal(reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()), value));
    EXPECT_EQ(value, expected);
  }
}

// A numeric text as fields hold them: a sign now and then, leading zeros,
// 1 to 40 digits with or without a point, an exponent of -63 to 63 in a
// third of them. The same texts on every machine.
std::string randomRealText(std::mt19937_64& random) {
  auto below = [&](unsigned limit) { return static_cast<int>(random() % limit); };
  std::string text;
  if (below(4) == 0) {
    text += '-';
  }
  if (below(5) == 0) {
    text += "000";
  }
  int digits = below(3) == 0 ? 1 + below(40) : 1 + below(12);
  int point = below(static_cast<unsigned>(digits) + 2);
  for (int i = 0; i < digits; ++i) {
    if (i == point) {
      text += '.';
    }
    text += static_cast<char>('0' + below(10));
  }
  if (below(3) == 0) {
    text += 'E' + std::to_string(below(127) - 63);
  }
  return text;
}

// The bits of every result are the same on every machine, whatever its
// floating-point evaluation: each valid non-zero result equals the C
// library's correctly rounded conversion, and a digest of all million
// results equals the one taken on x86-64.
TEST(TextConversionsTest, RandomRealTextsRoundTheSameOnEveryMachine) {
  std::mt19937_64 random(1);
  std::uint64_t digest = 14695981039346656037u;  // FNV-1a over the results
  int mismatches = 0;
  for (int i = 0; i < 1000000; ++i) {
    std::string text = randomRealText(random);
    double value = 0;
    bool valid = parseReal(reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size()), value);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int byte = 0; byte < 9; ++byte) {
      std::uint64_t octet = byte == 8 ? (valid ? 1 : 0) : bits >> (8 * byte) & 0xFF;
      digest = (digest ^ octet) * 1099511628211u;
    }
    if (valid && value != 0) {
      double expected = std::strtod(text.c_str(), nullptr);
      if (std::memcmp(&value, &expected, sizeof value) != 0 && ++mismatches <= 5) {
        ADD_FAILURE() << text << " reads as " << std::hexfloat << value << ", not " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(digest, 6074238840545964390u);
}

// A decimal comma in the process's locale changes nothing.
TEST(TextConversionsTest, RealsIgnoreALocaleWithDecimalComma) {
#ifdef DBFREAD_TEST_LOCALES
  // The build's own locales, in this machine's byte order.
  if (std::getenv("LOCPATH") == nullptr) {
    setenv("LOCPATH", DBFREAD_TEST_LOCALES, 1);
  }
#endif
  std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* chosen = nullptr;
  // POSIX names, then Windows' name of the same locale.
  for (const char* name :
       {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "German_Germany.1252"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    std::setlocale(LC_NUMERIC, before.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  const RealCase cases[] = {
      {"12.346", true, 12.346},
      {"0.767762", true, 0x1.891819d2391d5p-1},
      {".123456789012345678901234567890123456789E-35", true,
       .123456789012345678901234567890123456789E-35},
      {"12,346", false, 0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(std::string(chosen) + ", text \"" + c.text + "\"");
    double value = 12345;
    bool valid = parseReal(reinterpret_cast<const unsigned char*>(c.text.data()),
                           static_cast<int>(c.text.size()), value);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
    }
  }
  std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
