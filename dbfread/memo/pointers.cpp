// Memo pointers: the block a record's pointer names, and the block header
// that gives the memo's extent in the file (layouts in memo_file.cpp).
#include <cstdint>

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
constexpr std::uint64_t kBlockCeiling = std::uint64_t{1} << 40;  // blocks; more lie past every file
constexpr std::size_t kScanPiece = 4096;  // bytes read at a time when finding a 0x1A
// The pieces start at a block and hold whole 64-byte units, as every dBASE IV
// block does: a block's signature never lies across two of them.
static_assert(kScanPiece % kDBase4BlockSizeUnit == 0);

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

// The length of text written dBASE III's way into a dBASE IV file: up to its
// first 0x1A, the next block that opens a memo of its own, or the end.
int measureUnsignedBlock(const MemoFile& memo, std::uint64_t start, std::uint64_t& length) {
  unsigned char piece[kScanPiece];
  std::uint64_t at = start;
  while (at < memo.Size) {
    std::size_t got = 0;
    if (int error = readMemoFileAt(memo, piece, sizeof piece, at, got)) {
      return error;
    }
    if (got == 0) {
      break;
    }
    for (std::size_t i = 0; i < got; ++i) {
      std::uint64_t here = at + i;
      bool opensMemo = here != start && here % memo.BlockSize == 0 && i + kSignatureSize <= got &&
                       hasSignature(piece + i);
      if (piece[i] == kDBase3Terminator || opensMemo) {
        length = here - start;
        return 0;
      }
    }
    at += got;
  }
  length = (at < memo.Size ? at : memo.Size) - start;
  return 0;
}

// Reads the header of the block at `offset` and places the contents.
int locateInBlock(const MemoFile& memo, std::uint64_t offset, MemoLocation& location) {
  if (memo.Kind == MemoKind::DBase3) {
    // The end is its first 0x1A; until read, all of the rest of the file.
    setFound(location, offset, memo.Size - offset, true);
    return 0;
  }
  unsigned char header[kBlockHeaderSize];
  std::size_t got = 0;
  if (int error = readMemoFileAt(memo, header, sizeof header, offset, got)) {
    return error;
  }
  bool signed4 = got >= kSignatureSize && hasSignature(header);
  if (memo.Kind == MemoKind::DBase4 && !signed4) {
    std::uint64_t length = 0;
    if (int error = measureUnsignedBlock(memo, offset, length)) {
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
  std::uint64_t available = memo.Size - start;
  if (length > available) {
    setFound(location, start, available, false);
    setDefect(location, DefectKind::MemoBeyondFile, offset, true);
    return 0;
  }
  setFound(location, start, length, false);
  return 0;
}

}  // namespace

int locateMemo(const MemoFile& memo, const unsigned char* pointer, std::size_t width,
               bool binaryPointer, MemoLocation& location) {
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
  return locateInBlock(memo, offset, location);
}

}  // namespace dbfread
