// Memo files: the .dbt of dBASE III and IV and the .fpt of FoxPro, their
// headers, the memo pointers of a record and the reading of a memo's
// contents in pieces that never leave the file or the memo's own blocks.
#ifndef DBFREAD_MEMO_FILE_H
#define DBFREAD_MEMO_FILE_H

#include <cstddef>
#include <cstdint>

#include "dbfread/platform_input.h"
#include "dbfread/values.h"

namespace dbfread {

struct MemoFile {
  platform::InputFile File;
  MemoKind Kind;
  std::uint32_t BlockSize;  // bytes of a block
  std::uint64_t Size;       // bytes of the file
};

// What locating a memo found: no memo (a blank pointer, block 0), a memo, or
// a defect (its kind and the offset of the bytes involved).
enum class MemoLookup : std::uint8_t { Empty, Found, Defect };

struct MemoLocation {
  MemoLookup Lookup;
  MemoHandle Handle;
  DefectKind Defect;  // when Lookup is Defect
  std::uint64_t DefectOffset;
  bool DefectInMemoFile;  // the offset is in the memo file (else in the pointer)
};

// Opens `path` as a memo file of `kind` and reads its header (the block size).
// Returns 0 or the system's error number; a file too short for its header
// opens with the block size of its kind and reads as if empty.
int openMemoFile(MemoFile& memo, const char* path, MemoKind kind);
void closeMemoFile(MemoFile& memo);

// Locates the memo that a record's pointer names: `pointer` are the field's
// `width` bytes, 10 ASCII digits (blanks around them) or, when `binaryPointer`
// (Visual FoxPro), a 4-byte little-endian block number. Reads the block's
// header where the kind has one. Returns 0 or the system's error number.
int locateMemo(const MemoFile& memo, const unsigned char* pointer, std::size_t width,
               bool binaryPointer, MemoLocation& location);

// Reads the next raw bytes of a memo, at most `capacity`, into `into`; `got`
// is 0 at its end. A dBASE III memo ends at its first 0x1A; one that reaches
// the end of the file without it sets `unterminated` on that last call.
// Returns 0 or the system's error number.
int readMemoBytes(const MemoFile& memo, MemoCursor& cursor, unsigned char* into,
                  std::size_t capacity, std::size_t& got, bool& unterminated);

}  // namespace dbfread

#endif
