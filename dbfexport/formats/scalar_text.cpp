// The shared text of scalar values.
#include "dbfexport/formats/scalar_text.h"

#include <cstring>

#include "numbers/shortest_real.h"

namespace dbfread::exporter {

static_assert(kScalarTextSize >= kShortestRealSize, "a real's text fits a scalar's room");

namespace {

constexpr std::size_t kBase64Group = 3;         // bytes per four base64 characters
constexpr std::size_t kPieceBytes = 48u << 10;  // bytes encoded per reserve

}  // namespace

char* writeInteger(char* out, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = ~magnitude + 1;
  }
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) {
    *out++ = digits[--count];
  }
  return out;
}

bool appendScalar(OutputBuffer& out, const Value& value) {
  char* p = reserve(out, kScalarTextSize);
  char* end;
  switch (value.Type) {
    case ValueType::Integer:
      end = writeInteger(p, value.Integer);
      break;
    case ValueType::Real:
      if (value.Real != value.Real || value.Real - value.Real != 0) {
        return false;  // the reader gives NaN and infinities as null already
      }
      end = writeShortestReal(p, value.Real);
      break;
    case ValueType::Date:
      end = writeDate(p, value.Calendar);
      break;
    case ValueType::Timestamp:
      end = writeTimestamp(p, value.Calendar, value.Millisecond);
      break;
    default:
      return false;
  }
  out.Size += static_cast<std::size_t>(end - p);
  return true;
}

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

void appendBase64(OutputBuffer& out, std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t piece = left < kPieceBytes ? left : kPieceBytes;
    char* p = reserve(out, (piece + kBase64Group - 1) / kBase64Group * 4);
    char* start = p;
    std::size_t i = 0;
    for (; i + kBase64Group <= piece; i += kBase64Group) {
      unsigned group = (unsigned{next[i]} << 16) | (unsigned{next[i + 1]} << 8) | next[i + 2];
      p[0] = kAlphabet[group >> 18];
      p[1] = kAlphabet[(group >> 12) & 63];
      p[2] = kAlphabet[(group >> 6) & 63];
      p[3] = kAlphabet[group & 63];
      p += 4;
    }
    if (i < piece) {
      unsigned group = unsigned{next[i]} << 16;
      if (i + 1 < piece) {
        group |= unsigned{next[i + 1]} << 8;
      }
      p[0] = kAlphabet[group >> 18];
      p[1] = kAlphabet[(group >> 12) & 63];
      p[2] = i + 1 < piece ? kAlphabet[(group >> 6) & 63] : '=';
      p[3] = '=';
      p += 4;
    }
    out.Size += static_cast<std::size_t>(p - start);
    next += piece;
    left -= piece;
  }
}

void appendHex(OutputBuffer& out, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t piece = left < kPieceBytes ? left : kPieceBytes;
    char* p = reserve(out, piece * 2);
    for (std::size_t i = 0; i < piece; ++i) {
      p[2 * i] = kDigits[next[i] >> 4];
      p[2 * i + 1] = kDigits[next[i] & 15];
    }
    out.Size += piece * 2;
    next += piece;
    left -= piece;
  }
}

}  // namespace dbfread::exporter
