// Counting the code points of UTF-8 text and finding the widest, ASCII
// eight bytes at a time.
#include "python/src/text_shape.h"

#include <cstring>

namespace dbfframe {

namespace {

constexpr std::uint32_t kNotTheReaders = kHighestCodePoint + 1;

bool isAscii(std::string_view text) {
  // Eight bytes at a time: any high bit is a byte of 0x80 or more.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) {
      return false;
    }
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

TextShape measureText(std::string_view text) {
  if (isAscii(text)) {
    return {text.size(), 0};
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  TextShape shape{0, 0};
  for (std::size_t at = 0; at < text.size(); ++shape.Count) {
    std::size_t length = sequenceLength(p[at]);
    if (length > text.size() - at) {
      return {0, kNotTheReaders};
    }
    for (std::size_t i = 1; i < length; ++i) {
      if ((p[at + i] & 0xC0) != 0x80) {
        return {0, kNotTheReaders};
      }
    }
    std::uint32_t point = codePointAt(p + at, length);
    shape.Widest = point > shape.Widest ? point : shape.Widest;
    at += length;
  }
  return shape.Widest >= 0x80 ? shape : TextShape{0, kNotTheReaders};
}

}  // namespace dbfframe
