// Memo files of each kind, built here block by block, and the real ones of
// the shared folder: block sizes, memo pointers, block headers and every
// defect they can hold, and memos read in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbfread/memo/memo_file.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Checks how memo files are opened and how pointers into them are resolved and read. A test builds
// the file's bytes with MemoBuilder, writes them to a temporary folder, opens them through
// OpenMemo and passes pointers to readMemo, which locates the memo, reads it to its end twice and
// hands back location and contents for comparison. MemoBuilder returns block numbers as it
// appends, and these become the pointers, so a memo has to be added before its pointer can be
// made. The last test instead takes its pointers from tables on disk, parsed here without the
// library's help.
constexpr std::size_t kHeaderSize = 512;  // of every memo file

// Low byte first, the order of a dBASE IV block's length and of a binary memo pointer: 512 gives
// 00 02 00 00.
std::string uint32Le(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

// High byte first, the order of FoxPro's block type, length and next free block: 512 gives 00 00
// 02 00.
std::string uint32Be(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * (3 - i)));
  }
  return bytes;
}

// A memo file written as its kind's writers do: the header, then each memo
// from a block of its own. `stored` is the block size the header states,
// `layout` the one the blocks are laid out in (they differ for a header that
// states none or nonsense).
class MemoBuilder {
 public:
  // The stored size goes in as 16 bits, low byte first at 20 for dBASE IV and high byte first at 6
  // for FoxPro; for dBASE III `stored` is ignored. Padding the header puts the first memo on a
  // block boundary: block 8 for a layout of 64, block 1 for 1024, and block 16 for 33, where the
  // header grows to 528 bytes.
  MemoBuilder(MemoKind kind, std::uint32_t stored, std::uint32_t layout)
      : kind_(kind), layout_(layout), bytes_(kHeaderSize, '\0') {
    if (kind == MemoKind::DBase4) {
      bytes_[20] = static_cast<char>(stored);
      bytes_[21] = static_cast<char>(stored >> 8);
    } else if (kind == MemoKind::FoxPro) {
      bytes_[6] = static_cast<char>(stored >> 8);
      bytes_[7] = static_cast<char>(stored);
    }
    pad();
  }

  // Appends a memo with its kind's block header or terminator; returns its block.
  std::uint64_t add(const std::string& contents, std::uint32_t foxType = 1) {
    switch (kind_) {
      case MemoKind::DBase3:
        return addRaw(contents + "\x1A\x1A");
      case MemoKind::DBase4:
        // The explicit length of 4 keeps the signature's NUL, at which a plain literal would end.
        // The length that follows counts the 8 header bytes too, so 12 bytes of text are stored as
        // 20.
        return addRaw(std::string("\xFF\xFF\x08\x00", 4) +
                      uint32Le(static_cast<std::uint32_t>(contents.size() + 8)) + contents);
      default:
        // Unlike dBASE IV's, this length leaves the 8 header bytes out: 12 bytes of text are
        // stored as 12.
        return addRaw(uint32Be(foxType) + uint32Be(static_cast<std::uint32_t>(contents.size())) +
                      contents);
    }
  }

  // Appends bytes as they are from the next block on; returns that block.
  std::uint64_t addRaw(const std::string& raw) {
    // The division is exact, because the constructor and every append leave the size a multiple of
    // the layout. Appending empty bytes takes up no block, so the next memo would get the same
    // number.
    std::uint64_t block = bytes_.size() / layout_;
    bytes_ += raw;
    pad();
    return block;
  }

  // The bytes, with FoxPro's next free block in the header.
  std::string bytes() const {
    // Works on a copy, so the builder can go on appending. When the stored block size is 0, the
    // next free block is what the header still tells about the layout: a file of 1536 bytes in
    // blocks of 64 states 24.
    std::string all = bytes_;
    if (kind_ == MemoKind::FoxPro) {
      all.replace(0, 4, uint32Be(static_cast<std::uint32_t>(all.size() / layout_)));
    }
    return all;
  }

 private:
  // The outer remainder keeps an aligned size from gaining a whole block: with a layout of 64, 524
  // bytes get 52 more, and 576 get none.
  void pad() { bytes_.append((layout_ - bytes_.size() % layout_) % layout_, '\0'); }

  MemoKind kind_;
  std::uint32_t layout_;
  std::string bytes_;
};

std::string writeFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir.path() + "/" + name;
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // caller opens the path. An existing file of that name is replaced, which lets the loops below
  // reuse one name.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Right-justified in ten characters, the text form of a pointer: block 8 gives nine blanks and an
// 8. Ten is a minimum, so a longer number widens the pointer instead of losing digits.
std::string digitPointer(std::uint64_t block) {
  char text[32];
  std::snprintf(text, sizeof text, "%10llu", static_cast<unsigned long long>(block));
  return text;
}

