// Tables read from a source that the caller supplies: the same records and
// values as from the file, in pieces of any size, and the source's failures
// as its own error numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dbfread/values.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

// Bytes handed out at most `piece` at a time; from `failAt` on, each read
// fails with `failure`.
struct PieceSource {
  std::string bytes;
  std::size_t piece;
  // The default lies beyond any position, so such a source never fails and the limit never
  // shortens a read.
  std::size_t failAt = std::string::npos;
  int failure = EIO;
  std::size_t position = 0;

  // Returns 0 on success and the error number on failure. At the end of the bytes it succeeds with
  // a count of 0.
  static int read(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
    auto& self = *static_cast<PieceSource*>(context);
    got = 0;
    if (self.position >= self.failAt) {
      return self.failure;
    }
    std::size_t left = self.bytes.size() - self.position;
    // Stopping at failAt hands out every byte before it first. With failAt 10, a large read gets
    // 10 bytes and the next one fails.
    got = std::min({count, self.piece, left, self.failAt - self.position});
    std::memcpy(into, self.bytes.data() + self.position, got);
    self.position += got;
    return 0;
  }
  // The source holds a pointer to this object, which must therefore stay in place while a reader
  // uses it.
  ReadSource source() { return {&PieceSource::read, this}; }

  // The same bytes by positioned reads, each read counted.
  static int readAt(void* context, std::uint64_t offset, unsigned char* into, std::size_t count,
                    std::size_t& got) {
    auto& self = *static_cast<PieceSource*>(context);
    ++self.positionedReads;
    // An offset past the end is held to the size. Otherwise the subtraction in read would wrap
    // around; this way the read gives 0 bytes.
    self.position =
        offset < self.bytes.size() ? static_cast<std::size_t>(offset) : self.bytes.size();
    return read(context, into, count, got);
  }
  // No sequential read is given, only the positioned one and the total size.
  ReadSource positioned() { return {nullptr, this, &PieceSource::readAt, bytes.size()}; }
  int positionedReads = 0;
};

// Each record is 324 bytes: the deletion mark, then 5, 8, 300 and 10 bytes of fields. Every
// seventh is marked deleted, and only record 2 points to a memo, in block 1. Numbers must fit in
// five digits, or the padding length would wrap around.
FixtureTable mixedTable(int records) {
  FixtureTable table;
  table.fields = {{"N", 'N', 5}, {"D", 'D', 8}, {"C", 'C', 300}, {"M", 'M', 10}};
  for (int record = 1; record <= records; ++record) {
    std::string number = std::to_string(record);
    table.records.push_back(std::string(record % 7 == 0 ? "*" : " ") +
                            std::string(5 - number.size(), ' ') + number + "20240229" +
                            std::string(299, 'x') + static_cast<char>('a' + record % 26) +
                            (record == 2 ? "         1" : "          "));
  }
  return table;
}

// A dBASE III memo file of one memo, in block 1.
std::string memoFile() {
  std::string bytes(512, '\0');
  // Block 0 is the header, which starts with the number of the next free block: 2, as the memo
  // takes block 1.
  bytes[0] = 2;
  // Eight bytes of text, two end marks and 502 zeros fill one block of 512.
  return bytes + std::string("the memo\x1A\x1A") + std::string(502, '\0');
}

TEST(ReadSourceTest, GivesTheRecordsAndValuesOfTheFileInPiecesOfAnySize) {
  TempDir dir;
  std::string bytes = fixtureBytes(mixedTable(400)) + "\x1A";
  std::string path = dir.write("t.dbf", bytes);
  std::string memoPath = dir.write("other.dbt", memoFile());
  OpenOptions options{};
  // A source has no path to find a memo file by, so the option names it, for the file as well to
  // keep the two alike.
  options.MemoPath = memoPath.c_str();
  FixtureReader file;
  ASSERT_EQ(file.open(path, options), Status::Ok);
  std::vector<std::string> expected = file.readAll();
  ASSERT_EQ(expected.size(), 400u);
  // Makes sure that the reference itself contains the memo, so that the comparisons below cover
  // memo reading too.
  EXPECT_NE(expected[1].find("memo:the memo"), std::string::npos);
  // Pieces of 1 and 7 bytes cut through fields and records, and as 7 does not divide 324, the cuts
  // shift from record to record. The last size hands over everything at once.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, bytes.size()}) {
    SCOPED_TRACE(piece);
    PieceSource source{bytes, piece};
    FixtureReader fromSource;
    ASSERT_EQ(fromSource.openFrom(source.source(), options), Status::Ok);
    // A stream's record count is unknown, -1, until it has been read to its end.
    EXPECT_EQ(describeTable(fromSource.table()).FileRecordCount, -1);
    EXPECT_EQ(fromSource.readAll(), expected);
    EXPECT_EQ(describeTable(fromSource.table()).FileRecordCount, 400);
    EXPECT_EQ(fromSource.defectNames(), file.defectNames());
  }
}

