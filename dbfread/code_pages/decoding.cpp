// Text in a code page decoded to UTF-8, in pieces, and UTF-8 checked.
#include <cstring>

#include "dbfread/code_pages/code_page.h"
#include "dbfread/code_pages/tables.h"
#include "dbfread/util/ascii.h"

namespace dbfread {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;  // U+FFFD REPLACEMENT CHARACTER
constexpr std::size_t kMaxUtf8Sequence = 4;
constexpr std::size_t kMaxPairBytes = 2;
char* writeUtf8(std::uint32_t point, char* out) {
  if (point < 0x80) {
    *out++ = static_cast<char>(point);
  } else if (point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (point >> 6));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (point >> 12));
    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (point >> 18));
    *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

enum class Unit {
  Character,  // `length` bytes make one character
  Invalid,    // `length` bytes make one U+FFFD
  Cut,        // the bytes available begin a character and end too soon
};

// One UTF-8 sequence at `in`, `available` >= 1 bytes: a well-formed one, the
// maximal subpart of an ill-formed one (the longest prefix that a
// well-formed sequence could start with, at least one byte), or a cut one.
Unit readUtf8Sequence(const unsigned char* in, std::size_t available, std::size_t& length) {
  unsigned char lead = in[0];
  std::size_t trailCount;
  unsigned char low = 0x80;   // the first trail byte's range, which
  unsigned char high = 0xBF;  // excludes overlong forms and surrogates
  if (lead < 0x80) {
    length = 1;
    return Unit::Character;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    trailCount = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailCount = 2;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailCount = 3;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    length = 1;
    return Unit::Invalid;
  }
  for (std::size_t i = 1; i <= trailCount; ++i) {
    if (i == available) {
      length = available;
      return Unit::Cut;
    }
    if (in[i] < low || in[i] > high) {
      length = i;
      return Unit::Invalid;
    }
    low = 0x80;
    high = 0xBF;
  }
  length = trailCount + 1;
  return Unit::Character;
}

// Input in UTF-8 stays as it is where it is well-formed.
struct Utf8Reader {
  static constexpr std::size_t kMaxUnit = kMaxUtf8Sequence;

  Unit read(const unsigned char* in, std::size_t available, std::size_t& length, char*& out) const {
    Unit unit = readUtf8Sequence(in, available, length);
    if (unit == Unit::Character) {
      std::memcpy(out, in, length);
      out += length;
    }
    return unit;
  }
};

// A byte of a double-byte page is a character of its own or leads a pair. A
// pair that the page leaves undefined is one U+FFFD, as an undefined single
// byte is. A lead byte followed by a byte that trails no lead byte, or by an
// ASCII byte that the pair does not define, is one U+FFFD alone, and the byte
// after it is read again: a broken pair must not swallow the delimiter or
// letter after it.
struct MultiByteReader {
  static constexpr std::size_t kMaxUnit = kMaxPairBytes;
  const CodePage& page;

  Unit read(const unsigned char* in, std::size_t available, std::size_t& length, char*& out) const {
    unsigned char lead = in[0];
    if (lead < 0x80) {
      *out++ = static_cast<char>(lead);
      length = 1;
      return Unit::Character;
    }
    const LeadByteRange& trails = page.Leads[lead - 0x80];
    if (trails.First == trails.End) {
      length = 1;
      std::uint16_t point = page.High[lead - 0x80];
      if (point == 0) {
        return Unit::Invalid;
      }
      out = writeUtf8(point, out);
      return Unit::Character;
    }
    if (available < 2) {
      length = 1;
      return Unit::Cut;
    }
    unsigned char trail = in[1];
    std::uint16_t point = 0;
    if (trail >= trails.First && trail < trails.End) {
      point = page.Pairs[trails.Offset + trail - trails.First];
    }
    if (point == 0) {
      length = trail >= 0x80 && isHighTrail(trail) ? 2 : 1;
      return Unit::Invalid;
    }
    length = 2;
    out = writeUtf8(point, out);
    return Unit::Character;
  }

  bool isHighTrail(unsigned char byte) const {
    return (page.HighTrails[(byte - 0x80) >> 3] >> (byte & 7) & 1) != 0;
  }
};

char* writeReplacement(char* out, std::size_t& unmappable) {
  ++unmappable;
  return writeUtf8(kReplacement, out);
}