// An open memo file, closed at the end of the test.
struct OpenMemo {
  MemoFile memo{};
  int error = 0;
  // Keeps the result instead of asserting it: a fatal assertion ends only the function it stands
  // in, so the test body has to check `error` before it uses the memo.
  OpenMemo(const std::string& path, MemoKind kind) {
    error = openMemoFile(memo, path.c_str(), kind);
  }
  // Runs as well when a failed ASSERT leaves the test early, and at the end of each loop round,
  // before the next file is written under the same name.
  ~OpenMemo() { closeMemoFile(memo); }
};

struct MemoRead {
  MemoLocation location;
  std::string contents;  // every piece, one after another
  int pieces = 0;        // calls that gave bytes
  int unterminated = 0;  // calls that said so
  bool fitsPieces = true;
};

// Reads the memo a pointer names, in pieces of `capacity`, as positioned
// reads give it and again through a read-ahead window, which must give the
// same bytes.
MemoRead readMemo(const MemoFile& memo, const std::string& pointer, bool binary,
                  std::size_t capacity = 65536) {
  // Static, so it outlives the call and is shared by all tests.
  static MemoReads reads;
  MemoRead results[2];
  for (int windowed = 0; windowed < 2; ++windowed) {
    MemoRead& read = results[windowed];
    // The window still holds what an earlier call read, perhaps from another file under the same
    // name; its serial goes back to 0 before each pass so that those bytes are not taken for this
    // file's.
    reads.Window.Serial = 0;
    // The return value reports a failed read, not a bad pointer: a defect comes back in `location`
    // with a return of 0, which is why 0 is expected even in the defect tests.
    EXPECT_EQ(locateMemo(memo, reinterpret_cast<const unsigned char*>(pointer.data()),
                         pointer.size(), binary, read.location, windowed ? &reads : nullptr),
              0);
    // Without a memo the contents stay empty and the counts 0, which is what the defect cases
    // expect.
    if (read.location.Lookup != MemoLookup::Found) {
      continue;
    }
    MemoCursor cursor{};
    cursor.Offset = read.location.Handle.Offset;
    cursor.Remaining = read.location.Handle.Length;
    std::vector<unsigned char> piece(capacity);
    for (;;) {
      std::size_t got = 0;
      bool unterminated = false;
      EXPECT_EQ(readMemoBytes(memo, cursor, piece.data(), capacity, got, unterminated,
                              windowed ? &reads.Window : nullptr),
                0);
      // Counted before the check for the end, since the call that reports a missing terminator may
      // be the one that gives no bytes.
      read.unterminated += unterminated ? 1 : 0;
      if (got == 0) {
        break;
      }
      read.fitsPieces = read.fitsPieces && got <= capacity;
      read.contents.append(reinterpret_cast<const char*>(piece.data()), got);
      ++read.pieces;
    }
  }
  // The plain reading is what the caller gets, its piece counts included; the reading through the
  // window shows up only in these comparisons, which cover contents, missing terminators and
  // length.
  EXPECT_EQ(results[1].contents, results[0].contents) << "through the window";
  EXPECT_EQ(results[1].unterminated, results[0].unterminated) << "through the window";
  EXPECT_EQ(results[1].location.Handle.Length, results[0].location.Handle.Length);
  return results[0];
}

