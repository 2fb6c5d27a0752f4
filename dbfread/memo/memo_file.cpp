// Memo files: opening one, its header's block size, and the positioned reads
// of a memo's contents in pieces.
//
// Every kind begins with a 512-byte header; block N starts at N times the
// block size, so the blocks that lie inside the header hold no memo.
//
// dBASE III .dbt (numbers little-endian):
//   OFFSET SIZE MEANING
//   0      4    next free block (not used here)
//   4      508  unused; the block size is always 512
//   A memo is text from the start of its block to its first 0x1A, over as
//   many blocks as it needs.
//
// dBASE IV .dbt (numbers little-endian):
//   OFFSET SIZE MEANING
//   0      4    next free block (not used here)
//   4      4    reserved
//   8      8    the table's name
//   16     4    reserved
//   20     2    block size
//   22     490  reserved
//   A memo's first block starts with FF FF 08 00 and a 4-byte length that
//   counts those 8 bytes too; the contents follow.
//
// FoxPro .fpt (numbers big-endian):
//   OFFSET SIZE MEANING
//   0      4    next free block
//   4      2    reserved
//   6      2    block size
//   8      504  reserved
//   A memo's first block starts with a 4-byte type (0 picture, 1 text,
//   2 object) and a 4-byte length of the contents that follow.
#include "dbfread/memo/memo_file.h"
#include "dbfread/util/byte_order.h"

#include <atomic>
#include <cstring>

