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
  std::uint16_t Symbol;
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
          CodeEntry{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(length)};
    }
  }
  return table;
}

constexpr CodeTable<kLiteralCodeBits> kLiterals = makeCodeTable<kLiteralCodeBits>(kLiteralLengths);
constexpr CodeTable<kLengthCodeBits> kLengths = makeCodeTable<kLengthCodeBits>(kLengthLengths);
constexpr CodeTable<kDistanceCodeBits> kDistances =
    makeCodeTable<kDistanceCodeBits>(kDistanceLengths);

constexpr std::uint64_t lowBits(std::uint64_t bits, unsigned count) {
  return bits & ((std::uint64_t{1} << count) - 1);
}

// One symbol decoded from the bits at hand, unread bits past them taken as
// zeros: `Used` more than the bits at hand means that the symbol is cut.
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
      symbol.Literal = static_cast<unsigned char>(entry.Symbol);
      symbol.Used = 1 + entry.Length;
    } else {
      symbol.Literal = static_cast<unsigned char>(lowBits(bits >> 1, 8));
      symbol.Used = 9;
    }
    return symbol;
  }
  const CodeEntry& code = kLengths.Entry[lowBits(bits >> 1, kLengthCodeBits)];
  unsigned used = 1 + code.Length;
  unsigned extra = kLengthExtraBits[code.Symbol];
  symbol.Length = kLengthBase[code.Symbol] + static_cast<unsigned>(lowBits(bits >> used, extra));
  used += extra;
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

void consume(ExplodeState& state, unsigned bits) {
  state.Bits >>= bits;
  state.BitCount -= bits;
}

// The compressed byte that holds the next unread bit.
std::uint64_t bitOffset(const ExplodeState& state) {
  return state.InputBase + state.InputAt - (state.BitCount + 7) / 8;
}

int pullMore(ExplodeState& state) {
  std::size_t left = state.InputEnd - state.InputAt;
  std::memmove(state.Input, state.Input + state.InputAt, left);
  state.InputBase += state.InputAt;
  state.InputAt = 0;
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

// At least kRefillBelow bits at hand, or every bit the input has left.
int refill(ExplodeState& state) {
  while (state.BitCount < kRefillBelow) {
    if (state.InputEnd - state.InputAt >= 8) {
      std::uint64_t word = readUint64Le(state.Input + state.InputAt);
      std::size_t bytes = (63 - state.BitCount) >> 3;
      state.Bits |= word << state.BitCount;
      state.InputAt += bytes;
      state.BitCount += static_cast<unsigned>(bytes * 8);
      state.Bits = lowBits(state.Bits, state.BitCount);
      return 0;
    }
    if (state.InputAt < state.InputEnd) {
      state.Bits |= std::uint64_t{state.Input[state.InputAt++]} << state.BitCount;
      state.BitCount += 8;
      continue;
    }
    if (state.InputEnded) {
      return 0;
    }
    int failure = pullMore(state);
    if (failure != 0) {
      return failure;
    }
  }
  return 0;
}

void stop(ExplodeState& state, StreamStatus status, std::uint64_t offset) {
  state.Status = status;
  state.FaultOffset = offset;
}

// After the end code the rest of its byte is padding; any further byte is
// input the stream does not hold.
int checkTrailing(ExplodeState& state) {
  consume(state, state.BitCount % 8);
  if (state.BitCount == 0 && state.InputAt == state.InputEnd && !state.InputEnded) {
    int failure = pullMore(state);
    if (failure != 0) {
      return failure;
    }
  }
  state.TrailingInput = state.BitCount > 0 || state.InputAt < state.InputEnd;
  state.FaultOffset = bitOffset(state);
  return 0;
}

// Runs of stored literals, six at a time: each is a 0 bit and its 8 bits,
// so 54 bits whose six flags are all 0 hold six bytes. Stops before any
// other symbol, near the end of the input, or 6 bytes before `stopAt`.
constexpr std::uint64_t kSixLiteralFlags =
    1ull | 1ull << 9 | 1ull << 18 | 1ull << 27 | 1ull << 36 | 1ull << 45;
constexpr unsigned kSixLiteralBits = 54;

std::size_t decodeStoredLiterals(ExplodeState& state, unsigned char* window, std::size_t at,
                                 std::size_t stopAt) {
  while (stopAt - at >= 6) {
    if (state.BitCount < kSixLiteralBits) {
      if (state.InputEnd - state.InputAt < 8) {
        break;
      }
      std::uint64_t word = readUint64Le(state.Input + state.InputAt);
      std::size_t bytes = (63 - state.BitCount) >> 3;
      state.Bits = lowBits(state.Bits | word << state.BitCount,
                           state.BitCount + static_cast<unsigned>(bytes * 8));
      state.InputAt += bytes;
      state.BitCount += static_cast<unsigned>(bytes * 8);
    }
    std::uint64_t bits = state.Bits;
    if ((bits & kSixLiteralFlags) != 0) {
      break;
    }
    for (unsigned i = 0; i < 6; ++i) {
      window[at + i] = static_cast<unsigned char>(bits >> (9 * i + 1));
    }
    at += 6;
    consume(state, kSixLiteralBits);
  }
  return at;
}

// Decodes into Window[WindowAt, stop); `start` is where this call's output
// began, so that Produced plus WindowAt - start bytes precede WindowAt.
int decodeInto(ExplodeState& state, std::size_t start, std::size_t stopAt) {
  unsigned char* window = state.Window;
  std::size_t at = state.WindowAt;
  int failure = 0;
  while (at < stopAt) {
    if (state.PendingLength > 0) {
      std::size_t count = state.PendingLength;
      count = count < stopAt - at ? count : stopAt - at;
      const unsigned char* from = window + at - state.PendingDistance;
      if (state.PendingDistance >= count) {
        std::memcpy(window + at, from, count);
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          window[at + i] = from[i];
        }
      }
      at += count;
      state.PendingLength -= static_cast<unsigned>(count);
      continue;
    }
    if (!state.CodedLiterals) {
      at = decodeStoredLiterals(state, window, at, stopAt);
      if (at == stopAt) {
        break;
      }
    }
    if (state.BitCount < kRefillBelow && (failure = refill(state)) != 0) {
      break;
    }
    Symbol symbol = decodeSymbol(state.Bits, state.CodedLiterals, state.DictionaryBits);
    if (symbol.Used > state.BitCount) {
      stop(state, StreamStatus::Cut, state.InputBase + state.InputEnd);
      break;
    }
    if (symbol.Length == 0) {
      consume(state, symbol.Used);
      window[at++] = symbol.Literal;
      continue;
    }
    std::uint64_t symbolOffset = bitOffset(state);
    consume(state, symbol.Used);
    if (symbol.Length == kEndLength) {
      state.Status = StreamStatus::Ended;
      failure = checkTrailing(state);
      break;
    }
    if (symbol.Distance > state.Produced + (at - start)) {
      stop(state, StreamStatus::BadDistance, symbolOffset);
      break;
    }
    state.PendingLength = symbol.Length;
    state.PendingDistance = symbol.Distance;
  }
  state.WindowAt = at;
  return failure;
}

