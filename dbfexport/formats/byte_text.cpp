// Bytes as text: base64 and hexadecimal.
#include "dbfexport/formats/byte_text.h"

#include <cstddef>

namespace dbfread::exporter {

namespace {

// Both encoders cut the input into pieces, reserve room for a piece's whole output, write it
// through a raw pointer and only then add it to out.Size. No state passes between calls, so base64
// sent in several calls joins into one text only if each call but the last brings a multiple of
// three bytes.
constexpr std::size_t kBase64Group = 3;         // bytes per four base64 characters
// A multiple of three (49152 = 3 * 16384), so that only the last piece can end in a short group
// and '=' stays out of the middle.
constexpr std::size_t kPieceBytes = 48u << 10;  // bytes encoded per reserve

}  // namespace

void appendBase64(OutputBuffer& out, std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t piece = left < kPieceBytes ? left : kPieceBytes;
    // Rounded up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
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
    // One or two bytes remain, the missing ones taken as zero bits: 4D gives "TQ==", 4D 61 gives
    // "TWE=".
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
  // Unsigned, since a negative char would index before kDigits.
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
