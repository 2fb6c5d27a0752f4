// Memo pointers: the block a record's pointer names, and the block header
// that gives the memo's extent in the file (layouts in memo_file.cpp).
#include <cstdint>
#include <cstring>

#include "dbfread/memo/memo_file.h"
#include "dbfread/util/ascii.h"
#include "dbfread/util/byte_order.h"

namespace dbfread {

namespace {

constexpr std::size_t kBinaryPointerWidth = 4;  // Visual FoxPro's little-endian block number
constexpr std::size_t kBlockHeaderSize = 8;     // of dBASE IV and FoxPro memo blocks
constexpr std::size_t kSignatureSize = 4;       // FF FF 08 00 opens a dBASE IV memo
constexpr unsigned char kDBase4Signature[kSignatureSize] = {0xFF, 0xFF, 0x08, 0x00};
constexpr std::size_t kLengthOffset = 4;                         // in a block header, 4 bytes
constexpr std::uint32_t kLastFoxProType = 2;                     // 0 picture, 1 text, 2 object
constexpr std::uint64_t kBlockCeiling = std::uint64_t{1} << 40;  // blocks; more lie past every file
constexpr std::size_t kScanPiece = 4096;  // bytes read at a time when finding a 0x1A

enum class PointerForm : std::uint8_t { Blank, Block, Bad };

// Digits, right-justified as the writers store them, or left-justified.
// `badAt` is the first byte that is neither a digit nor padding around them.
PointerForm parseDigitPointer(const unsigned char* pointer, std::size_t width, std::uint64_t& block,
                              std::size_t& badAt) {
  std::size_t begin = 0;
  std::size_t end = width;
  while (begin < end && isPadding(pointer[begin])) {
    ++begin;
  }
  while (end > begin && isPadding(pointer[end - 1])) {
    --end;
  }
  block = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (pointer[i] < '0' || pointer[i] > '9') {
      badAt = i;
      return PointerForm::Bad;
    }
    // Past the ceiling the number only says "beyond the file".
    if (block < kBlockCeiling) {
      block = block * 10 + static_cast<std::uint64_t>(pointer[i] - '0');
    }
  }
  return begin == end ? PointerForm::Blank : PointerForm::Block;
}

// Four blanks are a blank pointer too: other writers append records to a
// Visual FoxPro table as blanks, and no memo file has 538976288 blocks.
PointerForm parseBinaryPointer(const unsigned char* pointer, std::size_t width,
                               std::uint64_t& block, std::size_t& badAt) {
  block = 0;
  if (width != kBinaryPointerWidth) {
    badAt = 0;
    return PointerForm::Bad;
  }
  bool blanks = true;
  for (std::size_t i = 0; i < width; ++i) {
    blanks = blanks && pointer[i] == ' ';
  }
  block = blanks ? 0 : readUint32Le(pointer);
  return blanks ? PointerForm::Blank : PointerForm::Block;
}

void setDefect(MemoLocation& location, DefectKind kind, std::uint64_t offset, bool inMemoFile) {
  location.HasDefect = true;
  location.Defect = kind;
  location.DefectOffset = offset;
  location.DefectInMemoFile = inMemoFile;
}

void setFound(MemoLocation& location, std::uint64_t offset, std::uint64_t length, bool terminated) {
  location.Lookup = MemoLookup::Found;
  location.Handle = MemoHandle{offset, length, terminated};
}

bool hasSignature(const unsigned char* bytes) {
  for (std::size_t i = 0; i < kSignatureSize; ++i) {
    if (bytes[i] != kDBase4Signature[i]) {
      return false;
    }
  }
  return true;
}

// True when the block header at `header` (`got` bytes of it, at `at` in the
// file) opens a memo of the file's kind: dBASE IV's signature, or a FoxPro
// type (picture, text, object) with a length that the file holds.
bool opensMemo(const MemoFile& memo, const unsigned char* header, std::size_t got,
               std::uint64_t at) {
  if (memo.Kind == MemoKind::DBase4) {
    return got >= kSignatureSize && hasSignature(header);
  }
  if (got < kBlockHeaderSize || at + kBlockHeaderSize > memo.Size) {
    return false;
  }
  return readUint32Be(header) <= kLastFoxProType &&
         readUint32Be(header + kLengthOffset) <= memo.Size - at - kBlockHeaderSize;
}

// The length of contents from `start` that no header bounds: up to the next block that opens a memo
// of its own, the first 0x1A when `toTerminator` (text written dBASE III's way into a dBASE IV
// file), or the end of the file. The cost is the bytes up to there.
int measureToNextMemo(const MemoFile& memo, MemoWindow* window, std::uint64_t start,
                      bool toTerminator, std::uint64_t& length) {
  unsigned char piece[kScanPiece];
  std::uint64_t at = start;
  // The first block boundary after the one the contents start in.
  std::uint64_t boundary = (start / memo.BlockSize + 1) * memo.BlockSize;
  while (at < memo.Size) {
    std::size_t got = 0;
    if (int error = readMemoFileAt(memo, piece, sizeof piece, at, got, window)) {
      return error;
    }
    if (got == 0) {
      break;
    }
    std::uint64_t end = at + got;
    if (toTerminator) {
      if (const void* found = std::memchr(piece, kDBase3Terminator, got)) {
        end = at + static_cast<std::size_t>(static_cast<const unsigned char*>(found) - piece);
      }
    }
    for (; boundary < end; boundary += memo.BlockSize) {
      unsigned char header[kBlockHeaderSize];
      const unsigned char* bytes = piece + (boundary - at);
      std::size_t held = static_cast<std::size_t>(at + got - boundary);
      if (held < kBlockHeaderSize) {
        // A header across the end of the piece, read on its own.
        if (int error = readMemoFileAt(memo, header, sizeof header, boundary, held, window)) {
          return error;
        }
        bytes = header;
      }
      if (opensMemo(memo, bytes, held, boundary)) {
        length = boundary - start;
        return 0;
      }
    }
    if (end < at + got) {
      length = end - start;
      return 0;
    }
    at += got;
  }
  length = (at < memo.Size ? at : memo.Size) - start;
  return 0;
}

// measureToNextMemo, once for each block that `measured` still remembers,
// and never past the next block that `named` finds a pointer to.
int measureOnce(const MemoFile& memo, std::uint64_t block, std::uint64_t start, bool toTerminator,
                MemoReads* reads, const NamedBlocks* named, std::uint64_t& length) {
  MeasuredMemo* slot =
      reads == nullptr ? nullptr : &reads->Measured.Slots[block / memo.BlockSize % kMeasuredMemos];
  if (slot != nullptr && slot->Serial == memo.Serial && slot->Block == block) {
    length = slot->Length;
    return 0;
  }
  if (int error = measureToNextMemo(memo, reads == nullptr ? nullptr : &reads->Window, start,
                                    toTerminator, length)) {
    return error;
  }
  if (named != nullptr) {
    // The first block named at or after the contents' start.
    std::uint64_t next = 0;
    bool found = false;
    if (int error = named->After(named->Context, start > block ? start - 1 : block, next, found)) {
      return error;
    }
    if (found && next - start < length) {
      length = next - start;
    }
  }
  if (slot != nullptr) {
    *slot = MeasuredMemo{memo.Serial, block, length};
  }
  return 0;
}

// Reads the header of the block at `offset` and places the contents.
int locateInBlock(const MemoFile& memo, std::uint64_t offset, MemoReads* reads,
                  const NamedBlocks* named, MemoLocation& location) {
  if (memo.Kind == MemoKind::DBase3) {
    // The end is its first 0x1A; until read, all of the rest of the file.
    setFound(location, offset, memo.Size - offset, true);
    return 0;
  }
  unsigned char header[kBlockHeaderSize];
  std::size_t got = 0;
  if (int error = readMemoFileAt(memo, header, sizeof header, offset, got,
                                 reads == nullptr ? nullptr : &reads->Window)) {
    return error;
  }
  bool signed4 = got >= kSignatureSize && hasSignature(header);
  if (memo.Kind == MemoKind::DBase4 && !signed4) {
    std::uint64_t length = 0;
    if (int error = measureOnce(memo, offset, offset, true, reads, named, length)) {
      return error;
    }
    setFound(location, offset, length, false);
    setDefect(location, DefectKind::BadMemoBlock, offset, true);
    return 0;
  }
  if (got < kBlockHeaderSize) {
    location.Lookup = MemoLookup::Defect;
    setDefect(location, DefectKind::BadMemoBlock, offset, true);
    return 0;
  }
  std::uint64_t length = memo.Kind == MemoKind::DBase4 ? readUint32Le(header + kLengthOffset)
                                                       : readUint32Be(header + kLengthOffset);
  if (memo.Kind == MemoKind::DBase4) {
    if (length < kBlockHeaderSize) {
      location.Lookup = MemoLookup::Defect;
      setDefect(location, DefectKind::BadMemoBlock, offset, true);
      return 0;
    }
    length -= kBlockHeaderSize;
  }
  std::uint64_t start = offset + kBlockHeaderSize;
  if (length > memo.Size - start) {
    // The length is wrong: the contents are what the blocks after it prove.
    if (int error = measureOnce(memo, offset, start, false, reads, named, length)) {
      return error;
    }
    setFound(location, start, length, false);
    setDefect(location, DefectKind::MemoBeyondFile, offset, true);
    return 0;
  }
  setFound(location, start, length, false);
  return 0;
}

}  // namespace

