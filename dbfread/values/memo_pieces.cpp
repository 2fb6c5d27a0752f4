// The value reader's memo contents in pieces, decoded by the table's code
// page.
#include <cstring>

#include "dbfread/values/defects.h"
#include "dbfread/values/state.h"

namespace dbfread {

using namespace reader;

namespace {

// What MemoCursor::State carries between pieces.
constexpr std::size_t kStartedAt = 0;       // 1 once the memo's code page is settled
constexpr std::size_t kPageAt = 1;          // the page of an undeclared memo
constexpr std::size_t kPendingAt = 2;       // DecodeState::Pending, 4 bytes
constexpr std::size_t kPendingCountAt = 6;  // DecodeState::PendingCount
constexpr std::size_t kReportedAt = 7;      // 1 once a missing terminator was reported
constexpr std::size_t kInnerNulsAt = 8;     // 8 bytes: NULs ahead known to lie inside the text
constexpr std::uint8_t kTablePage = 0;
constexpr std::uint8_t kUtf8Page = 1;
constexpr std::uint8_t kCp437Page = 2;
constexpr std::size_t kCarryRoom = 4;  // bytes of a UTF-8 sequence cut by a piece

// The bytes at the end of `size` that begin a UTF-8 sequence they do not
// finish.
std::size_t unfinishedTail(const unsigned char* in, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char c = in[size - back];
    if ((c & 0xC0) == 0x80) {
      continue;
    }
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void report(DecoderState& decoding, const MemoCursor& cursor, DefectKind kind) {
  ++decoding.Counts.Defects;
  reportDefect(decoding.OnDefect, decoding.DefectContext, kind, cursor.Record, cursor.Field,
               cursor.Offset, true, nullptr, 0);
}

// Whether a byte may begin what the page cannot map: one the single-byte
// page leaves undefined, else any byte beyond ASCII.
bool mayBeUnmappable(const TableState& state, const CodePage& page, unsigned char c) {
  if (state.SingleBytePage && &page == state.Page) {
    return c != 0 && state.ByteUtf8Length[c] == 0;
  }
  return c >= 0x80;
}

// An unmappable piece of a memo, shown from the first byte that may be the
// one; `start` is the piece's offset in the memo file.
void reportUnmappable(const TableState& state, const CodePage& page, DecoderState& decoding,
                      const MemoCursor& cursor, std::uint64_t start, std::size_t size) {
  constexpr std::size_t kShownBytes = 16;
  const unsigned char* piece = decoding.MemoRaw;
  std::size_t at = 0;
  while (at < size && !mayBeUnmappable(state, page, piece[at])) {
    ++at;
  }
  if (at == size) {
    at = 0;
  }
  std::size_t shown = size - at < kShownBytes ? size - at : kShownBytes;
  ++decoding.Counts.Defects;
  reportDefect(decoding.OnDefect, decoding.DefectContext, DefectKind::Unmappable, cursor.Record,
               cursor.Field, start + at, true, piece + at, shown);
}

// An undeclared memo is UTF-8 when the whole of it is; the first pass reads
// it once with a cursor of its own.
Status settleUndeclared(const TableState& state, DecoderState& decoding, MemoCursor& cursor,
                        Error& error) {
  MemoCursor pass = cursor;
  unsigned char* area = decoding.MemoRaw + kCarryRoom;
  std::size_t carry = 0;
  bool valid = true;
  bool high = false;
  for (;;) {
    std::size_t got = 0;
    bool unterminated = false;
    int failure = readMemoBytes(state.Memo, pass, area, kMemoRawPiece, got, unterminated,
                                &decoding.Memos.Window);
    if (failure != 0) {
      return memoFailure(error, failure);
    }
    if (got == 0) {
      valid = valid && carry == 0;
      break;
    }
    unsigned char* start = area - carry;
    std::size_t size = carry + got;
    std::size_t tail = unfinishedTail(start, size);
    for (std::size_t at = 0; at < size && !high; ++at) {
      high = start[at] >= 0x80;
    }
    if (!isValidUtf8(start, size - tail)) {
      valid = false;
      break;
    }
    std::memmove(area - tail, start + size - tail, tail);
    carry = tail;
  }
  cursor.State[kPageAt] = valid ? kUtf8Page : kCp437Page;
  if (high) {
    ++(valid ? decoding.Counts.Utf8Values : decoding.Counts.Cp437Values);
  }
  return Status::Ok;
}

std::uint64_t innerNuls(const MemoCursor& cursor) {
  std::uint64_t count = 0;
  for (std::size_t at = 0; at < 8; ++at) {
    count |= std::uint64_t{cursor.State[kInnerNulsAt + at]} << (8 * at);
  }
  return count;
}

void setInnerNuls(MemoCursor& cursor, std::uint64_t count) {
  for (std::size_t at = 0; at < 8; ++at) {
    cursor.State[kInnerNulsAt + at] = static_cast<unsigned char>(count >> (8 * at));
  }
}

std::size_t trailingNuls(const unsigned char* in, std::size_t size) {
  std::size_t count = 0;
  while (count < size && in[size - 1 - count] == 0) {
    ++count;
  }
  return count;
}

// Trailing NULs are padding, as in C fields: a text memo's `got` bytes just
// read lose the NULs at their end when nothing but NULs follows them. NULs
// at a piece's end are read again with the next piece; a piece of NULs alone
// is looked past, and when text follows, the NULs found on the way are
// counted as inner ones. Returns 0 or the system's error number.
int dropTrailingNuls(const TableState& state, DecoderState& decoding, MemoCursor& cursor,
                     std::size_t& got, bool& unterminated) {
  std::uint64_t inner = innerNuls(cursor);
  if (inner > 0) {
    setInnerNuls(cursor, inner > got ? inner - got : 0);
    return 0;
  }
  std::size_t nuls = trailingNuls(decoding.MemoRaw, got);
  if (nuls == 0) {
    return 0;
  }
  if (cursor.Remaining == 0 || nuls < got) {
    got -= nuls;
    if (cursor.Remaining != 0) {
      cursor.Offset -= nuls;
      cursor.Remaining += nuls;
    }
    return 0;
  }
  MemoCursor after = cursor;
  std::uint64_t run = got;
  bool textFollows = false;
  while (cursor.Remaining != 0 && !textFollows) {
    std::size_t more = 0;
    bool cut = false;
    int failure = readMemoBytes(state.Memo, cursor, decoding.MemoRaw, kMemoRawPiece, more, cut,
                                &decoding.Memos.Window);
    if (failure != 0) {
      return failure;
    }
    unterminated = unterminated || cut;
    textFollows = trailingNuls(decoding.MemoRaw, more) < more;
    run += more;
  }
  if (!textFollows) {
    got = 0;
    return 0;
  }
  cursor = after;
  std::memset(decoding.MemoRaw, 0, got);
  setInnerNuls(cursor, run - got);
  return 0;
}

const CodePage& pageOf(const TableState& state, const MemoCursor& cursor) {
  switch (cursor.State[kPageAt]) {
    case kUtf8Page:
      return utf8CodePage();
    case kCp437Page:
      return cp437CodePage();
    default:
      return *state.Page;
  }
}

}  // namespace

MemoCursor beginMemo(const Value& memo, const Record& record, int field) {
  MemoCursor cursor{};
  cursor.Offset = memo.Memo.Offset;
  cursor.Remaining = memo.Memo.Length;
  cursor.Record = record.Number;
  cursor.Field = field;
  return cursor;
}

Status readMemoPiece(const Table& table, Decoder& decoder, MemoCursor& cursor,
                     std::string_view& piece, Error& error) {
  const TableState& state = stateOf(table);
  DecoderState& decoding = stateOf(decoder);
  piece = std::string_view();
  if (!state.Memo.File.IsOpen || cursor.Field < 0 || cursor.Field >= state.FieldCount) {
    return Status::End;
  }
  bool binary = state.Fields[cursor.Field].IsBinary;
  if (cursor.State[kStartedAt] == 0) {
    cursor.State[kStartedAt] = 1;
    cursor.State[kPageAt] = kTablePage;
    if (!binary && state.Page == nullptr) {
      Status status = settleUndeclared(state, decoding, cursor, error);
      if (status != Status::Ok) {
        return status;
      }
    }
  }
  DecodeState pending{};
  std::memcpy(pending.Pending, cursor.State + kPendingAt, sizeof pending.Pending);
  pending.PendingCount = cursor.State[kPendingCountAt];
  for (;;) {
    std::size_t got = 0;
    bool unterminated = false;
    std::uint64_t inner = innerNuls(cursor);
    std::size_t capacity =
        inner > 0 && inner < kMemoRawPiece ? static_cast<std::size_t>(inner) : kMemoRawPiece;
    std::uint64_t start = cursor.Offset;
    int failure = readMemoBytes(state.Memo, cursor, decoding.MemoRaw, capacity, got, unterminated,
                                &decoding.Memos.Window);
    if (failure == 0 && !binary) {
      failure = dropTrailingNuls(state, decoding, cursor, got, unterminated);
    }
    if (failure != 0) {
      return memoFailure(error, failure);
    }
    if (unterminated && cursor.State[kReportedAt] == 0) {
      cursor.State[kReportedAt] = 1;
      report(decoding, cursor, DefectKind::MissingMemoTerminator);
    }
    if (binary) {
      if (got == 0) {
        return Status::End;
      }
      piece = std::string_view(reinterpret_cast<const char*>(decoding.MemoRaw), got);
      return Status::Ok;
    }
    if (got == 0 && pending.PendingCount == 0) {
      return Status::End;
    }
    std::size_t unmappable = 0;
    std::size_t written = decodeText(pageOf(state, cursor), decoding.MemoRaw, got,
                                     decoding.MemoText, pending, got == 0, unmappable);
    std::memcpy(cursor.State + kPendingAt, pending.Pending, sizeof pending.Pending);
    cursor.State[kPendingCountAt] = pending.PendingCount;
    if (unmappable > 0) {
      reportUnmappable(state, pageOf(state, cursor), decoding, cursor, start, got);
    }
    if (written > 0 || got == 0) {
      piece = std::string_view(decoding.MemoText, written);
      return written > 0 ? Status::Ok : Status::End;
    }
  }
}

}  // namespace dbfread
