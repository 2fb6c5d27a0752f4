// seekRecord: any record of a file next, in either direction, and a stream
// read on to a later record only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbfread/values.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

constexpr int kRecords = 5000;  // about 5 MB: more than one read block

// The number that record's field N holds, or 0 when none came.
std::uint64_t nextNumber(FixtureReader& reader, Status& status) {
  Record record;
  Error error{};
  status = nextRecord(reader.table(), record, error);
  if (status != Status::Ok) {
    return 0;
  }
  EXPECT_EQ(reader.show(record, 0), "number:" + std::to_string(record.Number));
  return record.Number;
}

TEST(RecordSeekTest, AnyRecordOfAFileInEitherDirection) {
  TempDir dir;
  std::string path = dir.write("t.dbf", fixtureBytes(largeFixture(kRecords)) + "\x1A");
  FixtureReader reader;
  ASSERT_EQ(reader.open(path), Status::Ok);
  Error error{};
  Status status;
  // Forward within the buffer, forward past it, back, to the first and the
  // last, past the end, and back after the end.
  const std::uint64_t targets[] = {3, 1200, 4999, 7, 1, 0, kRecords, kRecords + 1, 2500};
  for (std::uint64_t target : targets) {
    SCOPED_TRACE(target);
    ASSERT_EQ(seekRecord(reader.table(), target, error), Status::Ok);
    std::uint64_t expected = target == 0 ? 1 : target;
    EXPECT_EQ(nextNumber(reader, status), expected > kRecords ? 0 : expected);
    // The records go on from there.
    EXPECT_EQ(nextNumber(reader, status), expected >= kRecords ? 0 : expected + 1);
  }
  // Blocks from there on, in the table's buffer and in the caller's.
  std::vector<unsigned char> room(300 * describeTable(reader.table()).RecordLength);
  for (bool into : {false, true}) {
    SCOPED_TRACE(into ? "blocks of the caller's" : "blocks");
    ASSERT_EQ(seekRecord(reader.table(), 4001, error), Status::Ok);
    RecordBlock block;
    std::uint64_t next = 4001;
    while ((into ? nextRecordsInto(reader.table(), room.data(), 300, block, error)
                 : nextRecords(reader.table(), 300, block, error)) == Status::Ok) {
      EXPECT_EQ(block.FirstNumber, next);
      EXPECT_EQ(reader.show(blockRecord(reader.table(), block, 0), 0),
                "number:" + std::to_string(next));
      EXPECT_EQ(reader.show(blockRecord(reader.table(), block, block.Count - 1), 0),
                "number:" + std::to_string(next + block.Count - 1));
      next += block.Count;
    }
    EXPECT_EQ(next, kRecords + 1u);
  }
  EXPECT_EQ(reader.defectNames(), "");
}

// A stream from a source of the caller's, handed out in pieces.
struct StreamSource {
  std::string bytes;
  std::size_t position = 0;

  static int read(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
    auto& self = *static_cast<StreamSource*>(context);
    got = std::min<std::size_t>({count, 1000, self.bytes.size() - self.position});
    std::memcpy(into, self.bytes.data() + self.position, got);
    self.position += got;
    return 0;
  }
};

TEST(RecordSeekTest, AStreamGoesForwardOnlyAndCountsItsRecords) {
  FixtureTable table = largeFixture(kRecords);
  table.recordCount = kRecords + 3;  // the header counts more than there are
  StreamSource stream{fixtureBytes(table)};
  FixtureReader reader;
  ASSERT_EQ(reader.openFrom(ReadSource{&StreamSource::read, &stream}), Status::Ok);
  Error error{};
  Status status;
  ASSERT_EQ(seekRecord(reader.table(), 1700, error), Status::Ok);
  EXPECT_EQ(nextNumber(reader, status), 1700u);
  EXPECT_EQ(seekRecord(reader.table(), 1700, error), Status::BadOption);
  ASSERT_EQ(seekRecord(reader.table(), 1701, error), Status::Ok);
  EXPECT_EQ(nextNumber(reader, status), 1701u);
  ASSERT_EQ(seekRecord(reader.table(), kRecords + 2, error), Status::Ok);
  EXPECT_EQ(nextNumber(reader, status), 0u);
  EXPECT_EQ(status, Status::End);
  EXPECT_EQ(describeTable(reader.table()).FileRecordCount, kRecords);
  EXPECT_EQ(reader.defectNames(), "record_count_too_large");
}

// A stream read in blocks of the caller's, cut short: every whole record,
// and the end counted as it is without them.
TEST(RecordSeekTest, AStreamReadIntoBlocksOfTheCallersEndsAsItsRecordsDo) {
  FixtureTable table = largeFixture(kRecords);
  table.recordCount = kRecords + 3;
  std::string bytes = fixtureBytes(table);
  StreamSource stream{bytes.substr(0, bytes.size() - 5)};  // the last record cut short
  FixtureReader reader;
  ASSERT_EQ(reader.openFrom(ReadSource{&StreamSource::read, &stream}), Status::Ok);
  std::vector<unsigned char> room(333 * describeTable(reader.table()).RecordLength);
  RecordBlock block;
  Error error{};
  std::uint64_t next = 1;
  while (nextRecordsInto(reader.table(), room.data(), 333, block, error) == Status::Ok) {
    EXPECT_EQ(block.FirstNumber, next);
    EXPECT_EQ(reader.show(blockRecord(reader.table(), block, block.Count - 1), 0),
              "number:" + std::to_string(next + block.Count - 1));
    next += block.Count;
  }
  EXPECT_EQ(next, static_cast<std::uint64_t>(kRecords));
  EXPECT_EQ(describeTable(reader.table()).FileRecordCount, kRecords - 1);
  EXPECT_EQ(reader.defectNames(), "record_count_too_large truncated_record");
}

}  // namespace
