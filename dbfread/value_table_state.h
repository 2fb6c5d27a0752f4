// The state behind a value reader's Table and Decoder, shared by the files
// that open, read and decode a table.
#ifndef DBFREAD_VALUE_TABLE_STATE_H
#define DBFREAD_VALUE_TABLE_STATE_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "dbfread/code_page.h"
#include "dbfread/memo_file.h"
#include "dbfread/platform.h"
#include "dbfread/values.h"

namespace dbfread::reader {

inline constexpr std::size_t kReadBlock = 1u << 20;   // bytes of one sequential read
inline constexpr std::size_t kMaxPathBytes = 4096;    // bytes of a file name, NUL included
inline constexpr std::size_t kDefectBytes = 64;       // bytes a defect shows at most
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;  // the byte dBASE writes after the records
inline constexpr int kNoBit = -1;

// How a field's bytes become a value; one decoder each (value_decode.cpp).
enum class FieldKind : std::uint8_t {
  Character,   // C
  Number,      // N, F
  Date,        // D
  Logical,     // L
  Integer,     // I, + (little-endian)
  Integer7,    // I, + in dBASE 7 (big-endian, sign bit flipped)
  Double,      // B in Visual FoxPro (little-endian)
  Double7,     // O (big-endian, sign bit flipped or all bits inverted)
  Currency,    // Y
  DateTime,    // T
  Timestamp7,  // @
  Varchar,     // V
  Varbinary,   // Q
  Memo,        // M, G, P, W, and B outside Visual FoxPro
  Unknown,     // any other type: its bytes as text
};

// The way to a field's common values that its kind, width and the table's
// options fix at open, so that the loops over every value test none of them.
enum class DirectPath : std::uint8_t {
  None,          // outside the record, behind a null bit, or of another kind
  Text,          // C of at least 8 bytes, trailing blanks dropped
  KeptText,      // C of at least 8 bytes, padding kept
  ShortText,     // C of fewer than 8 bytes
  ShortNumber,   // N, F of 8 to 16 bytes
  LongNumber,    // N, F of more than 16 bytes
  DecodeNumber,  // N, F of fewer than 8 bytes, never in the stored normal form
  Date,          // D of 8 bytes
  DecodeDate,    // D of another width
  Logical,       // L of at least 1 byte
};

// What reading a value needs of its field, in 16 bytes.
struct FieldState {
  FieldKind Kind;
  std::uint8_t Inside : 1;         // the field lies wholly inside the record
  std::uint8_t BinaryPointer : 1;  // a 4-byte memo block number (Visual FoxPro)
  std::uint8_t Decimals;
  DirectPath Path;
  std::int16_t LengthBit;  // of _NullFlags, or kNoBit
  std::int16_t NullBit;
  std::uint16_t Width;
  std::uint16_t Offset;  // records are at most 65535 bytes
  std::uint32_t Room;    // bytes of the decoder's area a value may take
};

struct TableState {
  bool IsOpen;
  platform::InputFile File;
  TableDescription Description;
  int FieldCount;
  FieldDescription Fields[kMaxValueFields];
  FieldState Kinds[kMaxValueFields];
  bool HasNullFlags;
  std::uint32_t NullFlagsOffset;
  std::uint16_t NullFlagsWidth;
  const CodePage* Page;  // nullptr: undeclared
  bool SingleBytePage;   // Page is one byte a character: ByteUtf8 decodes it
  // The UTF-8 of every byte of a single-byte page, its bytes in memory order
  // so that one 4-byte copy puts them, and how many they are; NUL and the
  // bytes the page leaves undefined have none.
  std::uint32_t ByteUtf8[256];
  std::uint8_t ByteUtf8Length[256];
  MemoFile Memo;
  bool KeepPadding;
  DefectHandler OnDefect;
  void* DefectContext;