bool memoPointerBlock(const unsigned char* pointer, std::size_t width, bool binaryPointer,
                      std::uint64_t& block) {
  std::size_t badAt = 0;
  PointerForm form = binaryPointer ? parseBinaryPointer(pointer, width, block, badAt)
                                   : parseDigitPointer(pointer, width, block, badAt);
  return form == PointerForm::Block && block != 0;
}

int locateMemo(const MemoFile& memo, const unsigned char* pointer, std::size_t width,
               bool binaryPointer, MemoLocation& location, MemoReads* reads,
               const NamedBlocks* named) {
  location = MemoLocation{};
  std::uint64_t block = 0;
  std::size_t badAt = 0;
  PointerForm form = binaryPointer ? parseBinaryPointer(pointer, width, block, badAt)
                                   : parseDigitPointer(pointer, width, block, badAt);
  if (form == PointerForm::Bad) {
    location.Lookup = MemoLookup::Defect;
    setDefect(location, DefectKind::BadMemoPointer, badAt, false);
    return 0;
  }
  if (form == PointerForm::Blank || block == 0) {
    location.Lookup = MemoLookup::Empty;
    return 0;
  }
  if (!memo.File.IsOpen || memo.Kind == MemoKind::None || memo.BlockSize == 0) {
    location.Lookup = MemoLookup::Defect;
    setDefect(location, DefectKind::MemoFileMissing, 0, false);
    return 0;
  }
  // Compared in blocks first, so that the offset cannot overflow.
  std::uint64_t blocksInFile = (memo.Size + memo.BlockSize - 1) / memo.BlockSize;
  std::uint64_t offset = block * memo.BlockSize;  // below 2^60: the block is below 2^44
  if (block >= blocksInFile || offset >= memo.Size) {
    location.Lookup = MemoLookup::Defect;
    setDefect(location, DefectKind::MemoPointerBeyondFile, offset, true);
    return 0;
  }
  if (block < memo.FirstDataBlock) {
    location.Lookup = MemoLookup::Defect;
    setDefect(location, DefectKind::BadMemoPointer, offset, true);
    return 0;
  }
  return locateInBlock(memo, offset, reads, named, location);
}

}  // namespace dbfread
