// The test encoder: the fixed code tables rebuilt from their compact form,
// bits written from the least significant of each byte.
#include "tests/support/implode_encoder.h"

#include <vector>

namespace {

// (n - 1) << 4 | bits: n symbols in a row whose codes have that many bits.
const unsigned char kLiteralLengths[] = {
    11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
    7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
    7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
    8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
const unsigned char kLengthLengths[] = {2, 35, 36, 53, 38, 23};
// 64 symbols. The 26 codes of 7 bits take two entries, 247 and 151, because one entry holds 16 at
// most.
const unsigned char kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};
// A length is its symbol's base plus the value of the extra bits: symbol 8 covers 10 and 11,
// symbol 15 covers 264 to 519.
const unsigned kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
const unsigned kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
// The highest length that symbol 15 can express marks the end of the stream, so matches stop at
// 518.
constexpr unsigned kEndLength = 519;
constexpr std::size_t kLongestMatch = 518;

struct Code {
  unsigned bits;  // canonical, the first bit to write highest
  unsigned length;
};

// Builds canonical codes from the lengths alone: within one length, codes rise in symbol order, so
// the order of the table entries matters.
template <std::size_t N>
std::vector<Code> codesOf(const unsigned char (&compact)[N]) {
  std::vector<Code> codes;
  for (unsigned char entry : compact) {
    for (int repeat = 0; repeat <= entry >> 4; ++repeat) {
      codes.push_back({0, static_cast<unsigned>(entry & 0x0F)});
    }
  }
  unsigned count[16] = {};
  for (const Code& code : codes) {
    ++count[code.length];
  }
  unsigned next[16] = {};
  unsigned first = 0;
  for (unsigned length = 1; length < 16; ++length) {
    // For kLengthLengths, one code of 2 bits (00) makes the 3-bit codes start at (0 + 1) << 1 =
    // 010, and three of those make the 4-bit ones start at (2 + 3) << 1 = 1010.
    first = (first + count[length - 1]) << 1;
    next[length] = first;
  }
  for (Code& code : codes) {
    code.bits = next[code.length]++;
  }
  return codes;
}

class BitWriter {
 public:
  void bits(unsigned value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      bit((value >> i) & 1u);
    }
  }
  // A code goes out inverted, its highest bit first.
  void code(const Code& code) {
    for (unsigned i = code.length; i > 0; --i) {
      bit(((code.bits >> (i - 1)) & 1u) ^ 1u);
    }
  }
  // Pads the last byte with zero bits. The pending bits are not cleared, so this is called once,
  // at the end.
  std::string finish() {
    if (used_ > 0) {
      out_.push_back(static_cast<char>(current_));
    }
    return out_;
  }

 private:
  void bit(unsigned value) {
    current_ |= value << used_;
    if (++used_ == 8) {
      out_.push_back(static_cast<char>(current_));
      current_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  unsigned current_ = 0;
  unsigned used_ = 0;
};

// The bases rise from symbol 1 on; symbol 0 is the length 3.
void writeLength(BitWriter& out, const std::vector<Code>& lengths, unsigned length) {
  for (unsigned s = 15;; --s) {
    // Symbol 1 has base 2 and no extra bits, so a length of 3 must be diverted to symbol 0 before
    // the comparison. Lengths below 2 have no symbol and must not be passed.
    if (s == 1 && length == 3) {
      s = 0;
    }
    if (kLengthBase[s] <= length) {
      out.code(lengths[s]);
      out.bits(length - kLengthBase[s], kLengthExtra[s]);
      return;
    }
  }
}

}  // namespace

std::string implodeStream(const std::string& data, const ImplodeOptions& options) {
  static const std::vector<Code> literals = codesOf(kLiteralLengths);
  static const std::vector<Code> lengths = codesOf(kLengthLengths);
  static const std::vector<Code> distances = codesOf(kDistanceLengths);
  BitWriter out;
  out.bits(options.codedLiterals ? 1 : 0, 8);
  out.bits(static_cast<unsigned>(options.dictionaryBits), 8);
  // 4 gives 1024 bytes, 6 gives 4096.
  std::size_t dictionary = std::size_t{1} << (options.dictionaryBits + 6);
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (options.matches) {
      std::size_t reach = at < dictionary ? at : dictionary;
      for (std::size_t distance = 1; distance <= reach; ++distance) {
        std::size_t length = 0;
        // The match may run past `at` into the bytes it produces itself: in "aaaa", position 1
        // matches 3 bytes at distance 1.
        while (length < kLongestMatch && at + length < data.size() &&
               data[at + length] == data[at + length - distance]) {
          ++length;
        }
        // A length of 2 reaches 256 bytes back at most.
        if (length > bestLength && (length > 2 || distance <= 256)) {
          // Only a strictly longer match replaces the best, so the nearest distance wins a tie.
          bestLength = length;
          bestDistance = distance;
        }
      }
    }
    if (bestLength >= 2) {
      // A 2-byte match sends just 2 low distance bits; its limit of 256 keeps the symbol within
      // the table, as 255 >> 2 = 63.
      unsigned low = bestLength == 2 ? 2 : static_cast<unsigned>(options.dictionaryBits);
      out.bits(1, 1);
      writeLength(out, lengths, static_cast<unsigned>(bestLength));
      // Distances are stored less one: with 6 low bits, distance 100 gives 99, which is symbol 1
      // and low bits 35.
      std::size_t back = bestDistance - 1;
      out.code(distances[back >> low]);
      out.bits(static_cast<unsigned>(back & ((1u << low) - 1)), low);
      at += bestLength;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(data[at++]);
    out.bits(0, 1);
    if (options.codedLiterals) {
      out.code(literals[byte]);
    } else {
      out.bits(byte, 8);
    }
  }
  // The end mark is written like a match but has no distance after it.
  out.bits(1, 1);
  writeLength(out, lengths, kEndLength);
  return out.finish();
}

// The common reflected CRC-32, computed bit by bit without a table.
std::uint32_t plainCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}

// The header, whose size is the little-endian number in bytes 8 and 9, stays uncompressed; the
// checksum of the whole plain table follows, low byte first, then the imploded rest. `plain` must
// hold at least 10 bytes.
std::string compressedTable(const std::string& plain, const ImplodeOptions& options) {
  std::size_t header = static_cast<unsigned char>(plain[8]) |
                       static_cast<std::size_t>(static_cast<unsigned char>(plain[9])) << 8;
  std::uint32_t crc = plainCrc32(plain);
  std::string out = plain.substr(0, header);
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>(crc >> (8 * i)));
  }
  return out + implodeStream(plain.substr(header), options);
}
