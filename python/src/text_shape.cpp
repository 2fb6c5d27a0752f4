// Counting the code points of UTF-8 text and finding the widest's kind,
// eight bytes at a time.
#include "python/src/text_shape.h"

#include <cstring>

namespace dbfframe {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The bytes of `word` (in its high bits) that are trail bytes (10xxxxxx),
// leads beyond Latin-1 (C4 to FF) and leads beyond the BMP (F0 to FF).
struct ByteClasses {
  std::uint64_t Trail;
  std::uint64_t BeyondLatin1;
  std::uint64_t BeyondBmp;
};

// Each shift moves a lower bit of every byte into its high bit.
ByteClasses classify(std::uint64_t word) {
  std::uint64_t lead = word & (word << 1);  // 11xxxxxx
  std::uint64_t beyondC3 = (word << 2) | (word << 3) | (word << 4) | (word << 5);
  return {word & ~(word << 1) & kHighBits, lead & beyondC3 & kHighBits,
          lead & (word << 2) & (word << 3) & kHighBits};
}

// How many bytes of `bits` have their high bit set, and no other: the high
// bits gathered into the top byte by one multiplication.
std::size_t highBitsIn(std::uint64_t bits) {
  return static_cast<std::size_t>(((bits >> 7) * 0x0101010101010101u) >> 56);
}

}  // namespace

TextShape measureText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  std::uint64_t high = 0;
  std::uint64_t beyondLatin1 = 0;
  std::uint64_t beyondBmp = 0;
  std::size_t trail = 0;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + at, sizeof word);
    if ((word & kHighBits) == 0) {
      continue;
    }
    ByteClasses classes = classify(word);
    high |= word;
    trail += highBitsIn(classes.Trail);
    beyondLatin1 |= classes.BeyondLatin1;
    beyondBmp |= classes.BeyondBmp;
  }
  if (at < size) {
    std::uint64_t word = 0;  // the rest, after zeros, which are ASCII
    std::memcpy(&word, p + at, size - at);
    ByteClasses classes = classify(word);
    high |= word;
    trail += highBitsIn(classes.Trail);
    beyondLatin1 |= classes.BeyondLatin1;
    beyondBmp |= classes.BeyondBmp;
  }
  std::uint32_t widest = (high & kHighBits) == 0 ? 0
                         : beyondBmp != 0        ? 0x10000
                         : beyondLatin1 != 0     ? 0x100
                                                 : 0x80;
  return {size - trail, widest};
}

}  // namespace dbfframe