// At the limit of the output, one more symbol: the end code, the final
// byte allowed (into the window, which has room for it), or too much.
int checkEnd(ExplodeState& state) {
  if (state.PendingLength > 0) {
    stop(state, StreamStatus::PastLimit, bitOffset(state));
    return 0;
  }
  int failure = refill(state);
  if (failure != 0) {
    return failure;
  }
  Symbol symbol = decodeSymbol(state.Bits, state.CodedLiterals, state.DictionaryBits);
  if (symbol.Used > state.BitCount) {
    stop(state, StreamStatus::Cut, state.InputBase + state.InputEnd);
    return 0;
  }
  if (symbol.Length == 0 && state.FinalByte == symbol.Literal) {
    consume(state, symbol.Used);
    state.Window[state.WindowAt++] = symbol.Literal;
    state.FinalByte = -1;
    ++state.Limit;
    return 0;
  }
  if (symbol.Length != kEndLength) {
    stop(state, StreamStatus::PastLimit, bitOffset(state));
    return 0;
  }
  consume(state, symbol.Used);
  state.Status = StreamStatus::Ended;
  return checkTrailing(state);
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
  state.WindowAt = 0;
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
  while (got < room && state.Status == StreamStatus::Running) {
    if (state.WindowAt == kWindowBytes) {
      // The dictionary's reach stays behind the next byte.
      std::memmove(state.Window, state.Window + kWindowBytes - kLargestDictionary,
                   kLargestDictionary);
      state.WindowAt = kLargestDictionary;
    }
    std::size_t start = state.WindowAt;
    std::size_t stopAt = kWindowBytes - start < room - got ? kWindowBytes : start + (room - got);
    std::uint64_t allowed = state.Limit - state.Produced;
    if (allowed < stopAt - start) {
      stopAt = start + static_cast<std::size_t>(allowed);
    }
    int failure = stopAt > start ? decodeInto(state, start, stopAt) : checkEnd(state);
    std::size_t made = state.WindowAt - start;
    std::memcpy(into + got, state.Window + start, made);
    got += made;
    state.Produced += made;
    if (failure != 0) {
      return failure;
    }
  }
  return 0;
}

}  // namespace dbfread::implode
