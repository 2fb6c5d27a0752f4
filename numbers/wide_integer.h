// The wide unsigned integer that the exact real conversions work in, both
// ways: the decimal reader and the exact digits of a double.
#ifndef DBFREAD_NUMBERS_WIDE_INTEGER_H
#define DBFREAD_NUMBERS_WIDE_INTEGER_H

#include <cstdint>

namespace dbfread {

inline constexpr int kLimbBits = 32;
// Enough for the exact digits' largest product, a 54-bit significand (the
// midpoint of two doubles) times 5^1075 (below 2^2551), and for the decimal
// reader's largest dividend, 768 digits shifted to hold 57 bits more than
// 5^1091 (below 2^2591), with the limb that shiftLeft works in.
inline constexpr int kMaxLimbs = 82;

// An unsigned integer, least significant 32-bit limb first, without leading
// zero limbs; 0 has none.
struct WideInteger {
  std::uint32_t Limbs[kMaxLimbs];
  int Count;
};

// n = value, in place. The limbs past the count are never read, so they
// are left as they are.
inline void setWideInteger(WideInteger& n, std::uint64_t value) {
  n.Limbs[0] = static_cast<std::uint32_t>(value);
  n.Limbs[1] = static_cast<std::uint32_t>(value >> kLimbBits);
  n.Count = n.Limbs[1] != 0 ? 2 : (n.Limbs[0] != 0 ? 1 : 0);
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

// Shifts n left by `bits`. One pass from the top, each limb made from the
// two it takes bits from, or 0: a separate clearing of the low limbs costs a
// memset's start for a few words.
inline void shiftLeft(WideInteger& n, int bits) {
  int limbs = bits / kLimbBits;
  int rest = bits % kLimbBits;
  int count = n.Count + limbs + 1;
  for (int to = count - 1; to >= 0; --to) {
    int from = to - limbs;
    std::uint32_t high = from >= 0 && from < n.Count ? n.Limbs[from] << rest : 0;
    std::uint32_t low =
        rest != 0 && from >= 1 && from <= n.Count ? n.Limbs[from - 1] >> (kLimbBits - rest) : 0;
    n.Limbs[to] = high | low;
  }
  n.Count = count;
  while (n.Count > 0 && n.Limbs[n.Count - 1] == 0) {
    --n.Count;
  }
}

// Shifts n right by `bits`; true when a bit shifted out was 1.
inline bool shiftRight(WideInteger& n, int bits) {
  int limbs = bits / kLimbBits;
  int rest = bits % kLimbBits;
  if (limbs >= n.Count) {
    bool dropped = n.Count > 0;
    n.Count = 0;
    return dropped;
  }
  bool dropped = (n.Limbs[limbs] & ((std::uint32_t{1} << rest) - 1)) != 0;
  for (int i = 0; i < limbs && !dropped; ++i) {
    dropped = n.Limbs[i] != 0;
  }
  int count = n.Count - limbs;
  for (int i = 0; i < count; ++i) {
    std::uint32_t low = n.Limbs[i + limbs] >> rest;
    std::uint32_t high =
        rest != 0 && i + 1 < count ? n.Limbs[i + limbs + 1] << (kLimbBits - rest) : 0;
    n.Limbs[i] = low | high;
  }
  n.Count = count;
  while (n.Count > 0 && n.Limbs[n.Count - 1] == 0) {
    --n.Count;
  }
  return dropped;
}

inline constexpr std::uint32_t kFiveChunk = 1220703125;  // 5^13, the largest power in 32 bits
inline constexpr int kFiveChunkPower = 13;
inline constexpr std::uint32_t kPowersOfFive[kFiveChunkPower] = {
    1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};

// n x 5^power, in place.
inline void multiplyByPowerOfFive(WideInteger& n, int power) {
  for (; power >= kFiveChunkPower; power -= kFiveChunkPower) {
    multiplyAdd(n, kFiveChunk, 0);
  }
  if (power > 0) {
    multiplyAdd(n, kPowersOfFive[power], 0);
  }
}

// n / 5^power in place, rounded down; true when it was not exact. Whole
// divisions one after another lose nothing: a remainder shows up in at
// least one of them.
inline bool divideByPowerOfFive(WideInteger& n, int power) {
  bool inexact = false;
  for (; power >= kFiveChunkPower; power -= kFiveChunkPower) {
    inexact = divideInPlace(n, kFiveChunk) != 0 || inexact;
  }
  if (power > 0) {
    inexact = divideInPlace(n, kPowersOfFive[power]) != 0 || inexact;
  }
  return inexact;
}

// The bits of a word up to its highest 1; 0 for 0.
inline int bitLengthOf(std::uint64_t word) {
  int bits = 0;
  for (int step = 32; step > 0; step /= 2) {
    if (word >> step != 0) {
      word >>= step;
      bits += step;
    }
  }
  return bits + static_cast<int>(word);
}

inline int bitLength(const WideInteger& n) {
  return n.Count == 0 ? 0 : (n.Count - 1) * kLimbBits + bitLengthOf(n.Limbs[n.Count - 1]);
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
