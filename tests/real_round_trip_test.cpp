// The real writer's exact digits against the reader of real texts: a double
// written with 17 significant digits reads back to the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "dbfread/db/text_conversions.h"
#include "numbers/double_bits.h"
#include "numbers/exact_digits.h"

using namespace dbfread;

namespace {

constexpr int kRoundTripDigits = 17;  // enough for every double
constexpr int kValues = 1000000;
// The reals the reader takes lie between 2^-128 and just below 2^127; the
// binades drawn from leave room for the rounding to 17 digits at both ends.
constexpr int kLowestBinade = -127;
constexpr int kHighestBinade = 125;

// splitmix64: cheap enough for a million draws under an emulator, and the
// same sequence on every target.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Writes `value` as its 17 leading digits, rounded half up from the exact
// expansion, and the power of ten of the last: "-12345678901234567E-30".
int writeRoundTripText(double value, char* out) {
  int exact[kRoundTripDigits + 1];
  int power = leadingDigits(value < 0 ? -value : value, exact, kRoundTripDigits + 1);
  if (exact[kRoundTripDigits] >= 5) {
    int i = kRoundTripDigits - 1;
    while (i >= 0 && exact[i] == 9) {
      exact[i--] = 0;
    }
    if (i >= 0) {
      ++exact[i];
    } else {
      exact[0] = 1;
      ++power;
    }
  }
  int length = 0;
  if (value < 0) {
    out[length++] = '-';
  }
  for (int i = 0; i < kRoundTripDigits; ++i) {
    out[length++] = static_cast<char>('0' + exact[i]);
  }
  return length + std::snprintf(out + length, 8, "E%d", power - (kRoundTripDigits - 1));
}

TEST(RealRoundTripTest, AMillionRandomDoublesReadBackToTheSameBits) {
  std::uint64_t state = 20240229;
  int mismatches = 0;
  char firstMismatch[32] = "";
  constexpr int kBinades = kHighestBinade - kLowestBinade + 1;
  for (int i = 0; i < kValues; ++i) {
    std::uint64_t draw = nextRandom(state);
    auto binade = static_cast<std::uint64_t>(kLowestBinade + kDoubleExponentBias) +
                  (draw >> kDoubleFractionBits) % kBinades;
    std::uint64_t sign = nextRandom(state) & std::uint64_t{1} << 63;
    std::uint64_t bits = sign | binade << kDoubleFractionBits | (draw & kDoubleFractionMask);
    char written[32];
    int length = writeRoundTripText(doubleOfBits(bits), written);
    double read = 0;
    bool parsed = parseReal(reinterpret_cast<const unsigned char*>(written), length, read);
    if (!parsed || bitsOfDouble(read) != bits) {
      if (mismatches++ == 0) {
        std::snprintf(firstMismatch, sizeof firstMismatch, "%.*s", length, written);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first: " << firstMismatch;
}

}  // namespace
