// Texts escaped for where they go: quotes doubled inside a CSV field or an
// SQL literal, and the escapes that keep a text shown to a person from
// moving the cursor.
#include "dbfexport/formats/escapes.h"

#include <cstring>

#include "dbfread/columns.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kPieceBytes = 48u << 10;  // bytes escaped per reserve

}  // namespace

void appendDoubled(OutputBuffer& out, std::string_view text, char quote) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t piece = text.size() - start < kPieceBytes ? text.size() - start : kPieceBytes;
    char* p = reserve(out, piece * kReplacementCharacter.size());
    char* begin = p;
    for (std::size_t i = start; i < start + piece; ++i) {
      char c = text[i];
      if (c == '\0') {
        std::memcpy(p, kReplacementCharacter.data(), kReplacementCharacter.size());
        p += kReplacementCharacter.size();
        continue;
      }
      *p++ = c;
      if (c == quote) {
        *p++ = quote;
      }
    }
    out.Size += static_cast<std::size_t>(p - begin);
    start += piece;
  }
}

char* writeEscaped(char* out, std::string_view text, Escape how) {
  static const char kHex[] = "0123456789abcdef";
  constexpr unsigned char kC1Lead = 0xC2;  // U+0080..U+009F are C2 80..C2 9F in UTF-8
  bool strict = how == Escape::Bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\n' || c == '\r' || c == '\t') {
      *out++ = '\\';
      *out++ = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
    } else if (c == 0 && !strict) {
      std::memcpy(out, kReplacementCharacter.data(), kReplacementCharacter.size());
      out += kReplacementCharacter.size();
    } else if ((strict && c == '"') || (how != Escape::Text && c == '\\')) {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (strict && c > 0x7F)) {
      char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      std::memcpy(out, escape, sizeof escape);
      out += sizeof escape;
    } else if (c == kC1Lead && next >= 0x80 && next <= 0x9F) {
      char escape[6] = {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 15]};
      std::memcpy(out, escape, sizeof escape);
      out += sizeof escape;
      ++i;
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  return out;
}

void appendEscaped(OutputBuffer& out, std::string_view text, Escape how) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t piece = text.size() - start < kPieceBytes ? text.size() - start : kPieceBytes;
    // A piece never ends between the two bytes of a C1 control.
    if (start + piece < text.size() &&
        static_cast<unsigned char>(text[start + piece - 1]) >= 0xC0) {
      --piece;
    }
    char* p = reserve(out, piece * kMostEscapedBytes);
    out.Size += static_cast<std::size_t>(writeEscaped(p, text.substr(start, piece), how) - p);
    start += piece;
  }
}

}  // namespace dbfread::exporter