namespace dbfread {

namespace {

constexpr std::size_t kMemoHeaderSize = 512;            // bytes of every kind's header
constexpr std::uint32_t kDBase3BlockSize = 512;         // dBASE III's only block size
constexpr std::uint32_t kDBase4DefaultBlockSize = 512;  // dBASE IV's, and for a header without one
constexpr std::uint32_t kFoxProDefaultBlockSize = 64;   // Visual FoxPro's, for a short header
constexpr std::size_t kDBase4BlockSizeOffset = 20;      // 2 bytes, little-endian
constexpr std::size_t kFoxProNextFreeOffset = 0;        // 4 bytes, big-endian
constexpr std::size_t kFoxProBlockSizeOffset = 6;       // 2 bytes, big-endian
constexpr std::size_t kDBase3ReadAhead = 4096;          // bytes of a dBASE III memo read at once
constexpr std::size_t kLargestRead = std::size_t{1} << 30;  // bytes of one system read at most

// The serial numbers of the memo files opened, which tell a decoder's
// measured memos of one file from another's.
std::atomic<std::uint32_t> openedFiles{0};

std::uint32_t defaultBlockSize(MemoKind kind) {
  return kind == MemoKind::FoxPro ? kFoxProDefaultBlockSize : kDBase4DefaultBlockSize;
}

// FoxPro writes 0 for a block of one byte (SET BLOCKSIZE TO 0), and so do
// files of other programs that store no block size at all. The header's next
// free block tells which size the writer used: the file ends inside that
// block. Failing that, one byte, which reads every pointer as it is.
std::uint32_t foxProZeroBlockSize(const unsigned char* header, std::uint64_t size) {
  // Bytes: one, then Visual FoxPro's and FoxPro 2's defaults.
  constexpr std::uint32_t kCandidates[] = {1, 64, 512};
  std::uint32_t nextFree = readUint32Be(header + kFoxProNextFreeOffset);
  for (std::uint32_t candidate : kCandidates) {
    if (nextFree != 0 && (size + candidate - 1) / candidate == nextFree) {
      return candidate;
    }
  }
  return 1;
}

// The block size the header states, or the one that stands in for it.
void decodeBlockSize(MemoFile& memo, const unsigned char* header, std::size_t got) {
  memo.BlockSize = defaultBlockSize(memo.Kind);
  memo.BlockSizeReplaced = false;
  if (memo.Kind == MemoKind::DBase3 || memo.Kind == MemoKind::None) {
    memo.BlockSize = kDBase3BlockSize;
    return;
  }
  if (got < kMemoHeaderSize) {
    return;
  }
  if (memo.Kind == MemoKind::DBase4) {
    std::uint32_t stated = readUint16Le(header + kDBase4BlockSizeOffset);
    // dBASE III writers leave these bytes 0 (and some other junk) in files
    // paired with dBASE IV tables; their blocks are 512 bytes.
    if (stated != 0 && stated % kDBase4BlockSizeUnit == 0) {
      memo.BlockSize = stated;
    } else {
      memo.BlockSizeReplaced = true;
    }
    return;
  }
  std::uint32_t stated = readUint16Be(header + kFoxProBlockSizeOffset);
  if (stated != 0) {
    memo.BlockSize = stated;
  } else {
    memo.BlockSize = foxProZeroBlockSize(header, memo.Size);
    memo.BlockSizeReplaced = true;
  }
}

// Reads up to `count` bytes from `position` on, again after short reads,
// until the count or the end of the file.
int readFully(const platform::InputFile& file, unsigned char* into, std::size_t count,
              std::uint64_t position, std::size_t& got) {
  got = 0;
  while (got < count) {
    std::size_t piece = 0;
    std::size_t want = count - got < kLargestRead ? count - got : kLargestRead;
    if (int error = platform::readInputAt(file, into + got, want, position + got, piece)) {
      got = 0;
      return error;
    }
    if (piece == 0) {
      break;
    }
    got += piece;
  }
  return 0;
}

}  // namespace

int openMemoFile(MemoFile& memo, const char* path, MemoKind kind,
                 const platform::InterruptHook& hook) {
  memo = MemoFile{};
  platform::InputFile file{};
  if (int error = platform::openInput(path, file, hook)) {
    return error;
  }
  return bindMemoFile(memo, file, kind);
}

int bindMemoFile(MemoFile& memo, platform::InputFile& file, MemoKind kind) {
  memo = MemoFile{};
  std::uint64_t size = 0;
  unsigned char header[kMemoHeaderSize];
  std::size_t got = 0;
  int error = platform::inputSize(file, size);
  // Read whatever the size says: a pipe, whose size means nothing, fails here.
  if (error == 0) {
    error = readFully(file, header, sizeof header, 0, got);
  }
  if (error != 0) {
    platform::closeInput(file);
    return error;
  }
  memo.File = file;
  memo.Kind = kind;
  memo.Size = size;
  decodeBlockSize(memo, header, got);
  memo.FirstDataBlock = (kMemoHeaderSize + memo.BlockSize - 1) / memo.BlockSize;
  do {
    memo.Serial = ++openedFiles;
  } while (memo.Serial == 0);
  return 0;
}

void closeMemoFile(MemoFile& memo) {
  platform::closeInput(memo.File);
  memo = MemoFile{};
}

namespace {

// A view of up to `want` bytes of the file from `position` (below its size)
// in the window, refilled from there with `least` bytes at least when it
// does not hold that byte; `got` is 0 only where the file ended before its
// size.
int viewThroughWindow(const MemoFile& memo, MemoWindow& window, std::uint64_t position,
                      std::size_t want, std::size_t least, const unsigned char*& bytes,
                      std::size_t& got) {
  got = 0;
  bool same = window.Serial == memo.Serial;
  if (!same || position < window.Start || position - window.Start >= window.Held) {
    // Reads that follow on from the stretch held double the next refill.
    bool follows =
        same && position >= window.Start && position - window.Start - window.Held <= window.Ahead;
    std::size_t ahead = kFirstReadAhead;
    if (follows) {
      ahead = window.Ahead < kMemoWindowSize / 2 ? 2 * window.Ahead : kMemoWindowSize;
    }
    std::size_t size = least > ahead ? (least < kMemoWindowSize ? least : kMemoWindowSize) : ahead;
    if (size > memo.Size - position) {
      size = static_cast<std::size_t>(memo.Size - position);
    }
    window.Serial = 0;
    std::size_t held = 0;
    if (int error = readFully(memo.File, window.Bytes, size, position, held)) {
      return error;
    }
    window.Serial = memo.Serial;
    window.Start = position;
    window.Held = held;
    window.Ahead = ahead;
  }
  std::size_t offset = static_cast<std::size_t>(position - window.Start);
  bytes = window.Bytes + offset;
  got = window.Held - offset < want ? window.Held - offset : want;
  return 0;
}

}  // namespace

int readMemoFileAt(const MemoFile& memo, unsigned char* into, std::size_t count,
                   std::uint64_t position, std::size_t& got, MemoWindow* window) {
  got = 0;
  if (position >= memo.Size) {
    return 0;
  }
  if (count > memo.Size - position) {
    count = static_cast<std::size_t>(memo.Size - position);
  }
  if (window == nullptr) {
    return readFully(memo.File, into, count, position, got);
  }
  while (got < count) {
    const unsigned char* bytes = nullptr;
    std::size_t piece = 0;
    if (int error = viewThroughWindow(memo, *window, position + got, count - got, count - got,
                                      bytes, piece)) {
      got = 0;
      return error;
    }
    if (piece == 0) {
      break;
    }
    std::memcpy(into + got, bytes, piece);
    got += piece;
  }
  return 0;
}

int readMemoBytes(const MemoFile& memo, MemoCursor& cursor, unsigned char* into,
                  std::size_t capacity, std::size_t& got, bool& unterminated, MemoWindow* window) {
  got = 0;
  unterminated = false;
  if (cursor.Remaining == 0 || capacity == 0) {
    return 0;
  }
  std::size_t want =
      cursor.Remaining < capacity ? static_cast<std::size_t>(cursor.Remaining) : capacity;
  bool terminated = memo.Kind == MemoKind::DBase3;
  std::size_t read = 0;
  if (window != nullptr && cursor.Offset < memo.Size) {
    // The window's bytes are searched for the 0x1A where they lie, and only
    // the memo's own are copied. A piece is as long as without the window,
    // whatever stretch the window holds, so that what a reading reports of
    // a piece (its first unmappable byte) does not hang on the readings
    // before it: a view that ends where the window does is followed by the
    // next. A dBASE III memo's length is known only at its 0x1A: its pieces
    // are a few blocks, and a memo out of order refills the window with as
    // few.
    if (terminated && want > kDBase3ReadAhead) {
      want = kDBase3ReadAhead;
    }
    std::size_t copied = 0;
    while (copied < want && cursor.Offset + copied < memo.Size) {
      const unsigned char* bytes = nullptr;
      std::size_t viewed = 0;
      std::uint64_t position = cursor.Offset + copied;
      if (int error = viewThroughWindow(memo, *window, position, want - copied, want - copied,
                                        bytes, viewed)) {
        return error;
      }
      if (viewed == 0) {
        break;  // the file ends
      }
      const void* end = terminated ? std::memchr(bytes, kDBase3Terminator, viewed) : nullptr;
      if (end != nullptr) {
        viewed = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes);
      }
      std::memcpy(into + copied, bytes, viewed);
      copied += viewed;
      if (end != nullptr) {
        got = copied;
        cursor.Offset += copied;
        cursor.Remaining = 0;
        return 0;
      }
    }
    read = copied;
  } else {
    // A dBASE III memo's length is known only at its 0x1A, and most are
    // short: reading a few blocks at a time keeps a short memo from costing
    // a read of the whole piece.
    if (terminated && want > kDBase3ReadAhead) {
      want = kDBase3ReadAhead;
    }
    if (int error = readMemoFileAt(memo, into, want, cursor.Offset, read)) {
      return error;
    }
    if (terminated) {
      if (const void* end = std::memchr(into, kDBase3Terminator, read)) {
        std::size_t i = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - into);
        got = i;
        cursor.Offset += i;
        cursor.Remaining = 0;
        return 0;
      }
    }
  }
  got = read;
  cursor.Offset += read;
  // Fewer bytes than asked for: the file ends inside the memo.
  bool atEnd = read < want || cursor.Offset >= memo.Size;
  cursor.Remaining = atEnd ? 0 : cursor.Remaining - read;
  unterminated = terminated && atEnd;
  return 0;
}

}  // namespace dbfread
