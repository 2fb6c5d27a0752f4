// The value reader's memos: the memo file found beside the table in any case
// of its extension, each kind's contents, text or binary by field type, text
// decoded in pieces, and the memo defects.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbfread/values.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

// Right-aligns the block number in ten characters, the width of a textual memo pointer: pointer(8)
// is nine blanks and "8". A non-negative int has at most ten digits, so the subtraction cannot
// wrap.
std::string pointer(int block) {
  std::string digits = std::to_string(block);
  return std::string(10 - digits.size(), ' ') + digits;
}

// Whether this build reads memo files at all: a table with its memo file.
bool readsMemoFiles() {
  TempDir dir;
  dir.write("probe.dbt", dBase3Memo({"x"}));
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(1)};
  FixtureReader reader;
  // Both conditions are needed: a table may open with Ok and still have no memo kind.
  return reader.open(dir.write("probe.dbf", fixtureBytes(table))) == Status::Ok &&
         describeTable(reader.table()).Memo != MemoKind::None;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Inside a
// helper it would leave only the helper, and the test would go on.
#define SKIP_WITHOUT_MEMO_FILES()                     \
  if (!readsMemoFiles()) {                            \
    GTEST_SKIP() << "this build reads no memo files"; \
  }

// A file system that ignores case (Windows) opens the memo file under the
// first spelling tried, so there a path is compared without regard to case.
std::string spelling(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    // The cast to unsigned char comes first because tolower is undefined for negative values other
    // than EOF, which bytes from 0x80 up could be.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
#endif
  return path;
}