// A source with positioned reads is read as a file is: its count known and
// checked at open, seekRecord in either direction without reading what lies
// between.
TEST(ReadSourceTest, PositionedReadsMakeASourceAFile) {
  TempDir dir;
  FixtureTable table = mixedTable(3000);
  // The header claims fewer records than there are, so a count of 3000 can only come from the
  // source's size.
  table.recordCount = 2000;
  std::string bytes = fixtureBytes(table) + "\x1A";
  FixtureReader file;
  ASSERT_EQ(file.open(dir.write("t.dbf", bytes)), Status::Ok);
  std::vector<std::string> expected = file.readAll();
  for (std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    PieceSource source{bytes, piece};
    FixtureReader fromSource;
    ASSERT_EQ(fromSource.openFrom(source.positioned()), Status::Ok);
    EXPECT_EQ(describeTable(fromSource.table()).FileRecordCount, 3000);
    // Checked before any record is read, so both defects come from opening. The memo is missing
    // because no MemoPath is given here.
    EXPECT_EQ(fromSource.defectNames(), "memo_file_missing record_count_too_small");
    EXPECT_EQ(fromSource.readAll(), expected);
    // Record 1990, then back to record 2: a read or two each, from the record on.
    Error error{};
    Record record;
    // readAll has left the table at its end, so the seek to 1990 already goes backwards.
    int before = source.positionedReads;
    ASSERT_EQ(seekRecord(fromSource.table(), 1990, error), Status::Ok);
    ASSERT_EQ(nextRecord(fromSource.table(), record, error), Status::Ok);
    EXPECT_EQ(fromSource.show(record, 0), "number:1990");
    ASSERT_EQ(seekRecord(fromSource.table(), 2, error), Status::Ok);
    ASSERT_EQ(nextRecord(fromSource.table(), record, error), Status::Ok);
    EXPECT_EQ(fromSource.show(record, 0), "number:2");
    // The bound holds only for the piece of 1 MiB, which is larger than the whole table. In pieces
    // of 7 bytes, a single record takes dozens of reads.
    if (piece > bytes.size()) {
      EXPECT_LE(source.positionedReads - before, 2);
    }
  }
}

TEST(ReadSourceTest, LooksForNoFilesBesideTheTable) {
  FixtureTable table = mixedTable(2);
  // This version byte declares a memo file, and a language driver of 0 names no code page, so both
  // would have to come from elsewhere.
  table.version = 0x83;
  table.languageDriver = 0;
  PieceSource source{fixtureBytes(table), 512};
  FixtureReader reader;
  ASSERT_EQ(reader.openFrom(source.source()), Status::Ok);
  const TableDescription& description = describeTable(reader.table());
  EXPECT_TRUE(description.MemoFileMissing);
  EXPECT_EQ(description.CodePageFrom, CodePageSource::Undeclared);
}

TEST(ReadSourceTest, FailuresComeBackWithTheSourcesNumber) {
  std::string bytes = fixtureBytes(mixedTable(3000));
  struct Case {
    const char* name;
    std::size_t failAt;
    bool opens;
  };
  const Case cases[] = {
      {"in the header", 10, false},
      {"in the records", bytes.size() / 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ENOSPC differs from the default EIO, so the number checked below must be the one this source
    // returned.
    PieceSource source{bytes, 1 << 16, c.failAt, ENOSPC};
    FixtureReader reader;
    Status status = reader.openFrom(source.source());
    if (c.opens) {
      ASSERT_EQ(status, Status::Ok);
      Record record;
      Error error{};
      // Records before the failure still come back as Ok. The loop leaves the first other status
      // for the check that both cases share.
      while ((status = nextRecord(reader.table(), record, error)) == Status::Ok) {
      }
      EXPECT_EQ(error.SystemError, ENOSPC);
    } else {
      // When opening fails there is no table to read from, and the error is the one the reader
      // kept.
      EXPECT_EQ(reader.error().SystemError, ENOSPC);
    }
    EXPECT_EQ(status, Status::SystemError);
  }
  FixtureReader reader;
  // A source with neither kind of read is refused at open.
  EXPECT_EQ(reader.openFrom(ReadSource{}), Status::BadOption);
}

}  // namespace