// Writes four memos per layout and reads each back by its block. The third runs over several
// blocks when they are small, so the fourth shows whether block numbers still agree: in 64-byte
// FoxPro blocks the memos start at 8, 9, 10 and 22, as 8 + 703 bytes take twelve blocks. An odd
// size is replaced in dBASE IV (513 becomes 512) but kept in FoxPro (33).
TEST(MemoFileTest, EachKindAndBlockSizeReadsItsMemos) {
  struct Case {
    const char* name;
    MemoKind kind;
    std::uint32_t stored;
    std::uint32_t layout;
    // Whether the reader has to put a size of its own in place of the stored one.
    bool replaced;
    bool binary;
  };
  const Case cases[] = {
      {"dBASE III, 512", MemoKind::DBase3, 0, 512, false, false},
      {"dBASE IV, 512", MemoKind::DBase4, 512, 512, false, false},
      {"dBASE IV, 1024", MemoKind::DBase4, 1024, 1024, false, false},
      {"dBASE IV, 64", MemoKind::DBase4, 64, 64, false, false},
      {"dBASE IV, 0 reads as 512", MemoKind::DBase4, 0, 512, true, false},
      {"dBASE IV, 1 reads as 512", MemoKind::DBase4, 1, 512, true, false},
      {"dBASE IV, odd 513 reads as 512", MemoKind::DBase4, 513, 512, true, false},
      {"FoxPro, 512", MemoKind::FoxPro, 512, 512, false, false},
      {"FoxPro, 64, binary pointers", MemoKind::FoxPro, 64, 64, false, true},
      {"FoxPro, 1, binary pointers", MemoKind::FoxPro, 1, 1, false, true},
      {"FoxPro, odd 33", MemoKind::FoxPro, 33, 33, false, false},
      {"FoxPro, 0 laid out in 64 (next free block)", MemoKind::FoxPro, 0, 64, true, true},
      {"FoxPro, 0 laid out in 1 (next free block)", MemoKind::FoxPro, 0, 1, true, true},
  };
  const std::string texts[] = {"First memo\r\n", "", std::string(700, 'x') + "end",
                               "after a long one"};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoBuilder builder(c.kind, c.stored, c.layout);
    std::vector<std::uint64_t> blocks;
    for (const std::string& text : texts) {
      // dBASE III has no empty memo but a blank pointer.
      blocks.push_back(c.kind == MemoKind::DBase3 && text.empty() ? 0 : builder.add(text));
    }
    OpenMemo open(writeFile(dir, "memo", builder.bytes()), c.kind);
    ASSERT_EQ(open.error, 0);
    // The layout, not the stored size, is what the reader must arrive at; with the wrong one, the
    // block numbers below would lead to other offsets.
    EXPECT_EQ(open.memo.BlockSize, c.layout);
    EXPECT_EQ(open.memo.BlockSizeReplaced, c.replaced);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(i);
      std::string pointer =
          c.binary ? uint32Le(static_cast<std::uint32_t>(blocks[i])) : digitPointer(blocks[i]);
      MemoRead read = readMemo(open.memo, pointer, c.binary);
      EXPECT_FALSE(read.location.HasDefect);
      // Block 0 holds the header, so a pointer to it stands for no memo.
      if (blocks[i] == 0) {
        EXPECT_EQ(read.location.Lookup, MemoLookup::Empty);
        continue;
      }
      // An empty text behind a block header is still Found, with a length of 0; Empty is kept for
      // pointers that name no block.
      EXPECT_EQ(read.location.Lookup, MemoLookup::Found);
      // dBASE III stores no length, so its memos are the ones whose end is marked by a terminator.
      EXPECT_EQ(read.location.Handle.Terminated, c.kind == MemoKind::DBase3);
      EXPECT_EQ(read.contents, texts[i]);
      EXPECT_EQ(read.unterminated, 0);
    }
  }
}

