// The ASCII tests of the library's scans: digits, the padding of field and
// memo texts, and whether a run of bytes stays below 0x80.
#ifndef DBFREAD_UTIL_ASCII_H
#define DBFREAD_UTIL_ASCII_H

#include <cstddef>
#include <cstdint>

#include "dbfread/util/words.h"

namespace dbfread {

inline bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline unsigned char lowerAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether two NUL-terminated names are one when ASCII case is ignored.
inline bool sameIgnoringAsciiCase(const char* a, const char* b) {
  for (; lowerAscii(static_cast<unsigned char>(*a)) == lowerAscii(static_cast<unsigned char>(*b));
       ++a, ++b) {
    if (*a == '\0') {
      return true;
    }
  }
  return false;
}

// Whether `length` bytes at `a` and at `b` are the same when ASCII case is
// ignored.
inline bool equalIgnoringAsciiCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (lowerAscii(static_cast<unsigned char>(a[i])) !=
        lowerAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Blanks pad a field's or a memo pointer's text; so do NULs, which writers
// that zero a new record leave in a field never given a value.
inline bool isPadding(unsigned char c) { return c == ' ' || c == '\0'; }

// Whether every byte of [in, in + size) is below 0x80, eight bytes a step.
inline bool isAscii(const unsigned char* in, std::size_t size) {
  std::size_t at = 0;
  std::uint64_t seen = 0;
  for (; at + 8 <= size; at += 8) {
    seen |= loadWord(in + at);
  }
  for (; at < size; ++at) {
    seen |= in[at];
  }
  return (seen & kWordHighBits) == 0;
}

// The length of the run of bytes below 0x80 at the start of [in, end), eight
// bytes a step while they last.
inline std::size_t asciiRunLength(const unsigned char* in, const unsigned char* end) {
  const unsigned char* at = in;
  while (end - at >= 8 && (loadWord(at) & kWordHighBits) == 0) {
    at += 8;
  }
  while (at != end && *at < 0x80) {
    ++at;
  }
  return static_cast<std::size_t>(at - in);
}

}  // namespace dbfread

#endif
