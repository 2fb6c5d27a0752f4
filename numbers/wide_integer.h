// The wide unsigned integer that the exact real conversions work in, both
// ways: the reader of real texts and the writer of reals' digits.
#ifndef DBFREAD_NUMBERS_WIDE_INTEGER_H
#define DBFREAD_NUMBERS_WIDE_INTEGER_H

#include <cstdint>

namespace dbfread {

inline constexpr int kLimbBits = 32;
// Enough for the writer's largest product, a double's 53-bit significand
// times 5^1074 (below 2^2547), for the reader of real texts', 5^74 x 2^57,
// and for that of numbers' texts, 800 digits or 2^57 x 5^1123 (below 2^2666).
inline constexpr int kMaxLimbs = 88;

// An unsigned integer, least significant 32-bit limb first, without leading
// zero limbs; 0 has none.
struct WideInteger {
  std::uint32_t Limbs[kMaxLimbs];
  int Count;
};

inline WideInteger wideIntegerOf(std::uint64_t value) {
  WideInteger n{};
  n.Limbs[0] = static_cast<std::uint32_t>(value);
  n.Limbs[1] = static_cast<std::uint32_t>(value >> kLimbBits);
  n.Count = n.Limbs[1] != 0 ? 2 : (n.Limbs[0] != 0 ? 1 : 0);
  return n;
}

// n x factor + addend, in place.
inline void multiplyAdd(WideInteger& n, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (int i = 0; i < n.Count; ++i) {
    std::uint64_t product = std::uint64_t{n.Limbs[i]} * factor + carry;
    n.Limbs[i] = static_cast<std::uint32_t>(product);
    carry = product >> kLimbBits;
  }
  if (carry != 0) {
    n.Limbs[n.Count++] = static_cast<std::uint32_t>(carry);
  }
}

// Divides in place and returns the remainder. Inline, so that a constant
// divisor becomes a multiplication.
inline std::uint32_t divideInPlace(WideInteger& n, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (int i = n.Count - 1; i >= 0; --i) {
    std::uint64_t current = rest << kLimbBits | n.Limbs[i];
    n.Limbs[i] = static_cast<std::uint32_t>(current / divisor);
    rest = current % divisor;
  }
  while (n.Count > 0 && n.Limbs[n.Count - 1] == 0) {
    --n.Count;
  }
  return static_cast<std::uint32_t>(rest);
}

// Divides in place by 5^power, 5^13 (the largest power in 32 bits) at a
// time; true when a remainder was left. Whole divisions one after another
// lose nothing: a remainder shows up in at least one of them.
inline bool divideByPowerOfFive(WideInteger& n, int power) {
  constexpr std::uint32_t kFiveChunk = 1220703125;  // 5^13
  constexpr int kFiveChunkPower = 13;
  constexpr std::uint32_t kFivePowers[kFiveChunkPower] = {
      1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
  bool remainder = false;
  for (; power >= kFiveChunkPower; power -= kFiveChunkPower) {
    remainder = divideInPlace(n, kFiveChunk) != 0 || remainder;
  }
  if (power > 0) {
    remainder = divideInPlace(n, kFivePowers[power]) != 0 || remainder;
  }
  return remainder;
}

inline void shiftLeft(WideInteger& n, int bits) {
  int limbs = bits / kLimbBits;
  int rest = bits % kLimbBits;
  n.Limbs[n.Count] = 0;
  for (int i = n.Count; i >= 0; --i) {
    std::uint32_t high = n.Limbs[i] << rest;
    std::uint32_t low = (rest != 0 && i > 0) ? n.Limbs[i - 1] >> (kLimbBits - rest) : 0;
    n.Limbs[i + limbs] = high | low;
  }
  for (int i = 0; i < limbs; ++i) {
    n.Limbs[i] = 0;
  }
  n.Count += limbs + 1;
  while (n.Count > 0 && n.Limbs[n.Count - 1] == 0) {
    --n.Count;
  }
}

inline int bitLength(const WideInteger& n) {
  if (n.Count == 0) {
    return 0;
  }
  int bits = (n.Count - 1) * kLimbBits;
  for (std::uint32_t top = n.Limbs[n.Count - 1]; top != 0; top >>= 1) {
    ++bits;
  }
  return bits;
}

inline bool bitAt(const WideInteger& n, int bit) {
  return (n.Limbs[bit / kLimbBits] >> (bit % kLimbBits) & 1) != 0;
}

inline bool anyBitBelow(const WideInteger& n, int bit) {
  for (int i = 0; i < bit / kLimbBits; ++i) {
    if (n.Limbs[i] != 0) {
      return true;
    }
  }
  return (n.Limbs[bit / kLimbBits] & ((std::uint32_t{1} << (bit % kLimbBits)) - 1)) != 0;
}

inline std::uint32_t limbAt(const WideInteger& n, int index) {
  return index < n.Count ? n.Limbs[index] : 0;
}

// The `count` (at most 64) bits of n from bit `low` upward.
inline std::uint64_t bitsFrom(const WideInteger& n, int low, int count) {
  int limb = low / kLimbBits;
  int offset = low % kLimbBits;
  std::uint64_t window = limbAt(n, limb) | std::uint64_t{limbAt(n, limb + 1)} << kLimbBits;
  std::uint64_t bits = window >> offset;
  if (offset != 0) {
    bits |= std::uint64_t{limbAt(n, limb + 2)} << (2 * kLimbBits - offset);
  }
  return count < 64 ? bits & ((std::uint64_t{1} << count) - 1) : bits;
}

}  // namespace dbfread

#endif
