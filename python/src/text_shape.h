// What a str needs to know of UTF-8 text before it is made: how many code
// points, and the widest. Measured where the records are decoded, without
// the GIL, so that making the str is one pass.
#ifndef DBFFRAME_TEXT_SHAPE_H
#define DBFFRAME_TEXT_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dbfframe {

inline constexpr std::uint32_t kHighestCodePoint = 0x10FFFF;

struct TextShape {
  std::size_t Count;     // code points
  std::uint32_t Widest;  // below 0x80: ASCII; above kHighestCodePoint: not the reader's UTF-8
};

// The bytes of the sequence that a lead byte of valid UTF-8 begins.
inline std::size_t sequenceLength(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The code point of the valid UTF-8 sequence at `p`, `length` bytes.
inline std::uint32_t codePointAt(const unsigned char* p, std::size_t length) {
  std::uint32_t point = length == 1 ? p[0] : p[0] & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    point = (point << 6) | (p[i] & 0x3F);
  }
  return point;
}

// The shape of the reader's UTF-8 text. A sequence cut short, a trail byte
// that is none, or only ASCII code points from bytes beyond it (overlong
// forms), none of which the reader's valid UTF-8 holds, give a Widest above
// kHighestCodePoint, for Python's decoder to take the text.
TextShape measureText(std::string_view text);

}  // namespace dbfframe

#endif