// One memo, "one", is reached through many spellings of its pointer. Blanks or NULs around the
// digits are accepted and a pointer of nothing else is Empty, but a blank between digits is a
// defect. A binary pointer must be four bytes wide, and four blanks count as empty, not as block
// 0x20202020.
TEST(MemoFileTest, PointerForms) {
  MemoBuilder builder(MemoKind::FoxPro, 64, 64);
  std::uint64_t first = builder.add("one");
  // The header fills blocks 0 to 7 (512 / 64), and the cases below spell out this 8 by hand.
  ASSERT_EQ(first, 8u);
  TempDir dir;
  OpenMemo open(writeFile(dir, "memo.fpt", builder.bytes()), MemoKind::FoxPro);
  ASSERT_EQ(open.error, 0);
  struct Case {
    const char* name;
    std::string pointer;
    bool binary;
    MemoLookup lookup;
    std::optional<DefectKind> defect;
    // For a malformed pointer, the place of the offending byte within it: 6 for the `a` in "
    // 12a   ". For one beyond the file, the offset it leads to, block times block size. 0 leaves
    // the offset unchecked.
    std::uint64_t defectOffset;
  };
  const Case cases[] = {
      {"right-justified digits", "         8", false, MemoLookup::Found, {}, 0},
      {"left-justified digits", "8         ", false, MemoLookup::Found, {}, 0},
      {"leading zeros", "0000000008", false, MemoLookup::Found, {}, 0},
      {"padded with NULs",
       std::string("\0\0\0\0\0\0\0\0\0"
                   "8",
                   10),
       false,
       MemoLookup::Found,
       {},
       0},
      {"zero", "         0", false, MemoLookup::Empty, {}, 0},
      {"blank", "          ", false, MemoLookup::Empty, {}, 0},
      {"all NULs", std::string(10, '\0'), false, MemoLookup::Empty, {}, 0},
      {"no bytes", "", false, MemoLookup::Empty, {}, 0},
      {"a letter among the digits", "    12a   ", false, MemoLookup::Defect,
       DefectKind::BadMemoPointer, 6},
      {"a blank among the digits", "   1 2    ", false, MemoLookup::Defect,
       DefectKind::BadMemoPointer, 4},
      {"a sign", "        -8", false, MemoLookup::Defect, DefectKind::BadMemoPointer, 8},
      {"binary bytes read as digits", uint32Le(8), false, MemoLookup::Defect,
       DefectKind::BadMemoPointer, 0},
      {"more digits than any file has blocks", "99999999999999999999999", false, MemoLookup::Defect,
       DefectKind::MemoPointerBeyondFile, 0},
      {"binary little-endian", uint32Le(8), true, MemoLookup::Found, {}, 0},
      {"binary zero", uint32Le(0), true, MemoLookup::Empty, {}, 0},
      {"binary blanks", "    ", true, MemoLookup::Empty, {}, 0},
      {"binary, largest block", uint32Le(0xFFFFFFFF), true, MemoLookup::Defect,
       DefectKind::MemoPointerBeyondFile, 0xFFFFFFFFull * 64},
      {"binary of another width", "         8", true, MemoLookup::Defect,
       DefectKind::BadMemoPointer, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoRead read = readMemo(open.memo, c.pointer, c.binary);
    EXPECT_EQ(read.location.Lookup, c.lookup);
    EXPECT_EQ(read.location.HasDefect, c.defect.has_value());
    if (c.defect) {
      EXPECT_EQ(read.location.Defect, *c.defect);
      if (c.defectOffset != 0) {
        EXPECT_EQ(read.location.DefectOffset, c.defectOffset);
      }
    }
    if (c.lookup == MemoLookup::Found) {
      EXPECT_EQ(read.contents, "one");
    }
  }
}

// Each case places raw bytes in the first data block and states what can still be read. When a
// length runs past the file, the memo ends at the next block that starts like a memo, or at the
// end of the file. For example, 100 bytes behind a FoxPro length of 5000 fill two 64-byte blocks
// with their header, so 100 + 20 NULs come back and "next" in block 10 stays out.
TEST(MemoFileTest, DefectsGiveWhatCanBeDeliveredAndWhere) {
  struct Case {
    const char* name;
    MemoKind kind;
    std::uint32_t blockSize;
    std::string raw;    // the block at 1 (III, IV) or 8 (FoxPro, 64-byte blocks)
    std::string after;  // a further block, written as a memo
    std::string pointer;
    std::string cutTail;  // bytes cut off the end of the file, as a count in text
    MemoLookup lookup;
    std::optional<DefectKind> defect;
    std::uint64_t defectOffset;
    std::string contents;
    int unterminated;
  };
  // The same bytes in either order, so it serves as the length in both dBASE IV and FoxPro blocks.
  const std::string big = uint32Le(0xFFFFFFFF);
  const Case cases[] = {
      {"pointer past the end", MemoKind::DBase3, 512, "text\x1A", "", digitPointer(1000), "",
       MemoLookup::Defect, DefectKind::MemoPointerBeyondFile, 512000, "", 0},
      {"pointer to the block just past the end", MemoKind::DBase3, 512, "text\x1A", "",
       digitPointer(2), "", MemoLookup::Defect, DefectKind::MemoPointerBeyondFile, 1024, "", 0},
      {"pointer into the header", MemoKind::FoxPro, 64, uint32Be(1) + uint32Be(1) + "x", "",
       digitPointer(3), "", MemoLookup::Defect, DefectKind::BadMemoPointer, 192, "", 0},
      {"dBASE III text in a dBASE IV file", MemoKind::DBase4, 512, "old style\x1A\x1A", "",
       digitPointer(1), "", MemoLookup::Found, DefectKind::BadMemoBlock, 512, "old style", 0},
      {"unsigned dBASE IV block ends at the next memo's block", MemoKind::DBase4, 512,
       std::string(600, 'u'), "next", digitPointer(1), "", MemoLookup::Found,
       DefectKind::BadMemoBlock, 512, std::string(600, 'u') + std::string(424, '\0'), 0},
      {"dBASE IV length below its header", MemoKind::DBase4, 512,
       std::string("\xFF\xFF\x08\x00", 4) + uint32Le(7), "", digitPointer(1), "",
       MemoLookup::Defect, DefectKind::BadMemoBlock, 512, "", 0},
      {"dBASE IV length of 4 GiB", MemoKind::DBase4, 512,
       std::string("\xFF\xFF\x08\x00", 4) + big + "short", "", digitPointer(1), "",
       MemoLookup::Found, DefectKind::MemoBeyondFile, 512, "short" + std::string(499, '\0'), 0},
      {"FoxPro length of 4 GiB", MemoKind::FoxPro, 64, uint32Be(1) + big + "short", "",
       digitPointer(8), "", MemoLookup::Found, DefectKind::MemoBeyondFile, 512,
       "short" + std::string(51, '\0'), 0},
      // A wrong length never takes in the next record's memo.
      {"dBASE IV length past the end, another memo after it", MemoKind::DBase4, 512,
       std::string("\xFF\xFF\x08\x00", 4) + big + "mine", "next", digitPointer(1), "",
       MemoLookup::Found, DefectKind::MemoBeyondFile, 512, "mine" + std::string(500, '\0'), 0},
      {"FoxPro length past the end, another memo after it", MemoKind::FoxPro, 64,
       uint32Be(1) + uint32Be(5000) + std::string(100, 'a'), "next", digitPointer(8), "",
       MemoLookup::Found, DefectKind::MemoBeyondFile, 512,
       std::string(100, 'a') + std::string(20, '\0'), 0},
      {"FoxPro length past the end, zeros that are no header after it", MemoKind::FoxPro, 64,
       uint32Be(1) + uint32Be(5000) + std::string(56, 'a') + uint32Be(7) + std::string(60, 'b'),
       "next", digitPointer(8), "", MemoLookup::Found, DefectKind::MemoBeyondFile, 512,
       std::string(56, 'a') + uint32Be(7) + std::string(60, 'b'), 0},
      {"FoxPro length past the end by one", MemoKind::FoxPro, 64,
       uint32Be(1) + uint32Be(57) + std::string(56, 'a'), "", digitPointer(8), "",
       MemoLookup::Found, DefectKind::MemoBeyondFile, 512, std::string(56, 'a'), 0},
      {"FoxPro block header cut by the end", MemoKind::FoxPro, 64, uint32Be(1) + "\x00\x00", "",
       digitPointer(8), "58", MemoLookup::Defect, DefectKind::BadMemoBlock, 512, "", 0},
      {"dBASE III without its 0x1A",
       MemoKind::DBase3,
       512,
       "no end",
       "",
       digitPointer(1),
       "506",
       MemoLookup::Found,
       {},
       0,
       "no end",
       1},
      {"dBASE III 0x1A as the file's last byte",
       MemoKind::DBase3,
       512,
       "ends\x1A",
       "",
       digitPointer(1),
       "507",
       MemoLookup::Found,
       {},
       0,
       "ends",
       0},
      {"FoxPro memo touching the end",
       MemoKind::FoxPro,
       64,
       uint32Be(1) + uint32Be(56) + std::string(56, 'a'),
       "",
       digitPointer(8),
       "",
       MemoLookup::Found,
       {},
       0,
       std::string(56, 'a'),
       0},
      {"dBASE IV memo touching the end",
       MemoKind::DBase4,
       512,
       std::string("\xFF\xFF\x08\x00", 4) + uint32Le(512) + std::string(504, 'a'),
       "",
       digitPointer(1),
       "",
       MemoLookup::Found,
       {},
       0,
       std::string(504, 'a'),
       0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoBuilder builder(c.kind, c.blockSize, c.blockSize);
    // Goes in without the header or terminator that add() would supply, so a case controls every
    // byte of the block up to the padding.
    builder.addRaw(c.raw);
    if (!c.after.empty()) {
      builder.add(c.after);
    }
    std::string bytes = builder.bytes();
    if (!c.cutTail.empty()) {
      // Cut after the builder has padded the file, so the memo can end in the middle of a block:
      // "no end" fills 512 to 518 of 1024 bytes, and cutting 506 removes just the padding. In
      // FoxPro files the header keeps the next free block of the uncut file.
      bytes.resize(bytes.size() - std::stoul(c.cutTail));
    }
    OpenMemo open(writeFile(dir, "memo", bytes), c.kind);
    ASSERT_EQ(open.error, 0);
    MemoRead read = readMemo(open.memo, c.pointer, false);
    EXPECT_EQ(read.location.Lookup, c.lookup);
    EXPECT_EQ(read.location.HasDefect, c.defect.has_value());
    if (c.defect) {
      EXPECT_EQ(read.location.Defect, *c.defect);
      // Counted from the start of the memo file: block 1000 of 512 bytes gives 512000, and block 3
      // of 64 bytes gives 192, which lies inside the header.
      EXPECT_EQ(read.location.DefectOffset, c.defectOffset);
      EXPECT_TRUE(read.location.DefectInMemoFile);
    }
    EXPECT_EQ(read.contents, c.contents);
    EXPECT_EQ(read.unterminated, c.unterminated);
    if (c.lookup == MemoLookup::Found) {
      // Measured against the cut size, so a memo may touch the end of the file but not pass it.
      EXPECT_LE(read.location.Handle.Offset + read.location.Handle.Length, bytes.size());
    }
  }
}

// Text without a block header in a dBASE IV file ends where the next memo's
// block begins, wherever the reads that look for it end.
TEST(MemoFileTest, UnsignedDBase4TextEndsAtTheNextMemoWhereverTheReadsEnd) {
  TempDir dir;
  // Apart from 64, these sizes do not divide a power of two such as 4096, so block starts drift
  // against reads of such a size.
  for (std::uint32_t blockSize : {64u, 192u, 448u, 960u}) {
    // The step of 97 is odd, so the text ends at changing places within its last block and the
    // next memo's header moves along the file.
    for (std::size_t length = 4000; length < 9000; length += 97) {
      SCOPED_TRACE(std::to_string(blockSize) + " " + std::to_string(length));
      MemoBuilder builder(MemoKind::DBase4, blockSize, blockSize);
      std::uint64_t first = builder.addRaw(std::string(length, 'u'));
      std::uint64_t next = builder.add("next");
      OpenMemo open(writeFile(dir, "memo", builder.bytes()), MemoKind::DBase4);
      ASSERT_EQ(open.error, 0);
      MemoRead read = readMemo(open.memo, digitPointer(first), false);
      EXPECT_EQ(read.location.Defect, DefectKind::BadMemoBlock);
      // The padding counts as text, as nothing marks where the text stops. With blocks of 192 and
      // a length of 4000, the text starts in block 3 and the next memo in block 24, so 21 * 192 =
      // 4032 bytes come back, 32 of them NULs. Fatal, because the subtraction below needs at least
      // `length` bytes.
      ASSERT_EQ(read.contents.size(), (next - first) * blockSize);
      // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
      EXPECT_TRUE(read.contents ==
                  std::string(length, 'u') + std::string(read.contents.size() - length, '\0'));
      EXPECT_EQ(readMemo(open.memo, digitPointer(next), false).contents, "next");
    }
  }
}

TEST(MemoFileTest, MissingFileGivesADefectForEveryMemoButBlankOnes) {
  MemoFile missing{};
  // The failed open still leaves a MemoFile that pointers can be looked up in, which the next
  // lines rely on.
  EXPECT_NE(openMemoFile(missing, "/nonexistent/memo.dbt", MemoKind::DBase3), 0);
  EXPECT_FALSE(missing.File.IsOpen);
  EXPECT_EQ(readMemo(missing, digitPointer(0), false).location.Lookup, MemoLookup::Empty);
  MemoRead read = readMemo(missing, digitPointer(1), false);
  EXPECT_EQ(read.location.Lookup, MemoLookup::Defect);
  EXPECT_EQ(read.location.Defect, DefectKind::MemoFileMissing);
  // The pointer's form is judged before the missing file, so a malformed pointer keeps its own
  // defect.
  EXPECT_EQ(readMemo(missing, "   x      ", false).location.Defect, DefectKind::BadMemoPointer);

  TempDir dir;
  // Here the file exists and block 1 holds a proper dBASE III memo. With the kind None, opening
  // succeeds but the lookup answers as if there were no file.
  OpenMemo none(writeFile(dir, "memo", MemoBuilder(MemoKind::DBase3, 0, 512).bytes() + "text\x1A"),
                MemoKind::None);
  ASSERT_EQ(none.error, 0);
  EXPECT_EQ(readMemo(none.memo, digitPointer(1), false).location.Defect,
            DefectKind::MemoFileMissing);

  MemoFile folder{};
  // A path that exists but names a folder has to fail as well, and leave nothing open.
  EXPECT_NE(openMemoFile(folder, dir.path().c_str(), MemoKind::FoxPro), 0);
  EXPECT_FALSE(folder.File.IsOpen);
}

// A file shorter than its 512-byte header still opens without error; its block size is then the
// kind's default, 512 or 64, and not what the cut header says.
TEST(MemoFileTest, ShortFilesOpenWithTheirKindsBlockSizeAndHoldNothing) {
  struct Case {
    MemoKind kind;
    std::size_t size;
    std::uint32_t blockSize;
  };
  const Case cases[] = {{MemoKind::DBase3, 0, 512},
                        {MemoKind::DBase4, 100, 512},
                        {MemoKind::FoxPro, 0, 64},
                        {MemoKind::FoxPro, 511, 64}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    if (c.size > 8) {
      bytes[7] = 1;  // a FoxPro block size of 1 that a cut header does not give
    }
    OpenMemo open(writeFile(dir, "short", bytes), c.kind);
    ASSERT_EQ(open.error, 0);
    EXPECT_EQ(open.memo.BlockSize, c.blockSize);
    // Block 1 of 64 bytes would start inside the header, the others at or past the end of the
    // file. Which defect is reported may differ, so just the lookup is checked.
    for (std::uint64_t block : {1u, 8u, 100u}) {
      MemoRead read = readMemo(open.memo, digitPointer(block), false);
      EXPECT_EQ(read.location.Lookup, MemoLookup::Defect);
    }
  }
}

TEST(MemoFileTest, LargeMemosComeInPiecesOfTheCallersSize) {
  // Running numbers instead of one repeated letter, so a piece that is lost, doubled or out of
  // place changes the contents. The loop ends at 200000 bytes.
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) {
    text += std::to_string(i) + " ";
  }
  TempDir dir;
  for (MemoKind kind : {MemoKind::DBase3, MemoKind::DBase4, MemoKind::FoxPro}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MemoBuilder builder(kind, 512, 512);
    std::uint64_t block = builder.add(text);
    // Something to run into: a reading that passes the end of the large memo would pick up these
    // bytes.
    builder.add("the next memo");
    OpenMemo open(writeFile(dir, "large", builder.bytes()), kind);
    ASSERT_EQ(open.error, 0);
    for (std::size_t capacity : {std::size_t{65536}, std::size_t{4093}, std::size_t{1}}) {
      SCOPED_TRACE(capacity);
      MemoRead read = readMemo(open.memo, digitPointer(block), false, capacity);
      EXPECT_EQ(read.contents.size(), text.size());
      EXPECT_TRUE(read.contents == text);
      EXPECT_TRUE(read.fitsPieces);
      // A dBASE III memo, whose end shows only at its 0x1A, is read a few
      // blocks (4 KiB) at a time.
      std::size_t piece = kind == MemoKind::DBase3 && capacity > 4096 ? 4096 : capacity;
      // Division rounded up, as each piece but the last must be full. For 200000 bytes, a capacity
      // of 65536 gives 4 pieces, or 49 in dBASE III with its 4096 at a time, and a capacity of 1
      // gives 200000.
      EXPECT_EQ(read.pieces, static_cast<int>((text.size() + piece - 1) / piece));
    }
  }
}

// The table beside a memo file, "" when there is none.
std::string pairedTable(const std::filesystem::path& memo) {
  // The corpus loop calls this for every entry, so a table finds itself here; kindOfCorpusMemo
  // then turns it away by its extension.
  for (const char* ext : {".dbf", ".DBF"}) {
    std::filesystem::path table = memo;
    table.replace_extension(ext);
    if (std::filesystem::exists(table)) {
      return table.string();
    }
  }
  return "";
}

// The kind of a memo file by its name and its table's version byte.
std::optional<MemoKind> kindOfCorpusMemo(const std::filesystem::path& memo,
                                         const std::string& table) {
  std::string ext = memo.extension().string();
  if (ext == ".fpt" || ext == ".FPT") {
    return MemoKind::FoxPro;
  }
  if (ext != ".dbt" && ext != ".DBT") {
    return std::nullopt;
  }
  // `table` holds the table's bytes, not its path. The cast keeps 0x8B from turning negative where
  // char is signed, and -1 matches no version, so a .dbt without a table counts as dBASE III.
  int version = table.empty() ? -1 : static_cast<unsigned char>(table[0]);
  return version == 0x8B || version == 0xCB || version == 0x8C ? MemoKind::DBase4
                                                               : MemoKind::DBase3;
}

// The memo pointers of every record of a table: its memo fields' bytes.
std::vector<std::string> memoPointers(const std::string& table, bool& binary) {
  // Walks the header and records by hand, so the pointers do not depend on the library under test.
  // Deleted records are included, as the deletion mark is not looked at.
  std::vector<std::string> pointers;
  // Too short for a header; `binary` then keeps the caller's value.
  if (table.size() < 32) {
    return pointers;
  }
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(table[at]); };
  unsigned version = byte(0);
  // These versions have longer descriptors, 48 bytes from offset 68 instead of 32 from offset 32,
  // with type and width at other places.
  bool level7 = (version & 0x07) == 4;
  binary = version >= 0x30 && version <= 0x32;
  std::size_t headerLength = byte(8) | byte(9) << 8;
  std::size_t recordLength = byte(10) | byte(11) << 8;
  std::size_t count =
      byte(4) | byte(5) << 8 | byte(6) << 16 | static_cast<std::size_t>(byte(7)) << 24;
  std::size_t descriptorSize = level7 ? 48 : 32;
  std::size_t typeAt = level7 ? 32 : 11;
  std::size_t widthAt = level7 ? 33 : 16;
  std::vector<std::pair<std::size_t, std::size_t>> fields;  // offset, width
  // Starts at 1 because a record's first byte is its deletion mark.
  std::size_t offset = 1;
  // A 0x0D in place of a descriptor ends the list; the header length bounds it where that byte is
  // absent.
  for (std::size_t at = level7 ? 68 : 32; at + descriptorSize <= headerLength && byte(at) != 0x0D;
       at += descriptorSize) {
    char type = static_cast<char>(byte(at + typeAt));
    std::size_t width = byte(at + widthAt);
    // In the versions with binary pointers, a B field holds a double and not a memo pointer.
    if (type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && !binary)) {
      fields.emplace_back(offset, width);
    }
    // Fields of other types move the offset on too, or the memo fields after them would be cut
    // from the wrong place.
    offset += width;
  }
  // Stops at the last record that lies whole in the file, even when the header counts more.
  for (std::size_t r = 0; r < count && headerLength + (r + 1) * recordLength <= table.size(); ++r) {
    for (const auto& [at, width] : fields) {
      pointers.push_back(table.substr(headerLength + r * recordLength + at, width));
    }
  }
  return pointers;
}

