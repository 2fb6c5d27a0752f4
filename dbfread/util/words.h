// Words of eight bytes read at once: masks of the bytes that are or are not
// what a scan looks for, and where the first and last marked byte lie in
// memory, whatever the machine's byte order.
#ifndef DBFREAD_UTIL_WORDS_H
#define DBFREAD_UTIL_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dbfread/util/inline.h"

namespace dbfread {

inline constexpr std::uint64_t kWordHighBits = 0x8080808080808080u;  // the high bit of each byte
inline constexpr std::uint64_t kWordLowBits = 0x7F7F7F7F7F7F7F7Fu;
inline constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
inline constexpr std::uint64_t kEightZeroDigits = 0x3030303030303030u;  // "00000000"
inline constexpr std::uint64_t kBelowTen = 0x7676767676767676u;         // 0x80 - 10 in each byte

inline std::uint64_t loadWord(const unsigned char* in) {
  std::uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return word;
}

// The high bit of each byte that differs from the same byte of `fill`.
inline std::uint64_t markOther(std::uint64_t word, std::uint64_t fill) {
  std::uint64_t differs = word ^ fill;
  return (((differs & kWordLowBits) + kWordLowBits) | differs) & kWordHighBits;
}

// The high bit of each byte that is not an ASCII digit.
inline std::uint64_t markNonDigits(std::uint64_t word) {
  std::uint64_t offset = word ^ kEightZeroDigits;  // a digit becomes 0 to 9
  return (((offset & kWordLowBits) + kBelowTen) | offset) & kWordHighBits;
}

// Index in memory of the first and of the last byte whose high bit `marks`
// holds; `marks` is not 0.
#if defined(__GNUC__)
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline std::size_t firstMarked(std::uint64_t marks) {
  return static_cast<std::size_t>(__builtin_clzll(marks)) >> 3;
}
inline std::size_t lastMarked(std::uint64_t marks) {
  return 7 - (static_cast<std::size_t>(__builtin_ctzll(marks)) >> 3);
}
#else
inline std::size_t firstMarked(std::uint64_t marks) {
  return static_cast<std::size_t>(__builtin_ctzll(marks)) >> 3;
}
inline std::size_t lastMarked(std::uint64_t marks) {
  return 7 - (static_cast<std::size_t>(__builtin_clzll(marks)) >> 3);
}
#endif
#else
inline std::size_t firstMarked(std::uint64_t marks) {
  unsigned char bytes[8];
  std::memcpy(bytes, &marks, sizeof bytes);
  std::size_t at = 0;
  while (bytes[at] == 0) {
    ++at;
  }
  return at;
}
inline std::size_t lastMarked(std::uint64_t marks) {
  unsigned char bytes[8];
  std::memcpy(bytes, &marks, sizeof bytes);
  std::size_t at = 7;
  while (bytes[at] == 0) {
    --at;
  }
  return at;
}
#endif

// A word's bytes as a little-endian number on any machine: byte i of memory
// is bits 8i to 8i + 7.
inline std::uint64_t loadLittleWord(const unsigned char* in) {
  std::uint64_t word = loadWord(in);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The marks of a word loaded by loadLittleWord as one bit a byte: byte i
// gives bit i (the multiplication gathers the high bits without carries).
inline std::uint32_t markBits(std::uint64_t marks) {
  constexpr std::uint64_t kGather = 0x0102040810204080u;
  return static_cast<std::uint32_t>(((marks >> 7) * kGather) >> 56);
}

// The index of the lowest bit set; `bits` is not 0.
inline std::size_t lowestBit(std::uint32_t bits) {
#if defined(__GNUC__)
  return static_cast<std::size_t>(__builtin_ctz(bits));
#else
  std::size_t at = 0;
  while ((bits >> at & 1u) == 0) {
    ++at;
  }
  return at;
#endif
}

// The index of the lowest byte marked in a word loaded by loadLittleWord,
// which is the first in memory; `marks` is not 0.
inline std::size_t lowestMarkedLittle(std::uint64_t marks) {
#if defined(__GNUC__)
  return static_cast<std::size_t>(__builtin_ctzll(marks)) >> 3;
#else
  std::size_t at = 0;
  while ((marks >> (8 * at) & 0xFFu) == 0) {
    ++at;
  }
  return at;
#endif
}

// The marks of a word's bytes from index `skip` on (0 to 7) in memory.
inline std::uint64_t marksFrom(std::uint64_t marks, std::size_t skip) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return marks << (8 * skip) >> (8 * skip);
#else
  return marks >> (8 * skip) << (8 * skip);
#endif
}

// The end of the run of bytes from `at` that `mark` leaves unmarked, within
// [at, width); words that pass `width` are read back from its end, so
// nothing outside [0, width) is read. Needs width >= 8.
template <typename Mark>
std::size_t runEnd(const unsigned char* in, std::size_t at, std::size_t width, Mark mark) {
  while (at + 8 <= width) {
    std::uint64_t marks = mark(loadWord(in + at));
    if (marks != 0) {
      return at + firstMarked(marks);
    }
    at += 8;
  }
  if (at == width) {
    return width;
  }
  std::size_t from = width - 8;
  std::uint64_t marks = marksFrom(mark(loadWord(in + from)), at - from);
  return marks != 0 ? from + firstMarked(marks) : width;
}

}  // namespace dbfread

#endif