  // Sequential reading. Buffer[kMaxRecordLength] holds the file byte at
  // BufferOffset; a record cut by the end of a block moves in front of it.
  std::uint64_t RecordLimit;   // the records to deliver at most
  std::uint64_t Delivered;     // records delivered so far
  std::uint64_t NextOffset;    // the file offset of the next record
  std::uint64_t BufferOffset;  // the file offset of Buffer[BufferStart]
  std::size_t BufferStart;
  std::size_t BufferEnd;
  bool AtEnd;     // the file has no further bytes
  bool Finished;  // End was returned and the tail checked
  unsigned char Buffer[kMaxRecordLength + kReadBlock];
};

static_assert(sizeof(TableState) <= kTableSize, "the table state outgrew Table::Opaque");
static_assert(alignof(TableState) <= 16, "Table::Opaque is aligned to 16");

inline constexpr std::size_t kValueArea = 3 * (kMaxRecordLength + 4) + 12 * kMaxValueFields + 64;
inline constexpr std::size_t kMemoRawPiece = 64u << 10;  // raw memo bytes read at once
inline constexpr std::size_t kMemoTextArea = 3 * (kMemoRawPiece + 4) + 8;

struct DecoderState {
  DefectHandler OnDefect;
  void* DefectContext;
  DecoderCounts Counts;
  const unsigned char* LastRecord;  // the record whose values the area holds
  std::uint64_t LastNumber;
  std::size_t Used;  // bytes of Area in use
  char Area[kValueArea];
  unsigned char MemoRaw[kMemoRawPiece + 8];
  char MemoText[kMemoTextArea];
};

static_assert(sizeof(DecoderState) <= kDecoderSize, "the decoder state outgrew Decoder::Opaque");

// Numbers of the format: shifts over bytes, named by width, sign and order.
inline std::uint16_t readUint16Le(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readUint32Le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t readUint32Be(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::uint64_t readUint64Le(const unsigned char* p) {
  return static_cast<std::uint64_t>(readUint32Le(p)) |
         (static_cast<std::uint64_t>(readUint32Le(p + 4)) << 32);
}
inline std::uint64_t readUint64Be(const unsigned char* p) {
  return (static_cast<std::uint64_t>(readUint32Be(p)) << 32) | readUint32Be(p + 4);
}

inline TableState& stateOf(Table& table) {
  return *std::launder(reinterpret_cast<TableState*>(table.Opaque));
}
inline const TableState& stateOf(const Table& table) {
  return *std::launder(reinterpret_cast<const TableState*>(table.Opaque));
}
inline DecoderState& stateOf(Decoder& decoder) {
  return *std::launder(reinterpret_cast<DecoderState*>(decoder.Opaque));
}
inline const DecoderState& stateOf(const Decoder& decoder) {
  return *std::launder(reinterpret_cast<const DecoderState*>(decoder.Opaque));
}

inline constexpr std::size_t kBaseHeaderSize = 32;    // bytes of the header before dBASE 7
inline constexpr std::size_t kDBase7HeaderSize = 68;  // bytes of dBASE 7's header

// Sequential reading (value_records.cpp). The buffer starts empty at offset 0.
void startReading(TableState& state);
// Makes the file's bytes from `offset` on, `wanted` of them (at most
// kMaxRecordLength) or as many as the file still has, lie in the buffer;
// bytes before `offset` may go. Returns 0 or the system's error number.
int ensureBuffered(TableState& state, std::uint64_t offset, std::size_t wanted);
// The bytes in the buffer from `offset` on, and where they lie.
std::size_t bufferedFrom(const TableState& state, std::uint64_t offset);
const unsigned char* bufferAt(const TableState& state, std::uint64_t offset);
// Sets the records to read from the header and the file's size, reporting the
// count's defects; a stream reports them at its end. Returns 0 or the system's
// error number.
int checkRecordCount(TableState& state);

// The descriptors (value_fields.cpp): the fields, their layout and null bits,
// from the header's `length` bytes at `header`, reporting their defects.
void readLayout(TableState& state, const unsigned char* header, std::size_t length);
// How a field of `type` in `variant` decodes (value_decode.cpp).
FieldKind fieldKindOf(char type, FormatVariant variant);

// The files beside the table (value_sources.cpp). `tablePath` is nullptr or
// "-" for standard input, which has none beside it.
// A memo file or .cpg that is there and cannot be read is a SystemError that
// names it; one that is not a regular file (a FIFO, a device) is not taken.
Status chooseCodePage(TableState& state, const char* tablePath, const CodePage* chosen,
                      Error& error);
Status openMemo(TableState& state, const char* tablePath, const char* memoPath, Error& error);

// Hands one defect to `handler` (nothing when it is nullptr); at most
// kDefectBytes of `bytes` are shown.
void reportDefect(DefectHandler handler, void* context, DefectKind kind, std::uint64_t record,
                  std::int32_t field, std::uint64_t offset, bool inMemoFile,
                  const unsigned char* bytes, std::size_t count);

// Fills `error` with `code`, the system's number and its message.
Status systemFailure(Error& error, int systemError);
Status formatFailure(Error& error, Status code, const char* message);
// A SystemError of the file `name`, the `what` of the table ("memo file"):
// its message is "what name: the system's text".
Status namedSystemFailure(Error& error, const char* what, const char* name, int systemError);

// Decodes `size` bytes of text at `in` to UTF-8 at `out` (room for
// 3 * (size + 4) bytes) by `page`, or, when it is nullptr, as UTF-8 if valid
// and else as cp437, counting the choice; sets `unmappable` to the bytes that
// became U+FFFD. Returns the bytes written.
std::size_t decodeValueText(const CodePage* page, const unsigned char* in, std::size_t size,
                            char* out, DecoderCounts& counts, std::size_t& unmappable);

}  // namespace dbfread::reader

#endif