// The decoding of a page whose characters take more than one byte: a
// character cut at the end of one piece is finished with the next one's first
// bytes, read as if the two pieces were one.
template <typename Reader>
std::size_t decodePieces(const Reader& reader, const unsigned char* in, std::size_t size, char* out,
                         DecodeState& state, bool last, std::size_t& unmappable) {
  char* const start = out;
  const unsigned char* at = in;
  const unsigned char* const end = in + size;
  if (state.PendingCount > 0) {
    unsigned char joined[Reader::kMaxUnit];
    // No more than a cut character of this page's can wait, whatever the
    // state holds.
    std::size_t pending =
        state.PendingCount < Reader::kMaxUnit ? state.PendingCount : Reader::kMaxUnit - 1;
    std::size_t taken = size < Reader::kMaxUnit - pending ? size : Reader::kMaxUnit - pending;
    std::memcpy(joined, state.Pending, pending);
    if (taken > 0) {
      std::memcpy(joined + pending, in, taken);
    }
    std::size_t length = 0;
    Unit unit = reader.read(joined, pending + taken, length, out);
    state.PendingCount = 0;
    if (unit == Unit::Cut && !last) {
      // Still cut: the whole piece was too short to finish the character.
      std::memcpy(state.Pending, joined, pending + taken);
      state.PendingCount = static_cast<std::uint8_t>(pending + taken);
      return static_cast<std::size_t>(out - start);
    }
    if (unit != Unit::Character) {
      out = writeReplacement(out, unmappable);
    }
    // A character or an invalid subpart covers the pending bytes, unless the
    // state held bytes this page never left in it.
    if (unit == Unit::Cut) {
      at += taken;
    } else if (length > pending) {
      at += length - pending;
    }
  }
  while (at != end) {
    std::size_t run = asciiRunLength(at, end);
    std::memcpy(out, at, run);
    out += run;
    at += run;
    if (at == end) {
      break;
    }
    std::size_t length = 0;
    std::size_t available = static_cast<std::size_t>(end - at);
    Unit unit = reader.read(at, available, length, out);
    if (unit == Unit::Cut && !last) {
      std::memcpy(state.Pending, at, available);
      state.PendingCount = static_cast<std::uint8_t>(available);
      break;
    }
    if (unit != Unit::Character) {
      out = writeReplacement(out, unmappable);
    }
    at += length;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t decodeSingleBytes(const CodePage& page, const unsigned char* in, std::size_t size,
                              char* out, std::size_t& unmappable) {
  char* const start = out;
  const unsigned char* at = in;
  const unsigned char* const end = in + size;
  while (at != end) {
    std::size_t run = asciiRunLength(at, end);
    std::memcpy(out, at, run);
    out += run;
    at += run;
    // Text in a page's own script comes in words: bytes beyond ASCII in runs.
    while (at != end && *at >= 0x80) {
      std::uint16_t point = page.High[*at++ - 0x80];
      out = point != 0 ? writeUtf8(point, out) : writeReplacement(out, unmappable);
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace

std::size_t decodeText(const CodePage& page, const unsigned char* in, std::size_t size, char* out,
                       DecodeState& state, bool last, std::size_t& unmappable) {
  switch (page.Kind) {
    case CodePageKind::Utf8:
      return decodePieces(Utf8Reader{}, in, size, out, state, last, unmappable);
    case CodePageKind::MultiByte:
      return decodePieces(MultiByteReader{page}, in, size, out, state, last, unmappable);
    case CodePageKind::SingleByte:
      break;
  }
  return decodeSingleBytes(page, in, size, out, unmappable);
}

bool singleByteUtf8(const CodePage& page, std::uint32_t (&utf8)[128]) {
  if (page.Kind != CodePageKind::SingleByte) {
    return false;
  }
  for (std::size_t byte = 0; byte < 128; ++byte) {
    std::uint16_t point = page.High[byte];
    char bytes[4] = {};
    std::size_t count = point == 0 ? 0 : static_cast<std::size_t>(writeUtf8(point, bytes) - bytes);
    std::uint32_t packed = 0;
    for (std::size_t at = count; at > 0; --at) {
      packed = (packed << 8) | static_cast<unsigned char>(bytes[at - 1]);
    }
    utf8[byte] = packed | static_cast<std::uint32_t>(count) << 24;
  }
  return true;
}

bool isValidUtf8(const unsigned char* in, std::size_t size) {
  const unsigned char* at = in;
  const unsigned char* const end = in + size;
  while (at != end) {
    at += asciiRunLength(at, end);
    if (at == end) {
      break;
    }
    std::size_t length = 0;
    if (readUtf8Sequence(at, static_cast<std::size_t>(end - at), length) != Unit::Character) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace dbfread