TEST(ValueMemoTest, EachKindFoundBesideTheTableInAnyCase) {
  SKIP_WITHOUT_MEMO_FILES();
  struct Case {
    const char* name;
    std::uint8_t version;
    const char* table;
    const char* memoName;
    std::string memo;
    std::vector<FixtureField> fields;
    std::vector<std::string> records;
    MemoKind kind;
    // The lines of all records, each followed by a line feed. A memo that ends in a line break of
    // its own therefore shows two in a row.
    std::string expected;
  };
  // 36 characters and 600 more make 636, beyond the 512 bytes of a dBASE III block, so the reader
  // has to go on into the next one.
  const std::string two = "second memo, longer than one block: " + std::string(600, 'x');
  // The dBASE memos start at block 1, after the header block. The FoxPro ones start at block 8, as
  // the 512-byte header fills eight blocks of 64. Type B depends on the version: under 0x30 it
  // holds an 8-byte double, here 1.0, under 0x8C a pointer to a binary memo. A blank pointer reads
  // as null.
  const Case cases[] = {
      {"dBASE III",
       0x83,
       "T.DBF",
       "T.dbt",
       dBase3Memo({"first\r\nmemo", two}),
       {{"NOTE", 'M', 10}},
       {" " + pointer(1), " " + pointer(2), " " + std::string(10, ' ')},
       MemoKind::DBase3,
       "memo:first\r\nmemo\nmemo:" + two + "\nnull\n"},
      {"dBASE III, the stem in another case",
       0x83,
       "Customer.DBF",
       "CUSTOMER.DBT",
       dBase3Memo({"one"}),
       {{"NOTE", 'M', 10}},
       {" " + pointer(1)},
       MemoKind::DBase3,
       "memo:one\n"},
      {"dBASE IV",
       0x8B,
       "t.dbf",
       "t.DBT",
       dBase4Memo({"First memo\r\n", two}),
       {{"NOTE", 'M', 10}},
       {" " + pointer(1), " " + pointer(2)},
       MemoKind::DBase4,
       "memo:First memo\r\n\nmemo:" + two + "\n"},
      {"FoxPro, text and picture",
       0xF5,
       "t.Dbf",
       "t.FpT",
       foxProMemo({"text", "\x01\x02"}),
       {{"NOTE", 'M', 10}, {"PIC", 'G', 10}},
       {" " + pointer(8) + pointer(9)},
       MemoKind::FoxPro,
       "memo:text | binary-memo:0102\n"},
      {"Visual FoxPro, binary pointers",
       0x30,
       "t.dbf",
       "t.fpt",
       foxProMemo({"vfp", "\xFF"}),
       {{"NOTE", 'M', 4}, {"BLOB", 'W', 4}, {"B", 'B', 8}},
       {" " + bytesLe(8, 4) + bytesLe(9, 4) + bytesLe(0x3FF0000000000000, 8)},
       MemoKind::FoxPro,
       "memo:vfp | binary-memo:ff | real:1\n"},
      {"dBASE 7",
       0x8C,
       "t.dbf",
       "t.dbt",
       dBase4Memo({"seven", std::string("\x00\x01", 2)}),
       {{"NOTE", 'M', 10}, {"BIN", 'B', 10}},
       {" " + pointer(1) + pointer(2)},
       MemoKind::DBase4,
       "memo:seven | binary-memo:0001\n"},
  };
  // The folders are held until the test ends, since the tables written in the first loop are
  // opened in the second.
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    FixtureTable table;
    table.version = c.version;
    table.fields = c.fields;
    table.records = c.records;
    dirs.back()->write(c.memoName, c.memo);
    dirs.back()->write(c.table, fixtureBytes(table));
  }
  // One wait after the last write serves all folders, and no listing is taken before it.
  waitForSettledFolders();
  // Each table opens alone, then twice with kept listings: the first lists
  // its folder and keeps it, the second is answered from what was kept.
  auto listings = std::make_unique<FolderListings>();
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const Case& c = cases[i];
    for (const char* how : {"alone", "listing kept", "from the kept listing"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + how);
      OpenOptions options;
      // Only "alone" begins with an a, so the first pass has no listings and the other two share
      // one object, which also serves all the cases.
      options.Listings = how[0] == 'a' ? nullptr : listings.get();
      FixtureReader reader;
      ASSERT_EQ(reader.open(dirs[i]->path() + "/" + c.table, options), Status::Ok);
      EXPECT_EQ(describeTable(reader.table()).Memo, c.kind);
      // The path must carry the memo file's spelling on disk, not one derived from the table's
      // name.
      EXPECT_EQ(spelling(describeTable(reader.table()).MemoPath),
                spelling(dirs[i]->path() + "/" + c.memoName));
      std::string lines;
      for (const std::string& line : reader.readAll()) {
        lines += line + "\n";
      }
      EXPECT_EQ(lines, c.expected);
      EXPECT_EQ(reader.defectNames(), "");
    }
  }
}

// A folder changed after its listing was kept is listed again: a memo file
// that came since is found, one gone since is missing.
TEST(ValueMemoTest, KeptListingFollowsTheFolderChanges) {
  SKIP_WITHOUT_MEMO_FILES();
  TempDir dir;
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(1)};
  std::string path = dir.write("Notes.dbf", fixtureBytes(table));
  auto listings = std::make_unique<FolderListings>();
  OpenOptions options;
  options.Listings = listings.get();
  // The first letter selects the step, and its case matters: "none yet" writes nothing,
  // "NOTES.DBT" writes the memo file, "gone" removes it.
  const char* steps[] = {"none yet", "NOTES.DBT", "gone"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    if (step[0] == 'N') {
      dir.write("NOTES.DBT", dBase3Memo({"came later"}));
    } else if (step[0] == 'g') {
      std::remove((dir.path() + "/NOTES.DBT").c_str());
    }
    waitForSettledFolders();
    // The first pass meets the changed folder, the second asks again with nothing changed. Both
    // must give the same answer.
    for (int again = 0; again < 2; ++again) {
      FixtureReader reader;
      ASSERT_EQ(reader.open(path, options), Status::Ok);
      bool present = step[0] == 'N';
      // A missing memo file does not stop the table from opening: the description reports it, and
      // the memo reads as null.
      EXPECT_EQ(describeTable(reader.table()).MemoFileMissing, !present);
      EXPECT_EQ(reader.readAll(), std::vector<std::string>{present ? "memo:came later" : "null"});
    }
  }
}

