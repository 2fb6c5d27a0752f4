// Memo files: the .dbt of dBASE III and IV and the .fpt of FoxPro, their
// headers, the memo pointers of a record and the reading of a memo's
// contents in pieces that never leave the file or the memo's own blocks.
#ifndef DBFREAD_MEMO_MEMO_FILE_H
#define DBFREAD_MEMO_MEMO_FILE_H

#include <cstddef>
#include <cstdint>

#include "dbfread/values.h"
#include "platform/files.h"

namespace dbfread {

inline constexpr unsigned char kDBase3Terminator = 0x1A;  // ends a dBASE III memo
// Every dBASE IV block size is a multiple of it.
inline constexpr std::uint32_t kDBase4BlockSizeUnit = 64;

struct MemoFile {
  platform::InputFile File;
  MemoKind Kind;
  std::uint32_t BlockSize;       // bytes of a block
  std::uint64_t Size;            // bytes of the file
  std::uint64_t FirstDataBlock;  // the first block after the 512-byte header
  bool BlockSizeReplaced;        // the header's block size (0; for dBASE IV, not a multiple of 64)
                                 // gave way to BlockSize
  std::uint32_t Serial;          // differs between the files opened in one process; 0 if closed
};

// The extents of memos measured by a scan of the file (the text of a block
// without its header, a length that passes the end), remembered so that
// each is scanned once however many records name it. Zero-initialised it
// remembers none; one reader at a time.
struct MeasuredMemo {
  std::uint32_t Serial;  // the MemoFile's; 0: an empty slot
  std::uint64_t Block;   // the offset of the block the pointer names
  std::uint64_t Length;  // of the contents
};
inline constexpr std::size_t kMeasuredMemos = 8;
struct MeasuredMemos {
  MeasuredMemo Slots[kMeasuredMemos];
};

// A read-ahead window over a memo file: the bytes of one stretch of it, read
// at once, from which the reads that fall inside it are served. A read that
// falls outside refills it from there: with twice the last refill's bytes
// when it follows on from the stretch (memos stored in record order, the
// common case, soon cost one read per window), else with a few blocks (a
// memo out of order costs one small read). Zero-initialised it holds
// nothing; one reader at a time.
inline constexpr std::size_t kMemoWindowSize = std::size_t{1} << 20;
inline constexpr std::size_t kFirstReadAhead = 4096;  // bytes of a refill after a jump
struct MemoWindow {
  std::uint32_t Serial;  // the MemoFile whose bytes it holds; 0: none
  std::uint64_t Start;   // the file offset of Bytes[0]
  std::size_t Held;
  std::size_t Ahead;  // bytes the last refill asked for
  unsigned char Bytes[kMemoWindowSize];
};

// What one reader of memo files keeps from one read to the next: the
// extents it measured and its window. Zero-initialised it keeps nothing.
struct MemoReads {
  MeasuredMemos Measured;
  MemoWindow Window;
};

// The blocks that the table's records name, for a memo whose extent its
// block does not give: its contents end before the first block after its own
// that a pointer names, whatever that block's header holds. After sets
// `found` and, when found, `next` to the offset of the first block named
// beyond `offset`; it returns 0 or the system's error number.
struct NamedBlocks {
  int (*After)(void* context, std::uint64_t offset, std::uint64_t& next, bool& found);
  void* Context;
};

// The block number that a memo pointer's `width` bytes hold, as locateMemo
// reads them; false for a blank or bad pointer and for block 0.
bool memoPointerBlock(const unsigned char* pointer, std::size_t width, bool binaryPointer,
                      std::uint64_t& block);

// What locating a memo found: no memo (a blank pointer, block 0), a memo, or
// a defect (its kind and the offset of the bytes involved).
enum class MemoLookup : std::uint8_t { Empty, Found, Defect };

// A memo can be Found and still carry a defect (HasDefect): its length passes
// the end of the file (MemoBeyondFile), or a dBASE IV block lacks its
// signature (BadMemoBlock: Handle holds the text up to its first 0x1A, as
// dBASE III writes it). Either way the contents end where the next block
// that opens a memo of its own begins, or the next that a record's pointer
// names (see NamedBlocks), so that they never take in another memo; with no
// such block, at the end of the file.
struct MemoLocation {
  MemoLookup Lookup;
  MemoHandle Handle;
  DefectKind Defect;  // when HasDefect
  std::uint64_t DefectOffset;
  bool DefectInMemoFile;  // the offset is in the memo file (else in the pointer)
  bool HasDefect;         // always when Lookup is Defect; with Found, see above
};

// Opens `path` as a memo file of `kind` and reads its header (the
// block size); the open and the reads are interrupted as `hook` says.
// Returns 0 or the system's error number, when `memo` stays closed; a file
// too short for its header opens with the block size of its kind and reads
// as if empty. A file without positioned reads (a pipe) fails with the
// system's error for them.
int openMemoFile(MemoFile& memo, const char* path, MemoKind kind,
                 const platform::InterruptHook& hook = platform::InterruptHook{});

// The same for a file opened already, which `memo` then owns; on failure the
// file is closed.
int bindMemoFile(MemoFile& memo, platform::InputFile& file, MemoKind kind);

// Closes the file; `memo` is then as a zero-initialised MemoFile.
void closeMemoFile(MemoFile& memo);

// Locates the memo that a record's pointer names. `pointer` are the field's
// `width` bytes: ASCII digits with blanks or NULs around them, or, when
// `binaryPointer` (Visual FoxPro), a 4-byte little-endian block number, where
// 4 blanks name none. A blank pointer or block 0 is Empty. Bytes that are not
// such a pointer give BadMemoPointer, with DefectOffset the first bad byte in
// the pointer; a block inside the header gives BadMemoPointer and one at or
// past the end of the file MemoPointerBeyondFile, both with the block's
// offset in the memo file. Reads the block's header where the kind has one;
// its defects are at the block's offset. Returns 0 or the system's error
// number.
// A memo file that is not open (missing), or opened as of kind None, gives
// Empty for a blank pointer and the defect MemoFileMissing for any other.
// `reads` (may be nullptr) remembers the extents that took a scan and
// serves the reads from its window, and `named` (may be nullptr) bounds the
// extents by the blocks that other pointers name.
int locateMemo(const MemoFile& memo, const unsigned char* pointer, std::size_t width,
               bool binaryPointer, MemoLocation& location, MemoReads* reads = nullptr,
               const NamedBlocks* named = nullptr);

// Reads the next raw bytes of a memo, at most `capacity`, into `into`; `got`
// is 0 at its end. A dBASE III memo ends at its first 0x1A; one that reaches
// the end of the file without it sets `unterminated` on the one call that
// reaches that end. The cursor's Offset and Remaining advance by `got`, and
// Remaining is 0 once the memo has ended. Returns 0 or the system's error
// number, when the cursor is left as it was. `window` (may be nullptr)
// serves the reads.
int readMemoBytes(const MemoFile& memo, MemoCursor& cursor, unsigned char* into,
                  std::size_t capacity, std::size_t& got, bool& unterminated,
                  MemoWindow* window = nullptr);

// Up to `count` bytes of the file from `position`, never past the size it had
// when opened: fewer only at that end (or where the file has since shrunk).
// Served from `window` when one is given. Returns 0 or the system's error
// number.
int readMemoFileAt(const MemoFile& memo, unsigned char* into, std::size_t count,
                   std::uint64_t position, std::size_t& got, MemoWindow* window = nullptr);

}  // namespace dbfread

#endif
