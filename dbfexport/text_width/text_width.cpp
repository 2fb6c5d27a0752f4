// Terminal columns of UTF-8 text: each code point looked up in the ranges.
#include "dbfexport/text_width/text_width.h"

namespace dbfread::exporter {

namespace {

// Measures text in terminal columns. displayWidth walks the UTF-8 bytes and builds code points,
// codePointWidth gives each a width of 0, 1 or 2, and both range tables are searched by halving,
// which works only while they stay sorted and free of overlaps.
bool within(const CodePointRange* ranges, std::size_t count, std::uint32_t point) {
  std::size_t low = 0;
  std::size_t high = count;
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    if (point < ranges[middle].First) {
      high = middle;
    } else if (point > ranges[middle].Last) {
      low = middle + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint32_t codePointWidth(std::uint32_t point) {
  // Looked up first, so a point in both tables has width 0.
  if (within(kZeroWidthRanges, kZeroWidthRangeCount, point)) {
    return 0;
  }
  return within(kWideRanges, kWideRangeCount, point) ? 2 : 1;
}

std::uint32_t displayWidth(const char* text, std::size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::uint32_t width = 0;
  std::size_t i = 0;
  while (i < length) {
    unsigned char c = p[i];
    // ASCII skips the tables and counts one column, control characters included.
    if (c < 0x80) {
      ++width;
      ++i;
      continue;
    }
    std::uint32_t point = c;
    std::size_t size = 1;
    if (c >= 0xF0 && i + 3 < length) {
      point = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
              (p[i + 3] & 0x3Fu);
      size = 4;
    } else if (c >= 0xE0 && i + 2 < length) {
      // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D, which is U+4E2D. Trail bytes are masked, not
      // checked, so the text should be UTF-8 already.
      point = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      size = 3;
    } else if (c >= 0xC0 && i + 1 < length) {
      point = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      size = 2;
    }
    i += size;
    width += codePointWidth(point);
  }
  return width;
}

}  // namespace dbfread::exporter
