// What a str needs to know of UTF-8 text before it is made: how many code
// points, and the widest. Measured where the records are decoded, without
// the GIL, so that making the str is one pass.
#ifndef DBFFRAME_TEXT_SHAPE_H
#define DBFFRAME_TEXT_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dbfframe {

inline constexpr std::uint32_t kHighestCodePoint = 0x10FFFF;

struct TextShape {
  std::size_t Count;     // code points
  std::uint32_t Widest;  // below 0x80: ASCII; below 0x100: Latin-1; below 0x10000: the BMP
};

// The bytes of the sequence that a lead byte of valid UTF-8 begins.
inline std::size_t sequenceLength(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The shape of the reader's UTF-8 text, eight bytes a step: every byte but
// a trail byte begins a code point, and the lead bytes alone tell the
// widest's kind (C4 and up lie beyond Latin-1, F0 and up beyond the BMP);
// Widest is the least code point of that kind.
TextShape measureText(std::string_view text);

// Writes the code points of the reader's UTF-8 text as characters of one
// width, ASCII eight bytes a step: exactly measureText's Count of them,
// whatever the bytes, each a trail byte short of its sequence taken as it
// stands.
template <typename Character>
void writeCodePoints(std::string_view text, Character* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (p != end) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & kHighBits) != 0) {
        break;
      }
      for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<Character>(p[i]);
      }
      out += 8;
      p += 8;
    }
    if (p == end) {
      break;
    }
    unsigned char lead = *p++;
    if (lead < 0x80) {
      *out++ = static_cast<Character>(lead);
      continue;
    }
    if (lead < 0xC0) {
      continue;  // a trail byte no lead took: not the reader's UTF-8, and no code point
    }
    // Beyond ASCII, most text of a Latin script is two bytes a letter.
    if (lead < 0xE0 && p != end && (*p & 0xC0) == 0x80) {
      *out++ = static_cast<Character>(((lead & 0x1Fu) << 6) | (*p++ & 0x3Fu));
      continue;
    }
    std::size_t length = sequenceLength(lead);
    std::uint32_t point = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length && p != end && (*p & 0xC0) == 0x80; ++i) {
      point = (point << 6) | (*p++ & 0x3F);
    }
    *out++ = static_cast<Character>(point);
  }
}

}  // namespace dbfframe

#endif