TEST(MemoFileTest, CorpusMemoFilesHaveSaneHeadersAndEveryPointerReads) {
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  // Read from the files by hand: block sizes, first memos, and the defects
  // the tables' pointers hold (a memo file cut to its header; a pointer past
  // the end; general fields naming blocks 1 to 3, inside a 64-byte-block header).
  struct Known {
    const char* name;
    std::uint32_t blockSize;
    // Compared as a prefix of the first memo found; empty leaves it unchecked.
    std::string firstMemo;
    int beyondFile;
    int badPointer;
  };
  const Known known[] = {
      {"infused-dbf__fixtures_dbase_83.dbt", 512,
       "Our Original assortment...a little taste of heaven for everyone.  Let us\r\n", 0, 0},
      {"infused-dbf__fixtures_dbase_8b.dbt", 512, "First memo\r\n", 0, 0},
      {"infused-dbf__fixtures_dbase_30.fpt", 64, "Domestic Life\r\nWeddings\r\n", 0, 0},
      {"DBFFile__test_fixtures_vfp9_30_memo.fpt", 64, "", 0, 0},
      {"DBFFile__test_fixtures_vfp9_memo_bs1.fpt", 1, "Some notes here\r\n", 0, 0},
      {"dbfread__tests_cases_memotest.FPT", 512, "", 0, 0},
      {"javadbf__src_test_resources_bug-102_bug102.dbt", 512, "", 84, 0},
      {"php-xbase__tests_Resources_foxpro_pr90.fpt", 512, "", 1, 0},
      {"php-xbase__tests_Resources_foxpro_vfp.fpt", 64, "", 0, 3},
  };
  int files = 0;
  std::uint64_t memos = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sharedCorpusDir())) {
    std::string tablePath = pairedTable(entry.path());
    std::string table = tablePath.empty() ? "" : readFile(tablePath);
    std::optional<MemoKind> kind = kindOfCorpusMemo(entry.path(), table);
    if (!kind) {
      continue;
    }
    std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    // Stays null for a file without a row above. Such a file must then show no pointer defects of
    // the two counted kinds, so adding a corpus file that has some calls for a row of its own.
    const Known* expected = nullptr;
    for (const Known& k : known) {
      expected = name == k.name ? &k : expected;
    }
    OpenMemo open(entry.path().string(), *kind);
    ASSERT_EQ(open.error, 0);
    EXPECT_FALSE(open.memo.BlockSizeReplaced);
    EXPECT_GT(open.memo.BlockSize, 0u);
    // Keeps the first data block from being set too far: with 1024-byte blocks, block 1 gives
    // 1024, within the limit of 1536, while block 2 would give 2048.
    EXPECT_LE(open.memo.FirstDataBlock * open.memo.BlockSize, 512u + open.memo.BlockSize);
    if (expected != nullptr) {
      EXPECT_EQ(open.memo.BlockSize, expected->blockSize);
    }
    bool binary = false;
    int found = 0;
    int beyondFile = 0;
    int badPointer = 0;
    // memoPointers sets `binary` before the loop body first uses it. A memo file without a table
    // gives no pointers, so only its header is checked.
    for (const std::string& pointer : memoPointers(table, binary)) {
      MemoRead read = readMemo(open.memo, pointer, binary, 4096);
      EXPECT_EQ(read.unterminated, 0);
      if (read.location.HasDefect) {
        beyondFile += read.location.Defect == DefectKind::MemoPointerBeyondFile ? 1 : 0;
        badPointer += read.location.Defect == DefectKind::BadMemoPointer ? 1 : 0;
        // A memo delivered in part would be Found with a defect; none of the real files may give
        // one.
        EXPECT_EQ(read.location.Lookup, MemoLookup::Defect);
      }
      if (read.location.Lookup != MemoLookup::Found) {
        continue;
      }
      ++memos;
      EXPECT_LE(read.location.Handle.Offset + read.location.Handle.Length, open.memo.Size);
      // The increment stands first so that it runs for each memo found, with or without an
      // expected text.
      if (++found == 1 && expected != nullptr && !expected->firstMemo.empty()) {
        EXPECT_EQ(read.contents.substr(0, expected->firstMemo.size()), expected->firstMemo);
      }
    }
    EXPECT_EQ(beyondFile, expected != nullptr ? expected->beyondFile : 0);
    EXPECT_EQ(badPointer, expected != nullptr ? expected->badPointer : 0);
  }
  // Keeps the test from passing with nothing read, for instance if the extensions stopped
  // matching.
  EXPECT_GT(files, 20);
  EXPECT_GT(memos, 0u);
}

}  // namespace
