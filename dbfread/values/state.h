// The state behind a value reader's Table and Decoder, shared by the files
// that open, read and decode a table.
#ifndef DBFREAD_VALUES_STATE_H
#define DBFREAD_VALUES_STATE_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "dbfread/code_pages/code_page.h"
#include "dbfread/memo/memo_file.h"
#include "dbfread/util/byte_order.h"
#include "dbfread/values.h"
#include "dbfread/values/compressed_source.h"
#include "platform/files.h"

namespace dbfread::reader {

inline constexpr std::size_t kReadBlock = 1u << 20;   // bytes of one sequential read
inline constexpr std::size_t kMaxPathBytes = 4096;    // bytes of a file name, NUL included
inline constexpr std::size_t kDefectBytes = 64;       // bytes a defect shows at most
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;  // the byte dBASE writes after the records
inline constexpr int kNoBit = -1;
// The buffer's room in front of its reads, where a cut record moves: a
// record, or the longest header and the bytes that tell a compressed table.
inline constexpr std::size_t kReadFront = kMaxRecordLength + kCompressedOpeningBytes;

// How a field's bytes become a value; one decoder each (decoders.cpp).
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
  NarrowNumber,  // N, F of 1 to 7 bytes
  Date,          // D of 8 bytes
  DecodeDate,    // D of another width
  Logical,       // L of at least 1 byte
};

// What reading a value needs of its field, in 16 bytes.
struct FieldLayout {
  FieldKind Kind;
  std::uint8_t Inside : 1;         // the field lies wholly inside the record
  std::uint8_t BinaryPointer : 1;  // a 4-byte memo block number (Visual FoxPro)
  std::uint8_t Untranslated : 1;   // C or V flagged kFieldBinary: no NUL ends the text
  std::uint8_t AsBytes : 1;        // ... and given as Bytes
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
  ReadSource Source;  // the caller's reads, when Read is set, in place of File
  TableDescription Description;
  int FieldCount;
  FieldDescription Fields[kMaxValueFields];
  FieldLayout Layouts[kMaxValueFields];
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
  bool BinaryFieldsAsBytes;
  bool EveryWholeRecord;  // RecordsFrom::File
  DefectHandler OnDefect;
  void* DefectContext;
  platform::InterruptHook Interrupt;  // the caller's OpenOptions::Interrupted

  // Sequential reading. Buffer[kReadFront] holds the file byte at
  // BufferOffset; a record cut by the end of a block moves in front of it.
  std::uint64_t RecordLimit;   // the records to deliver at most
  std::uint64_t Delivered;     // records delivered so far
  std::uint64_t NextOffset;    // the file offset of the next record
  std::uint64_t BufferOffset;  // the file offset of Buffer[BufferStart]
  std::size_t BufferStart;
  std::size_t BufferEnd;
  bool AtEnd;       // the file has no further bytes
  bool Finished;    // End was returned and the tail checked
  bool Positioned;  // a file read by positioned reads since a seekRecord
  // While the table opens, reads end here: what follows the header, read with
  // it, must fit the decoder's input if the table is compressed.
  std::uint64_t ReadUpTo;
  std::uint64_t SourceOffset;  // the next byte a positioned source's sequential reads read
  CompressedSource Compressed;
  unsigned char Buffer[kReadFront + kReadBlock];
};

static_assert(sizeof(TableState) <= kTableSize, "the table state outgrew Table::Opaque");
static_assert(alignof(TableState) <= 16, "Table::Opaque is aligned to 16");

inline constexpr std::size_t kValueArea = 3 * (kMaxRecordLength + 4) + 12 * kMaxValueFields + 64;
inline constexpr std::size_t kMemoRawPiece = 64u << 10;  // raw memo bytes read at once
inline constexpr std::size_t kMemoTextArea = 3 * (kMemoRawPiece + 4) + 8;

// The memo blocks that the records' pointers name, looked up for a memo
// whose extent its block does not give (named_blocks.cpp): the lowest of
// them beyond From, ascending and distinct, all of them when Complete.
inline constexpr std::size_t kIndexedBlocks = 8192;
inline constexpr std::size_t kPointerScanBytes = kMaxRecordLength + 1;  // a record at least
struct NamedBlockIndex {
  std::uint32_t Serial;  // the memo file's; 0: none looked up yet
  std::uint64_t From;
  bool Complete;
  std::size_t Count;
  std::uint64_t Offsets[2 * kIndexedBlocks];  // room to gather before sorting
  unsigned char Records[kPointerScanBytes];
};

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
  MemoReads Memos;  // memo extents that took a scan, and the read-ahead window
  NamedBlockIndex Named;
};

static_assert(sizeof(DecoderState) <= kDecoderSize, "the decoder state outgrew Decoder::Opaque");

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

inline constexpr std::size_t kBaseHeaderSize = 32;       // bytes of the header before dBASE 7
inline constexpr std::size_t kDBase7HeaderSize = 68;     // bytes of dBASE 7's header
inline constexpr std::size_t kDBase2FieldsAt = 8;        // dBASE II's first descriptor
inline constexpr std::size_t kDBase2HeaderLength = 521;  // 8, 32 descriptors of 16, the 0x0D
inline constexpr std::size_t kLanguageDriverAt = 29;     // header byte of the language driver
inline constexpr std::size_t kDriverNameAt = 32;  // dBASE 7's driver name, after the base header

}  // namespace dbfread::reader

#endif
