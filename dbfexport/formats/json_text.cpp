// JSON string escaping.
#include "dbfexport/formats/json_text.h"

#include <cstddef>

namespace dbfread::exporter {

namespace {

constexpr std::size_t kPieceBytes = 16u << 10;  // text escaped per reserve
constexpr std::size_t kLongestEscape = 6;       // \u00XX

// The escape of each byte: 0 for none, a letter for \b \f \n \r \t \" \\,
// 'u' for \u00XX, NUL included: JSON holds it, where CSV and SQL write
// U+FFFD in its place.
struct Escapes {
  char Table[256] = {};
  constexpr Escapes() {
    for (int c = 0; c < 0x20; ++c) {
      Table[c] = 'u';
    }
    Table[static_cast<unsigned char>('\b')] = 'b';
    Table[static_cast<unsigned char>('\f')] = 'f';
    Table[static_cast<unsigned char>('\n')] = 'n';
    Table[static_cast<unsigned char>('\r')] = 'r';
    Table[static_cast<unsigned char>('\t')] = 't';
    Table[static_cast<unsigned char>('"')] = '"';
    Table[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr Escapes kEscapes;

}  // namespace

void appendJsonEscaped(OutputBuffer& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t piece = text.size() - start < kPieceBytes ? text.size() - start : kPieceBytes;
    char* p = reserve(out, piece * kLongestEscape);
    char* begin = p;
    for (std::size_t i = start; i < start + piece; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      char escape = kEscapes.Table[c];
      if (escape == 0) {
        *p++ = static_cast<char>(c);
      } else if (escape != 'u') {
        p[0] = '\\';
        p[1] = escape;
        p += 2;
      } else {
        p[0] = '\\';
        p[1] = 'u';
        p[2] = '0';
        p[3] = '0';
        p[4] = kHex[c >> 4];
        p[5] = kHex[c & 15];
        p += kLongestEscape;
      }
    }
    out.Size += static_cast<std::size_t>(p - begin);
    start += piece;
  }
}

void appendJsonString(OutputBuffer& out, std::string_view text, std::string_view prefix) {
  std::size_t first = text.size() < kPieceBytes ? text.size() : kPieceBytes;
  char* head = reserve(out, prefix.size() + 2 + first * kLongestEscape);
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    head[i] = prefix[i];
  }
  head[prefix.size()] = '"';
  out.Size += prefix.size() + 1;
  appendJsonEscaped(out, text);
  appendChar(out, '"');
}

}  // namespace dbfread::exporter