// More names of memo files than the kept listings hold: each table still
// finds its own, the stem in another case, whichever names were kept.
TEST(ValueMemoTest, KeptListingOfACrowdedFolderAnswersEveryName) {
  SKIP_WITHOUT_MEMO_FILES();
#ifdef _WIN32
  GTEST_SKIP() << "Windows's file systems ignore case: no folder is listed";
#endif
  TempDir dir;
  constexpr int kMemoFiles = 48000;  // beyond what a FolderListings keeps
  // Empty files are enough here, as only their names crowd the folder. They run from M0000000.DBT
  // to M0047999.DBT, in capitals, while the tables are named in small letters, so the exact stem
  // never matches.
  for (int m = 0; m < kMemoFiles; ++m) {
    char name[32];
    std::snprintf(name, sizeof name, "M%07d.DBT", m);
    std::FILE* file = std::fopen((dir.path() + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(1)};
  // The first and last number and some between, so the answer does not hang on which part of the
  // folder's names was kept.
  const int tables[] = {0, 1, 4999, 23456, 40000, kMemoFiles - 1};
  for (int t : tables) {
    char name[32];
    std::snprintf(name, sizeof name, "M%07d.DBT", t);
    // These six memo files get contents that name their number, so a table paired with a wrong
    // memo file would show.
    dir.write(name, dBase3Memo({"memo " + std::to_string(t)}));
    std::snprintf(name, sizeof name, "m%07d.dbf", t);
    dir.write(name, fixtureBytes(table));
  }
  waitForSettledFolders();
  auto listings = std::make_unique<FolderListings>();
  OpenOptions options;
  options.Listings = listings.get();
  // The second round asks for the same names after the first has gone through all of them,
  // whatever the listings hold by then.
  for (int round = 0; round < 2; ++round) {
    for (int t : tables) {
      SCOPED_TRACE(t);
      char name[32];
      std::snprintf(name, sizeof name, "m%07d.dbf", t);
      FixtureReader reader;
      ASSERT_EQ(reader.open(dir.path() + "/" + name, options), Status::Ok);
      EXPECT_EQ(reader.readAll(), std::vector<std::string>{"memo:memo " + std::to_string(t)});
    }
  }
}

TEST(ValueMemoTest, TextIsDecodedAcrossPieces) {
  SKIP_WITHOUT_MEMO_FILES();
  // A UTF-8 character across the end of the first piece of 64 KiB, and a
  // memo of cp437 bytes beside it; nothing declares the code page.
  std::string utf8 = std::string(65535, 'a') + "\xC3\xA9" + std::string(70000, 'b');
  // 0x82 cannot start a UTF-8 character, so this memo has to be decoded by a code page.
  std::string dos = "caf\x82";
  TempDir dir;
  dir.write("t.fpt", foxProMemo({utf8, dos}));
  FixtureTable table;
  table.version = 0xF5;
  table.fields = {{"NOTE", 'M', 10}};
  // Each memo takes an 8-byte header plus its text, rounded up to blocks of 64. Here that is 8 +
  // 135537 = 135545 bytes, or 2118 blocks, so the second memo starts at block 8 + 2118 = 2126.
  std::size_t second = 8 + (8 + utf8.size() + 63) / 64;
  table.records = {" " + pointer(8), " " + pointer(static_cast<int>(second))};
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "memo:" + utf8);
  EXPECT_EQ(lines[1].substr(0, 8), "memo:caf");
  DecoderCounts counts = decoderCounts(reader.decoder());
  // A memo counts once however many pieces it has: the long one spans three and still adds a
  // single UTF-8 value.
  EXPECT_EQ(counts.Utf8Values, 1u);
  EXPECT_EQ(counts.Cp437Values, 1u);
}

TEST(ValueMemoTest, TextMemosTrailingNulsArePadding) {
  SKIP_WITHOUT_MEMO_FILES();
  const std::string nul(1, '\0');
  const std::string wide = std::string(70000, 'a');
  // Whether a NUL is padding is known only once the memo's end is reached. In the fourth memo the
  // NULs run across a piece's end at 131072 before a z makes them content. In the fifth they fill
  // the whole third piece and are still padding. In the last the first piece is nothing but NULs,
  // and all of them stay.
  const std::vector<std::string> memos = {
      "text" + nul + nul + nul,
      "a" + nul + "b" + nul,
      nul + nul,
      wide + std::string(70000, '\0') + "z",
      wide + std::string(140000, '\0'),
      std::string(65536, '\0') + "y",
  };
  const std::vector<std::string> expected = {
      "text", "a" + nul + "b",
      "",     wide + std::string(70000, '\0') + "z",
      wide,   std::string(65536, '\0') + "y",
  };
  TempDir dir;
  dir.write("t.fpt", foxProMemo(memos));
  FixtureTable table;
  table.version = 0xF5;
  table.fields = {{"NOTE", 'M', 10}, {"PIC", 'G', 10}};
  std::size_t block = 8;
  for (const std::string& memo : memos) {
    // The picture field of every record points to block 8, the first memo, so the same bytes are
    // read once as text and once as binary.
    table.records.push_back(" " + pointer(static_cast<int>(block)) + pointer(8));
    // Adds the blocks this memo takes, header included: the first has 8 + 7 = 15 bytes and takes
    // one, so the second starts at block 9.
    block += (8 + memo.size() + 63) / 64;
  }
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), memos.size());
  for (std::size_t at = 0; at < memos.size(); ++at) {
    SCOPED_TRACE(at);
    // A binary memo keeps every byte.
    EXPECT_EQ(lines[at], "memo:" + expected[at] + " | binary-memo:74657874000000");
  }
  // A dBASE III memo, ended by its 0x1A, is the same.
  dir.write("d.dbt", dBase3Memo({"abc" + nul + nul}));
  FixtureTable three;
  three.version = 0x83;
  three.fields = {{"NOTE", 'M', 10}};
  three.records = {" " + pointer(1)};
  FixtureReader old;
  ASSERT_EQ(old.open(dir.write("d.dbf", fixtureBytes(three))), Status::Ok);
  EXPECT_EQ(old.readAll(), std::vector<std::string>{"memo:abc"});
}

