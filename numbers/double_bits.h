// The fields of an IEEE 754 double, named once for every reader and writer
// of reals and for the decoders of stored doubles.
#ifndef DBFREAD_NUMBERS_DOUBLE_BITS_H
#define DBFREAD_NUMBERS_DOUBLE_BITS_H

#include <cstdint>
#include <cstring>
#include <limits>

namespace dbfread {

static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "reals are IEEE 754 doubles");

// A double's 64 bits: BITS MEANING
//   63     sign
//   62-52  exponent, biased by 1023; 0 for zero and subnormals
//   51-0   fraction, below an implicit leading 1 for normal numbers
inline constexpr int kDoubleFractionBits = 52;     // stored fraction bits
inline constexpr int kDoubleSignificandBits = 53;  // with the implicit leading 1
inline constexpr int kDoubleExponentMask = 0x7ff;  // the 11 exponent bits
inline constexpr int kDoubleExponentBias = 1023;   // the exponent of 1.0
inline constexpr int kDoubleMaxExponent = 1023;    // of the largest binade, below 2^1024
inline constexpr int kDoubleLowestBit = -1074;     // 2^-1074, the smallest subnormal

inline constexpr std::uint64_t kDoubleFractionMask = (std::uint64_t{1} << kDoubleFractionBits) - 1;

inline std::uint64_t bitsOfDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double doubleOfBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A finite double's magnitude as Significand x 2^Exponent, exactly: the
// stored fraction with the implicit leading 1 of a normal number.
struct DoubleParts {
  std::uint64_t Significand;  // below 2^53; 0 for zero
  int Exponent;               // -1074 for zero and the subnormals
};

inline DoubleParts partsOfDouble(double value) {
  std::uint64_t bits = bitsOfDouble(value);
  std::uint64_t significand = bits & kDoubleFractionMask;
  int biased = static_cast<int>(bits >> kDoubleFractionBits) & kDoubleExponentMask;
  if (biased != 0) {
    significand |= std::uint64_t{1} << kDoubleFractionBits;
  }
  return DoubleParts{significand,
                     (biased == 0 ? 1 : biased) - kDoubleExponentBias - kDoubleFractionBits};
}

}  // namespace dbfread

#endif
