// The decoder of PKWARE's DCL "implode" streams, the compression of a
// compressed table's records: resumable, pulling its input through a
// function, and bounded by the output its caller allows.
//
// The stream: a byte 0 (literals stored as 8 bits) or 1 (literals
// Huffman-coded), a byte 4, 5 or 6 (the distance's low bits: a dictionary of
// 1, 2 or 4 KiB), then bits read from the least significant of each byte on.
// Each symbol opens with a bit: 0 a literal, 1 a length and a distance back
// into the output. The length 519 ends the stream. The code tables are fixed.
#ifndef DBFREAD_IMPLODE_EXPLODE_H
#define DBFREAD_IMPLODE_EXPLODE_H

#include <cstddef>
#include <cstdint>

namespace dbfread::implode {

inline constexpr std::size_t kStreamHeaderBytes = 2;  // the literal mode and the dictionary
inline constexpr std::size_t kLargestDictionary = 4096;
inline constexpr std::size_t kInputBytes = 128u << 10;  // compressed bytes held at once
// The output kept for distances back into earlier calls: the dictionary
// twice, so that it moves once in a dictionary's worth of output.
inline constexpr std::size_t kHistoryBytes = 2 * kLargestDictionary;
inline constexpr std::size_t kFirstSymbolBytes = 2;  // bytes that hold the first symbol whole

// The most output that `bytes` of a stream can decode to: a match of 518
// bytes, the longest, takes 22 bits at least.
inline constexpr std::uint64_t mostOutput(std::uint64_t bytes) {
  return (bytes / 11 + 1) * 4 * 518;
}

// Reads up to `count` further compressed bytes into `into`; `got` is 0 only
// at the end of the input. Returns 0 or the system's error number.
using PullFunction = int (*)(void* context, unsigned char* into, std::size_t count,
                             std::size_t& got);

enum class StreamStatus : std::uint8_t {
  Running,      // further output may follow
  Ended,        // the end code was read
  Cut,          // the input ended before the end code
  BadDistance,  // a distance back past the first byte of the output: decoding stops there
  PastLimit,    // the stream goes on past the output its caller allows
};

struct ExplodeState {
  PullFunction Pull;
  void* PullContext;
  StreamStatus Status;
  bool CodedLiterals;         // the literal mode byte was 1
  unsigned DictionaryBits;    // 4, 5 or 6
  bool TrailingInput;         // compressed bytes follow the end code
  std::uint64_t Limit;        // output bytes allowed in all
  int FinalByte;              // a byte allowed after them, or -1
  std::uint64_t Produced;     // output bytes handed out so far
  std::uint64_t FaultOffset;  // the compressed byte where Status other than Running arose
  std::uint64_t InputBase;    // the compressed offset of Input[0]
  std::uint64_t InputTotal;   // compressed bytes taken in so far, from the stream's first
  // BitCount unread bits, the next one lowest; the bits above them are the
  // stream's next bits as far as they were taken in, or 0.
  std::uint64_t Bits;
  unsigned BitCount;
  unsigned PendingLength;  // bytes of a match still to copy
  unsigned PendingDistance;
  bool InputEnded;  // the pull gave no further byte
  std::size_t InputAt;
  std::size_t InputEnd;
  std::size_t HistoryEnd;  // History[HistoryEnd - k] is the output byte k back
  unsigned char Input[kInputBytes];
  unsigned char History[kHistoryBytes];
};

// How a stream opens, from its first bytes, for telling a compressed table
// from a plain one: the literal mode and dictionary bytes, and the first
// symbol, which must be a literal (its byte in `firstByte`) or the end code.
struct StreamOpening {
  bool Valid;  // the two bytes are of the format and the symbol is whole
  bool CodedLiterals;
  unsigned DictionaryBits;
  bool EndsAtOnce;  // the first symbol is the end code
  unsigned char FirstByte;
};
StreamOpening peekStreamOpening(const unsigned char* stream, std::size_t count);

// Starts decoding a stream whose first `count` bytes are `start` (the two
// header bytes first, as peekStreamOpening accepted them) and whose further
// bytes `pull` gives, unless `inputEnded`; `count` is at most kInputBytes
// plus the two header bytes. `startOffset` is the offset of start[0] in the
// file, for FaultOffset. At most `limit` bytes of output come, and one more
// symbol is read after them: the end code, or a literal `finalByte` (-1 for
// none) and then the end code, or else PastLimit.
void beginExplode(ExplodeState& state, const unsigned char* start, std::size_t count,
                  std::uint64_t startOffset, std::uint64_t limit, int finalByte, bool inputEnded,
                  PullFunction pull, void* context);

// Up to `room` further output bytes, decoded straight into `into` (whose
// bytes past `got` may change, none past `room`); `got` is 0 only once the
// stream is over, when Status says how. A failure of the pull is returned
// (the stream may be read on after it); otherwise 0.
int explode(ExplodeState& state, unsigned char* into, std::size_t room, std::size_t& got);

}  // namespace dbfread::implode

#endif