TEST(ValueMemoTest, PointerBeyondTheFileIsNullAndADefect) {
  SKIP_WITHOUT_MEMO_FILES();
  TempDir dir;
  dir.write("t.dbt", dBase3Memo({"one"}));
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}, {"C", 'C', 1}};
  // Block 99 lies far beyond this small file. The second record has a good pointer, to show that
  // reading goes on after the defect.
  table.records = {" " + pointer(99) + "a", " " + pointer(1) + "b"};
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "null | text:a");
  EXPECT_EQ(lines[1], "memo:one | text:b");
  EXPECT_EQ(reader.defectNames(), "memo_pointer_beyond_file");
  ASSERT_EQ(reader.defects().size(), 1u);
  // Records are numbered from 1, so this is the one with pointer 99.
  EXPECT_EQ(reader.defects()[0].record, 1u);
  EXPECT_TRUE(reader.defects()[0].inMemoFile);
}

TEST(ValueMemoTest, CallersMemoFileUnderAnotherStem) {
  SKIP_WITHOUT_MEMO_FILES();
  TempDir dir;
  std::string memo = dir.write("notes.dbt", dBase3Memo({"piped"}));
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(1)};
  FixtureReader reader;
  OpenOptions options;
  // The option holds a bare pointer into the string, so memo must outlive the open call and stay
  // unchanged until then.
  options.MemoPath = memo.c_str();
  // A table under another stem: the caller's memo file is the one read.
  ASSERT_EQ(reader.open(dir.write("other.dbf", fixtureBytes(table)), options), Status::Ok);
  EXPECT_EQ(reader.readAll(), std::vector<std::string>{"memo:piped"});
  EXPECT_STREQ(describeTable(reader.table()).MemoPath, memo.c_str());
}

