// A stand-in for the code-page tables: UTF-8 and cp437 by name only, every
// byte of 0x80 or more of a single-byte page undecoded (U+FFFD).
#include <cstring>

#include "dbfread/code_page.h"

namespace dbfread {

// Finds one of two built-in code pages and decodes its bytes to UTF-8. The lookups return pointers
// to constants that live as long as the program, so callers free nothing, and null means an
// unknown page. decodeText takes a text in pieces: for UTF-8 it keeps an unfinished sequence in
// the caller's DecodeState, so the same state must be passed with each piece, in order, and `last`
// set on the final one. sequenceLength decides what is well-formed for both decoding and
// validation.
struct CodePage {
  const char* Name;
  bool Utf8;
};

namespace {

constexpr CodePage kUtf8{"utf-8", true};
constexpr CodePage kCp437{"cp437", false};

// Only `name` is folded to lower case, so `known` must be written in lower case: "CP437" matches
// "cp437".
bool sameLetters(std::string_view name, const char* known) {
  std::size_t length = std::strlen(known);
  if (name.size() != length) {
    return false;
  }
  for (std::size_t at = 0; at < length; ++at) {
    char c = name[at];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != known[at]) {
      return false;
    }
  }
  return true;
}

// Writes three bytes even for one input byte, which is why the output needs three times the
// input's room.
std::size_t writeReplacement(char* out) {
  out[0] = static_cast<char>(0xEF);
  out[1] = static_cast<char>(0xBF);
  out[2] = static_cast<char>(0xBD);
  return 3;
}

// The length of the well-formed UTF-8 sequence at `in`, 0 if none; `size`
// bytes are there.
std::size_t sequenceLength(const unsigned char* in, std::size_t size) {
  // Reads the first byte unchecked, so `size` must be at least 1.
  unsigned char c = in[0];
  if (c < 0x80) {
    return 1;
  }
  std::size_t length;
  std::uint32_t point;
  // C0 and C1 could begin only overlong forms, and leads from F5 up only points beyond U+10FFFF,
  // so neither is accepted.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    point = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    point = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    point = c & 0x07u;
  } else {
    return 0;
  }
  if (size < length) {
    return 0;
  }
  for (std::size_t at = 1; at < length; ++at) {
    if ((in[at] & 0xC0) != 0x80) {
      return 0;
    }
    point = (point << 6) | (in[at] & 0x3Fu);
  }
  // Refuses overlong forms and surrogates: E0 80 AF gives 0x2F, below 0x800, and ED A0 80 gives
  // 0xD800. Two-byte forms need no test, as a lead of C2 or more gives at least 0x80.
  if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
      (point >= 0xD800 && point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

const CodePage* findCodePage(std::string_view name) {
  if (sameLetters(name, "utf-8") || sameLetters(name, "utf8") || sameLetters(name, "65001")) {
    return &kUtf8;
  }
  if (sameLetters(name, "cp437") || sameLetters(name, "437") || sameLetters(name, "ibm437")) {
    return &kCp437;
  }
  return nullptr;
}

const CodePage* codePageOfLanguageDriver(std::uint8_t languageDriver) {
  return languageDriver == 0x01 ? &kCp437 : nullptr;
}

const CodePage* codePageOfDriverName(std::string_view driverName) {
  // Compared exactly, case included, unlike the names in findCodePage.
  return driverName == "DB437US0" ? &kCp437 : nullptr;
}

const char* codePageName(const CodePage& page) {
  return page.Name;
}

const CodePage& utf8CodePage() {
  return kUtf8;
}

const CodePage& cp437CodePage() {
  return kCp437;
}

bool isValidUtf8(const unsigned char* in, std::size_t size) {
  // Empty input is valid.
  std::size_t at = 0;
  while (at < size) {
    std::size_t length = sequenceLength(in + at, size - at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::size_t decodeText(const CodePage& page, const unsigned char* in, std::size_t size, char* out,
                       DecodeState& state, bool last, std::size_t& unmappable) {
  std::size_t written = 0;
  // Each byte is a character of its own here, so nothing waits between pieces, and `state` and
  // `last` are not used.
  if (!page.Utf8) {
    for (std::size_t at = 0; at < size; ++at) {
      if (in[at] < 0x80) {
        out[written++] = static_cast<char>(in[at]);
      } else {
        written += writeReplacement(out + written);
        ++unmappable;
      }
    }
    return written;
  }
  // A sequence cut by the previous piece is finished first.
  unsigned char joined[8];
  std::size_t carried = state.PendingCount;
  std::size_t at = 0;
  if (carried > 0) {
    std::memcpy(joined, state.Pending, carried);
    // At most three bytes are carried over, so with four more `joined` holds no more than seven.
    std::size_t take = size < 4 ? size : 4;
    std::memcpy(joined + carried, in, take);
    std::size_t length = sequenceLength(joined, carried + take);
    state.PendingCount = 0;
    // With E2 82 carried and a piece starting AC 41, `joined` has a sequence of 3 bytes; `at`
    // becomes 1 and the loop below goes on at 41.
    if (length > carried) {
      std::memcpy(out, joined, length);
      written = length;
      at = length - carried;
    } else if (carried + take < 4 && !last && (joined[0] & 0xC0) == 0xC0) {
      std::memcpy(state.Pending, joined, carried + take);
      state.PendingCount = static_cast<std::uint8_t>(carried + take);
      return 0;
    } else {
      // One U+FFFD stands for all the carried bytes; `at` is still 0, so the new piece is read
      // from its start.
      written = writeReplacement(out);
      ++unmappable;
    }
  }
  while (at < size) {
    std::size_t length = sequenceLength(in + at, size - at);
    if (length > 0) {
      std::memcpy(out + written, in + at, length);
      written += length;
      at += length;
      continue;
    }
    unsigned char c = in[at];
    // The length the lead byte promises: E2 with one byte after it needs 3 and has 2, so both wait
    // for the next piece. A stray trail byte needs 0 and is replaced at once.
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (!last && need > size - at && need > 0) {
      std::memcpy(state.Pending, in + at, size - at);
      state.PendingCount = static_cast<std::uint8_t>(size - at);
      return written;
    }
    written += writeReplacement(out + written);
    ++unmappable;
    // Moves on by a single byte, so what follows a broken lead is read again: E2 41 42 gives
    // U+FFFD, then "AB".
    ++at;
  }
  return written;
}

}  // namespace dbfread
