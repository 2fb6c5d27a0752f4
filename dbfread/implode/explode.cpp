// The implode stream's decoder and its code tables.
#include "dbfread/implode/explode.h"

#include <cstring>

#include "dbfread/util/byte_order.h"

namespace dbfread::implode {

namespace {

constexpr unsigned char kStoredLiterals = 0;
constexpr unsigned char kCodedLiterals = 1;
constexpr unsigned kFewestDistanceBits = 4;  // a dictionary of 1 KiB
constexpr unsigned kMostDistanceBits = 6;    // of 4 KiB
constexpr unsigned kEndLength = 519;         // the length that ends the stream
constexpr unsigned kShortMatch = 2;          // a length of 2 takes 2 low distance bits
constexpr unsigned kShortMatchBits = 2;
constexpr unsigned kRefillBelow = 32;  // bits that hold any symbol: 1 + 7 + 8 + 8 + 6 at most

// The fixed codes, as PKWARE's tables give them: each byte is (n - 1) << 4 |
// length, n symbols in a row whose codes have that many bits; the codes are
// canonical, shorter ones first, and the stream holds each code inverted,
// its first bit first.
constexpr unsigned char kLiteralLengths[] = {
    11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
    7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
    7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
    8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
constexpr unsigned char kLengthLengths[] = {2, 35, 36, 53, 38, 23};
constexpr unsigned char kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};
constexpr unsigned kLiteralCodeBits = 13;  // the longest code of each table
constexpr unsigned kLengthCodeBits = 7;
constexpr unsigned kDistanceCodeBits = 8;

// A length symbol's first length and the bits that follow it.
constexpr unsigned short kLengthBase[16] = {3,  2,  4,  5,  6,  7,  8,   9,
                                            10, 12, 16, 24, 40, 72, 136, 264};
constexpr unsigned char kLengthExtraBits[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

struct CodeEntry {
  std::uint8_t Symbol;  // every table has 256 symbols at most
  std::uint8_t Length;  // bits of the code
};

// The symbol of the next `Bits` bits of the stream, whatever they are: every
// table is complete, so any bits begin some code.
template <unsigned Bits>
struct CodeTable {
  CodeEntry Entry[1u << Bits];
};

template <unsigned Bits, std::size_t N>
constexpr CodeTable<Bits> makeCodeTable(const unsigned char (&compact)[N]) {
  unsigned char lengths[256] = {};
  unsigned symbols = 0;
  for (std::size_t i = 0; i < N; ++i) {
    for (unsigned repeat = 0; repeat <= static_cast<unsigned>(compact[i] >> 4); ++repeat) {
      lengths[symbols++] = static_cast<unsigned char>(compact[i] & 0x0F);
    }
  }
  unsigned count[16] = {};
  for (unsigned s = 0; s < symbols; ++s) {
    ++count[lengths[s]];
  }
  unsigned next[16] = {};
  unsigned code = 0;
  for (unsigned length = 1; length < 16; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  CodeTable<Bits> table{};
  for (unsigned s = 0; s < symbols; ++s) {
    unsigned length = lengths[s];
    unsigned assigned = next[length]++;
    unsigned stream = 0;  // the code's bits in the order the stream holds them
    for (unsigned bit = 0; bit < length; ++bit) {
      stream |= (((assigned >> (length - 1 - bit)) & 1u) ^ 1u) << bit;
    }
    for (unsigned fill = 0; fill < (1u << (Bits - length)); ++fill) {
      table.Entry[stream | (fill << length)] =
          CodeEntry{static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(length)};
    }
  }
  return table;
}

constexpr CodeTable<kLiteralCodeBits> kLiterals = makeCodeTable<kLiteralCodeBits>(kLiteralLengths);
// The length codes with what follows each: its first length and the count
// of its extra bits, in one entry, so that a match waits on one table read
// for its length.
struct LengthEntry {
  std::uint16_t Base;
  std::uint8_t CodeBits;
  std::uint8_t ExtraBits;
};

struct LengthTable {
  LengthEntry Entry[1u << kLengthCodeBits];
};

constexpr LengthTable makeLengthTable() {
  CodeTable<kLengthCodeBits> codes = makeCodeTable<kLengthCodeBits>(kLengthLengths);
  LengthTable table{};
  for (unsigned bits = 0; bits < (1u << kLengthCodeBits); ++bits) {
    const CodeEntry& code = codes.Entry[bits];
    table.Entry[bits] =
        LengthEntry{kLengthBase[code.Symbol], code.Length, kLengthExtraBits[code.Symbol]};
  }
  return table;
}

constexpr LengthTable kLengths = makeLengthTable();
constexpr CodeTable<kDistanceCodeBits> kDistances =
    makeCodeTable<kDistanceCodeBits>(kDistanceLengths);

constexpr std::uint64_t lowBits(std::uint64_t bits, unsigned count) {
  return bits & ((std::uint64_t{1} << count) - 1);
}

inline void writeUint64Le(unsigned char* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

// One symbol decoded from the bits at hand, unread bits past them taken as
// they come: `Used` more than the bits at hand means that the symbol is cut.
struct Symbol {
  unsigned Used;
  unsigned Length;  // 0 for a literal
  unsigned Distance;
  unsigned char Literal;
};

inline Symbol decodeSymbol(std::uint64_t bits, bool codedLiterals, unsigned distanceBits) {
  Symbol symbol{};
  if ((bits & 1) == 0) {
    if (codedLiterals) {
      const CodeEntry& entry = kLiterals.Entry[lowBits(bits >> 1, kLiteralCodeBits)];
      symbol.Literal = entry.Symbol;
      symbol.Used = 1 + entry.Length;
    } else {
      symbol.Literal = static_cast<unsigned char>(bits >> 1);
      symbol.Used = 9;
    }
    return symbol;
  }
  const LengthEntry& code = kLengths.Entry[lowBits(bits >> 1, kLengthCodeBits)];
  unsigned used = 1u + code.CodeBits;
  symbol.Length = code.Base + static_cast<unsigned>(lowBits(bits >> used, code.ExtraBits));
  used += code.ExtraBits;
  if (symbol.Length == kEndLength) {
    symbol.Used = used;
    return symbol;
  }
  unsigned low = symbol.Length == kShortMatch ? kShortMatchBits : distanceBits;
  const CodeEntry& distance = kDistances.Entry[lowBits(bits >> used, kDistanceCodeBits)];
  used += distance.Length;
  symbol.Distance =
      ((unsigned{distance.Symbol} << low) | static_cast<unsigned>(lowBits(bits >> used, low))) + 1;
  symbol.Used = used + low;
  return symbol;
}

// The bits at hand and the input after them, copied out of the state while
// decoding: the output's byte stores could otherwise change them, for all
// the compiler knows.
struct BitReader {
  std::uint64_t Bits;  // as ExplodeState::Bits
  unsigned Count;
  const unsigned char* Begin;  // the input's first byte held
  const unsigned char* At;     // the first byte not yet taken into Bits
  const unsigned char* End;
};

BitReader readerOf(const ExplodeState& state) {
  return BitReader{state.Bits, state.BitCount, state.Input, state.Input + state.InputAt,
                   state.Input + state.InputEnd};
}

void keepReader(ExplodeState& state, const BitReader& reader) {
  state.Bits = reader.Bits;
  state.BitCount = reader.Count;
  state.InputAt = static_cast<std::size_t>(reader.At - state.Input);
}

void consume(BitReader& reader, unsigned bits) {
  reader.Bits >>= bits;
  reader.Count -= bits;
}

// At least 56 bits at hand, from a word of the input: its bytes past those
// taken in go above them, as the stream's next bits. Needs 8 bytes of input.
void refillWord(BitReader& reader) {
  reader.Bits |= readUint64Le(reader.At) << reader.Count;
  reader.At += (63 - reader.Count) >> 3;
  reader.Count |= 56;
}

// The compressed byte that holds the next unread bit, or the one `back`
// bits before it.
std::uint64_t bitOffset(const ExplodeState& state, const BitReader& reader, unsigned back = 0) {
  return state.InputBase + static_cast<std::uint64_t>(reader.At - state.Input) -
         (reader.Count + back + 7) / 8;
}

// Moves the input's unread bytes to the front, the 8 before them too (they
// hold the bits at hand), and pulls more behind them.
constexpr std::size_t kKeptBehind = 8;

int pullMore(ExplodeState& state) {
  std::size_t behind = state.InputAt < kKeptBehind ? state.InputAt : kKeptBehind;
  std::size_t from = state.InputAt - behind;
  std::size_t left = state.InputEnd - from;
  std::memmove(state.Input, state.Input + from, left);
  state.InputBase += from;
  state.InputAt = behind;
  state.InputEnd = left;
  std::size_t got = 0;
  int failure = state.Pull(state.PullContext, state.Input + left, kInputBytes - left, got);
  if (failure != 0) {
    return failure;
  }
  if (got > kInputBytes - left) {
    got = 0;  // a pull that claims more than it had room for gives nothing
  }
  if (got == 0) {
    state.InputEnded = true;
  }
  state.InputEnd += got;
  state.InputTotal += got;
  return 0;
}

int pullMore(ExplodeState& state, BitReader& reader) {
  keepReader(state, reader);
  int failure = pullMore(state);
  reader = readerOf(state);
  return failure;
}

// The input is pulled on before it runs short of the word-wide paths' 16
// bytes.
constexpr std::ptrdiff_t kInputShort = 16;

// refill near the end of the input held, on the state's own bits.
int refillFromInput(ExplodeState& state) {
  BitReader reader = readerOf(state);
  int failure = 0;
  if (reader.End - reader.At < kInputShort && !state.InputEnded) {
    failure = pullMore(state, reader);
  }
  while (failure == 0 && reader.Count < kRefillBelow) {
    if (reader.End - reader.At >= 8) {
      refillWord(reader);
    } else if (reader.At < reader.End) {
      reader.Bits |= std::uint64_t{*reader.At++} << reader.Count;
      reader.Count += 8;
    } else if (state.InputEnded) {
      break;
    } else {
      failure = pullMore(state, reader);
    }
  }
  keepReader(state, reader);
  return failure;
}

// At least kRefillBelow bits at hand, or every bit the input has left. The
// decoder's own bits go through the state only on the slow side, so that
// they stay out of memory.
inline int refill(ExplodeState& state, BitReader& reader) {
  if (reader.End - reader.At >= kInputShort) {
    refillWord(reader);
    return 0;
  }
  keepReader(state, reader);
  int failure = refillFromInput(state);
  reader = readerOf(state);
  return failure;
}

void stop(ExplodeState& state, StreamStatus status, std::uint64_t offset) {
  state.Status = status;
  state.FaultOffset = offset;
}

// After the end code the rest of its byte is padding; any further byte is
// input the stream does not hold.
int checkTrailing(ExplodeState& state) {
  BitReader reader = readerOf(state);
  consume(reader, reader.Count % 8);
  int failure = 0;
  if (reader.Count == 0 && reader.At == reader.End && !state.InputEnded) {
    failure = pullMore(state, reader);
    if (failure != 0) {
      keepReader(state, reader);
      return failure;
    }
  }
  state.TrailingInput = reader.Count > 0 || reader.At < reader.End;
  state.FaultOffset = bitOffset(state, reader);
  keepReader(state, reader);
  return failure;
}

// Eight stored literals are 72 bits, nine bytes: a run of them keeps its
// place within the byte, and is read straight from the input, eight bytes
// from two words at a time, while the eight flags are all 0. Stops before
// any other symbol, 16 bytes before the input's end, or 8 before `stopAt`.
constexpr std::uint64_t kEightLiteralFlags = 0x8040201008040201;  // bits 0, 9, ..., 63

// The 8-bit fields at bits 0, 9, ..., 54 of `bits`, side by side.
inline std::uint64_t packSevenFields(std::uint64_t bits) {
  // Fields 1, 3, 5 one bit down: pairs at 0, 18, 36, 54; pairs 1, 3 two
  // down: fours at 0, 36; the second four down: seven bytes.
  bits = (bits & 0x3FC00FF003FC00FFull) | ((bits >> 1) & 0x000FF003FC00FF00ull);
  bits = (bits & 0x000FFFF00000FFFFull) | ((bits >> 2) & 0x0FF00000FFFF0000ull);
  return (bits & 0x00000000FFFFFFFFull) | ((bits >> 4) & 0x00FFFFFF00000000ull);
}

// Up to `groups` runs of eight literals from `from` on, the next bit at
// bit `Shift` of from[0]; the count of those decoded.
template <unsigned Shift>
std::size_t decodeLiteralGroups(const unsigned char* from, unsigned char* out, std::size_t groups) {
  std::size_t done = 0;
  for (; done < groups; ++done, from += 9, out += 8) {
    std::uint64_t low = readUint64Le(from);
    std::uint64_t high = readUint64Le(from + 8);
    std::uint64_t bits = Shift == 0 ? low : (low >> Shift) | (high << ((64 - Shift) & 63));
    if ((bits & kEightLiteralFlags) != 0) {
      break;
    }
    writeUint64Le(out, packSevenFields(bits >> 1) | ((high >> Shift) & 0xFF) << 56);
  }
  return done;
}

using LiteralGroupDecoder = std::size_t (*)(const unsigned char*, unsigned char*, std::size_t);
constexpr LiteralGroupDecoder kLiteralGroupDecoders[8] = {
    decodeLiteralGroups<0>, decodeLiteralGroups<1>, decodeLiteralGroups<2>, decodeLiteralGroups<3>,
    decodeLiteralGroups<4>, decodeLiteralGroups<5>, decodeLiteralGroups<6>, decodeLiteralGroups<7>};

std::size_t decodeLiteralRun(BitReader& reader, unsigned char* out, std::size_t at,
                             std::size_t stopAt) {
  std::size_t behind = (reader.Count + 7) / 8;  // bytes of the bits at hand, which pulls keep
  std::size_t ahead = static_cast<std::size_t>(reader.End - reader.At) + behind;
  if (static_cast<std::size_t>(reader.At - reader.Begin) < behind || ahead < 16 ||
      stopAt - at < 8) {
    return at;
  }
  const unsigned char* from = reader.At - behind;
  std::size_t groups = (ahead - 16) / 9 + 1;
  groups = groups < (stopAt - at) / 8 ? groups : (stopAt - at) / 8;
  unsigned shift = (0u - reader.Count) & 7;  // the next bit's place in from[0]
  std::size_t done = kLiteralGroupDecoders[shift](from, out + at, groups);
  if (done > 0) {
    // The bits at hand start again at the next one.
    from += 9 * done;
    reader.At = from + (shift != 0 ? 1 : 0);
    reader.Bits = shift != 0 ? std::uint64_t{from[0]} >> shift : 0;
    reader.Count = shift != 0 ? 8 - shift : 0;
  }
  return at + 8 * done;
}

// Stored literals from the bits at hand, six at a time: each is a 0 bit and
// its 8 bits, so 54 bits whose six flags are all 0 hold six bytes. False
// before any other symbol, near the end of the input, or 6 bytes before
// `stopAt`.
constexpr std::uint64_t kSixLiteralFlags = 0x0000201008040201;  // bits 0, 9, ..., 45
constexpr unsigned kSixLiteralBits = 54;

inline bool decodeSixLiterals(BitReader& reader, unsigned char* out, std::size_t& at,
                              std::size_t stopAt) {
  if (stopAt - at < 6) {
    return false;
  }
  if (reader.Count < kSixLiteralBits) {
    if (reader.End - reader.At < 8) {
      return false;
    }
    refillWord(reader);
  }
  std::uint64_t bits = reader.Bits;
  if ((bits & kSixLiteralFlags) != 0) {
    return false;
  }
  for (unsigned i = 0; i < 6; ++i) {
    out[at + i] = static_cast<unsigned char>(bits >> (9 * i + 1));
  }
  at += 6;
  consume(reader, kSixLiteralBits);
  return true;
}

// A run of stored literals: six from the bits at hand, then, while the run
// lasts, eight at a time from the input, then six at a time again. A symbol
// among the next six other than a literal costs one test.
inline std::size_t decodeStoredLiterals(BitReader& reader, unsigned char* out, std::size_t at,
                                        std::size_t stopAt) {
  if (decodeSixLiterals(reader, out, at, stopAt)) {
    at = decodeLiteralRun(reader, out, at, stopAt);
    while (decodeSixLiterals(reader, out, at, stopAt)) {
    }
  }
  return at;
}

// Coded literals, four from each refill: a literal takes 14 bits at most.
constexpr unsigned kLongestLiteralBits = 1 + kLiteralCodeBits;

std::size_t decodeCodedLiterals(BitReader& reader, unsigned char* out, std::size_t at,
                                std::size_t stopAt) {
  while (reader.End - reader.At >= 8) {
    refillWord(reader);
    for (int i = 0; i < 4; ++i) {
      if ((reader.Bits & 1) != 0 || at == stopAt) {
        return at;
      }
      const CodeEntry& entry = kLiterals.Entry[lowBits(reader.Bits >> 1, kLiteralCodeBits)];
      out[at++] = entry.Symbol;
      consume(reader, 1u + entry.Length);
    }
  }
  return at;
}
static_assert(4 * kLongestLiteralBits <= 56, "four coded literals in the bits of one refill");

// A match 8 or more bytes back, a word at a time, each read from bytes
// written before it: the last word may pass the match by up to 7 bytes.
inline void copyWords(unsigned char* to, std::size_t count, std::size_t distance) {
  for (std::size_t i = 0; i < count; i += 8) {
    std::memcpy(to + i, to + i - distance, 8);
  }
}

// Copies `count` bytes that lie `distance` back from out[at]: from the
// history first where they lie before this call's output. Bytes up to
// `stopAt` may be overwritten past them.
std::size_t copyMatch(const ExplodeState& state, unsigned char* out, std::size_t at,
                      std::size_t count, std::size_t distance, std::size_t stopAt) {
  if (distance > at) {
    std::size_t back = distance - at;
    std::size_t early = back < count ? back : count;
    std::memcpy(out + at, state.History + state.HistoryEnd - back, early);
    at += early;
    count -= early;
  }
  unsigned char* to = out + at;
  at += count;
  if (distance >= 8 && stopAt - at >= 8) {
    copyWords(to, count, distance);
    return at;
  }
  // The bytes behind repeat with the distance as their period: copying them
  // doubles what lies behind, until the match is whole.
  while (count > 0) {
    std::size_t piece = distance < count ? distance : count;
    std::memcpy(to, to - distance, piece);
    to += piece;
    count -= piece;
    distance += distance;
  }
  return at;
}

// Decodes into out[at, stopAt): `at` bytes of this call's output lie before.
int decodeInto(ExplodeState& state, unsigned char* out, std::size_t& atInOut, std::size_t stopAt) {
  std::size_t at = atInOut;
  if (state.PendingLength > 0) {
    std::size_t count = state.PendingLength;
    count = count < stopAt - at ? count : stopAt - at;
    at = copyMatch(state, out, at, count, state.PendingDistance, stopAt);
    state.PendingLength -= static_cast<unsigned>(count);
  }
  const bool codedLiterals = state.CodedLiterals;
  const unsigned distanceBits = state.DictionaryBits;
  const std::uint64_t produced = state.Produced;
  BitReader reader = readerOf(state);
  int failure = 0;
  while (at < stopAt) {
    if (codedLiterals) {
      at = decodeCodedLiterals(reader, out, at, stopAt);
    } else {
      at = decodeStoredLiterals(reader, out, at, stopAt);
    }
    if (at == stopAt) {
      break;
    }
    if (reader.Count < kRefillBelow && (failure = refill(state, reader)) != 0) {
      break;
    }
    Symbol symbol = decodeSymbol(reader.Bits, codedLiterals, distanceBits);
    if (symbol.Used > reader.Count) {
      stop(state, StreamStatus::Cut, state.InputBase + state.InputEnd);
      break;
    }
    if (symbol.Length == 0) {
      consume(reader, symbol.Used);
      out[at++] = symbol.Literal;
      continue;
    }
    consume(reader, symbol.Used);
    if (symbol.Length == kEndLength) {
      state.Status = StreamStatus::Ended;
      keepReader(state, reader);
      failure = checkTrailing(state);
      reader = readerOf(state);
      break;
    }
    if (symbol.Distance > produced + at) {
      stop(state, StreamStatus::BadDistance, bitOffset(state, reader, symbol.Used));
      break;
    }
    if (symbol.Distance <= at && symbol.Distance >= 8 && stopAt - at >= symbol.Length + 8) {
      copyWords(out + at, symbol.Length, symbol.Distance);  // the common case, at once
      at += symbol.Length;
      continue;
    }
    std::size_t count = symbol.Length < stopAt - at ? symbol.Length : stopAt - at;
    at = copyMatch(state, out, at, count, symbol.Distance, stopAt);
    if (count < symbol.Length) {
      state.PendingLength = symbol.Length - static_cast<unsigned>(count);
      state.PendingDistance = symbol.Distance;
    }
  }
  keepReader(state, reader);
  atInOut = at;
  return failure;
}

// At the limit of the output, one more symbol: the end code, the final
// byte allowed (into out[at], which the caller has room for), or too much.
int checkEnd(ExplodeState& state, unsigned char* out, std::size_t& at) {
  BitReader reader = readerOf(state);
  if (state.PendingLength > 0) {
    stop(state, StreamStatus::PastLimit, bitOffset(state, reader));
    return 0;
  }
  int failure = refill(state, reader);
  keepReader(state, reader);
  if (failure != 0) {
    return failure;
  }
  Symbol symbol = decodeSymbol(reader.Bits, state.CodedLiterals, state.DictionaryBits);
  if (symbol.Used > reader.Count) {
    stop(state, StreamStatus::Cut, state.InputBase + state.InputEnd);
    return 0;
  }
  if (symbol.Length == 0 && state.FinalByte == symbol.Literal) {
    consume(reader, symbol.Used);
    keepReader(state, reader);
    out[at++] = symbol.Literal;
    state.FinalByte = -1;
    ++state.Limit;
    return 0;
  }
  if (symbol.Length != kEndLength) {
    stop(state, StreamStatus::PastLimit, bitOffset(state, reader));
    return 0;
  }
  consume(reader, symbol.Used);
  keepReader(state, reader);
  state.Status = StreamStatus::Ended;
  return checkTrailing(state);
}

// Keeps the last dictionary's worth of the output, for distances back from
// the next call's.
void remember(ExplodeState& state, const unsigned char* output, std::size_t count) {
  if (count >= kLargestDictionary) {
    std::memcpy(state.History, output + count - kLargestDictionary, kLargestDictionary);
    state.HistoryEnd = kLargestDictionary;
    return;
  }
  if (state.HistoryEnd + count > kHistoryBytes) {
    std::size_t keep = kLargestDictionary - count;
    std::memmove(state.History, state.History + state.HistoryEnd - keep, keep);
    state.HistoryEnd = keep;
  }
  std::memcpy(state.History + state.HistoryEnd, output, count);
  state.HistoryEnd += count;
}

}  // namespace

StreamOpening peekStreamOpening(const unsigned char* stream, std::size_t count) {
  StreamOpening opening{};
  if (count < kStreamHeaderBytes || (stream[0] != kStoredLiterals && stream[0] != kCodedLiterals) ||
      stream[1] < kFewestDistanceBits || stream[1] > kMostDistanceBits) {
    return opening;
  }
  opening.CodedLiterals = stream[0] == kCodedLiterals;
  opening.DictionaryBits = stream[1];
  std::uint64_t bits = 0;
  std::size_t bytes = count - kStreamHeaderBytes < 8 ? count - kStreamHeaderBytes : 8;
  for (std::size_t i = 0; i < bytes; ++i) {
    bits |= std::uint64_t{stream[kStreamHeaderBytes + i]} << (8 * i);
  }
  Symbol symbol = decodeSymbol(bits, opening.CodedLiterals, opening.DictionaryBits);
  if (symbol.Used > 8 * bytes || (symbol.Length != 0 && symbol.Length != kEndLength)) {
    return opening;
  }
  opening.Valid = true;
  opening.EndsAtOnce = symbol.Length == kEndLength;
  opening.FirstByte = symbol.Literal;
  return opening;
}

void beginExplode(ExplodeState& state, const unsigned char* start, std::size_t count,
                  std::uint64_t startOffset, std::uint64_t limit, int finalByte, bool inputEnded,
                  PullFunction pull, void* context) {
  state.Pull = pull;
  state.PullContext = context;
  state.Status = StreamStatus::Running;
  state.CodedLiterals = count > 0 && start[0] == kCodedLiterals;
  // Bytes peekStreamOpening did not accept decode as the largest dictionary.
  bool known = count > 1 && start[1] >= kFewestDistanceBits && start[1] <= kMostDistanceBits;
  state.DictionaryBits = known ? start[1] : kMostDistanceBits;
  state.TrailingInput = false;
  state.Limit = limit;
  state.FinalByte = finalByte;
  state.Produced = 0;
  state.FaultOffset = 0;
  state.Bits = 0;
  state.BitCount = 0;
  state.PendingLength = 0;
  state.PendingDistance = 0;
  state.InputEnded = inputEnded;
  state.HistoryEnd = 0;
  std::size_t header = count < kStreamHeaderBytes ? count : kStreamHeaderBytes;
  std::size_t kept = count - header < kInputBytes ? count - header : kInputBytes;
  std::memcpy(state.Input, start + header, kept);
  state.InputAt = 0;
  state.InputEnd = kept;
  state.InputBase = startOffset + header;
  state.InputTotal = header + kept;
}

int explode(ExplodeState& state, unsigned char* into, std::size_t room, std::size_t& got) {
  got = 0;
  int failure = 0;
  while (got < room && state.Status == StreamStatus::Running && failure == 0) {
    std::size_t stopAt = room;
    std::uint64_t allowed = state.Limit - state.Produced - got;
    if (allowed < room - got) {
      stopAt = got + static_cast<std::size_t>(allowed);
    }
    failure = stopAt > got ? decodeInto(state, into, got, stopAt) : checkEnd(state, into, got);
  }
  remember(state, into, got);
  state.Produced += got;
  return failure;
}

}  // namespace dbfread::implode