TEST(ValueMemoTest, MemoWithoutItsTerminatorGivesWhatTheFileHolds) {
  SKIP_WITHOUT_MEMO_FILES();
  TempDir dir;
  std::string memo = dBase3Memo({"whole"}) + "cut short";
  // The header's first four bytes, low byte first, give the next free block. Set to 3, they place
  // block 2, where the appended text begins, among the blocks in use.
  memo.replace(0, 4, bytesLe(3, 4));
  dir.write("t.dbt", memo);
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(1), " " + pointer(2)};
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  // The text without its 0x1A runs to the end of the file and is given in full. The first memo has
  // its terminator, so only record 2 is reported.
  EXPECT_EQ(reader.readAll(), (std::vector<std::string>{"memo:whole", "memo:cut short"}));
  EXPECT_EQ(reader.defectNames(), "missing_memo_terminator");
  ASSERT_EQ(reader.defects().size(), 1u);
  EXPECT_EQ(reader.defects()[0].record, 2u);
  EXPECT_TRUE(reader.defects()[0].inMemoFile);
}

TEST(ValueMemoTest, LengthPastTheEndStopsAtABlockAnotherRecordNames) {
  // Blocks of 64 bytes. Block 8 says 10000 bytes and block 10 is as
  // damaged: a text memo whose length says more than the file holds, so
  // that no header opens it. Record 3 names block 10: record 1's memo ends
  // before it.
  SKIP_WITHOUT_MEMO_FILES();
  std::string memo = foxProMemo({});  // the header of 64-byte blocks
  // Builds one memo: type 1 for text, the stated length, both high byte first, then 120 letters.
  // With the 8-byte header that is 128 bytes, two blocks of 64, whatever length is stated.
  auto block = [](std::uint32_t length, char letter) {
    return bytesBe(1, 4) + bytesBe(length, 4) + std::string(120, letter);
  };
  memo += block(10000, 'a') + block(0x7FFFFFFF, 'b');
  // The two memos fill blocks 8 to 11, so the next free block is 12 and the file has 12 * 64 = 768
  // bytes.
  memo.replace(0, 4, bytesBe(12, 4));
  TempDir dir;
  dir.write("t.fpt", memo);
  FixtureTable table;
  table.version = 0xF5;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(8), " " + pointer(0), " " + pointer(10)};
  std::string bytes = fixtureBytes(table);
  std::string path = dir.write("t.dbf", bytes);
  FixtureReader reader;
  ASSERT_EQ(reader.open(path), Status::Ok);
  // Record 1's text starts at byte 520 and stops at 640, where block 10 begins: 120 letters.
  // Bounded by the file's end alone it would take 248 bytes, the second memo's header among them.
  // Record 3's text runs from 648 to the end at 768. Pointer 0 means no memo.
  EXPECT_EQ(reader.readAll(), (std::vector<std::string>{"memo:" + std::string(120, 'a'), "null",
                                                        "memo:" + std::string(120, 'b')}));
  // One defect for each of the two damaged lengths, and none for the null between them.
  EXPECT_EQ(reader.defectNames(), "memo_beyond_file memo_beyond_file");
}

TEST(ValueMemoTest, MemoFileThatFailsIsNamedInTheDescription) {
  SKIP_WITHOUT_MEMO_FILES();
  TempDir dir;
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}};
  table.records = {" " + pointer(1)};
  std::string path = dir.write("t.dbf", fixtureBytes(table));
  std::string folder = dir.path() + "/folder.dbt";
  // A folder under the memo file's name exists but cannot be read as a file, which gives a system
  // error rather than a missing memo file.
  std::filesystem::create_directory(folder);
  OpenOptions options;
  options.MemoPath = folder.c_str();
  FixtureReader reader;
  EXPECT_EQ(reader.open(path, options), Status::SystemError);
  EXPECT_TRUE(reader.error().InMemoFile);
  // The description is asked for after a failed open, so the table must still be usable for it and
  // keep the path that failed.
  EXPECT_STREQ(describeTable(reader.table()).MemoPath, folder.c_str());
}

}  // namespace
