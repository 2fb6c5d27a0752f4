// Opening tables, positioning on records and closing them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Drives the table calls against small files built byte by byte, then checks the returned status
// and the global Table. Because Table is shared by the whole process, what one open leaves behind
// can show through in the next, and several tests rely on that. The fixture gives each test its
// own scratch folder and closes an open table in TearDown, before the folder is removed. Calls
// that end the process with a runtime error run in a forked child, whose exit status and printed
// message are compared instead.
class TableTest : public ::testing::Test {
 protected:
  void TearDown() override { closeTableIfOpen(); }

  // Writes the bytes into the scratch folder and returns the status of dbopen. The default name is
  // reused, so a second call in one test overwrites the file while the earlier table is still
  // open.
  DbStatus open(const std::string& bytes, const std::string& name = "T.DBF") {
    return dbopen(text(dir.write(name, bytes)));
  }

  // Copies the start of the global buffer without regard to the record length, so bytes left from
  // an earlier record show up too.
  std::string buffer(int length) const {
    return std::string(reinterpret_cast<const char*>(Table.RecordBuffer),
                       static_cast<std::size_t>(length));
  }

  // Field numbers start at 1 while FieldTable starts at 0. The name is taken by its stored length,
  // not up to a NUL.
  std::string fieldName(int number) const {
    const FieldName& name = Table.FieldTable[number - 1].Name;
    return std::string(reinterpret_cast<const char*>(name.Chars), name.Length);
  }

  TempDir dir;
};

TEST_F(TableTest, OpenReadsHeaderFieldsOffsetsAndRecordOne) {
  ASSERT_EQ(open(tableBytes(sampleTableLayout())), 0);
  EXPECT_EQ(Table.Header.Year, 90);
  EXPECT_EQ(Table.Header.Month, 3);
  EXPECT_EQ(Table.Header.Day, 15);
  EXPECT_EQ(Table.Header.RecordCount, 2);
  EXPECT_EQ(Table.Header.HeaderLength, 161);
  EXPECT_EQ(Table.Header.RecordLength, 25);
  ASSERT_EQ(Table.FieldCount, 4);
  EXPECT_EQ(fieldName(1), "ALPHA");
  EXPECT_EQ(fieldName(4), "INTEGER");
  EXPECT_EQ(Table.FieldTable[1].FieldType, 'N');
  EXPECT_EQ(Table.FieldTable[1].Width, 8);
  EXPECT_EQ(Table.FieldTable[1].Decimals, 3);
  // Offsets count from 1 and position 1 is the deletion flag, so the first field starts at 2.
  // Widths 10, 8 and 1 put the others at 12, 20 and 21, and the last field's 5 bytes end at 25,
  // the record length.
  const int offsets[] = {2, 12, 20, 21};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Table.FieldTable[i].Offset, offsets[i]);
  }
  EXPECT_EQ(buffer(25), " Apple        1.500T   42");
  EXPECT_EQ(Table.CurrentRecord, 1);
}

TEST_F(TableTest, NameIsKeptWholeAndCaseOfNameIsResolved) {
  dir.write("lower.dbf", tableBytes(sampleTableLayout()));
  // The file on disk is lower.dbf. The open has to find it under the other case, yet DbfName keeps
  // the spelling that was asked for.
  std::string name = dir.path() + "/LOWER.DBF";
  ASSERT_EQ(dbopen(text(name)), 0);
  EXPECT_EQ(textView(Table.DbfName), name);
}

// One dbgoto request on a table of the given size. recordRead is both the number expected in the
// buffer and the expected CurrentRecord.
struct GotoCase {
  const char* name;
  int records;
  DbRecordNumber request;
  DbStatus status;
  int recordRead;
};

TEST_F(TableTest, GotoClampsAndReportsByTheRules) {
  // A request below 1 reads record one and returns -1; a request above the count reads the last
  // record and returns the count. With two records that status is 2, the same number a read that
  // finds nothing returns.
  const GotoCase cases[] = {
      {"first", 10, 1, 0, 1},
      {"middle", 10, 7, 0, 7},
      {"last", 10, 10, 0, 10},
      {"zero reads record one", 10, 0, -1, 1},
      {"negative reads record one", 10, -5, -1, 1},
      {"lowest number", 10, INT32_MIN, -1, 1},
      {"beyond the end reads the last", 10, 11, 10, 10},
      {"highest number", 10, INT32_MAX, 10, 10},
      {"two records: the count 2 is the status", 2, 3, 2, 2},
  };
  for (const GotoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open(numberedTable(c.records)), 0);
    EXPECT_EQ(dbgoto(c.request), c.status);
    // Each record is a blank deletion flag and a three-digit number, so record 7 reads as " 007".
    char expected[16];
    std::snprintf(expected, sizeof expected, " %03d", c.recordRead);
    EXPECT_EQ(buffer(4), expected);
    EXPECT_EQ(Table.CurrentRecord, c.recordRead);
    EXPECT_EQ(dbtop(), 0);
    EXPECT_EQ(buffer(4), " 001");
    dbclose();
  }
}

TEST_F(TableTest, CountBeyondSixteenBitsSaturatesAsStatus) {
  std::string bytes = numberedTable(3);
  setInt32(bytes, kRecordCountAt, 100000);
  ASSERT_EQ(open(bytes), 0);
  // Record 100000 lies beyond the file: nothing read, status 2 wins.
  EXPECT_EQ(dbgoto(200000), 2);
  // The position moves to the clamped record even though nothing could be read there.
  EXPECT_EQ(Table.CurrentRecord, 100000);
  // With 70000 one-byte records present the clamp reads one.
  TableLayout layout;
  layout.recordLength = 1;
  std::string big = tableBytes(layout) + std::string(70000, 'x');
  setInt32(big, kRecordCountAt, 70000);
  ASSERT_EQ(open(big), 0);
  // The clamp would report the count, 70000, but the status stops at 32767, the largest signed
  // 16-bit value.
  EXPECT_EQ(dbgoto(70001), 32767);
}

// An empty file delivers no header bytes, so the fields and the buffer of the table opened before
// stay in place. The file still counts as open, which is why dbclose succeeds afterwards.
TEST_F(TableTest, EmptyFileReturnsTwoAndKeepsEarlierFields) {
  ASSERT_EQ(open(tableBytes(sampleTableLayout())), 0);
  EXPECT_EQ(open("", "EMPTY.DBF"), 2);
  EXPECT_EQ(Table.FieldCount, 4);
  EXPECT_EQ(fieldName(1), "ALPHA");
  EXPECT_EQ(buffer(6), " Apple");
  EXPECT_TRUE(Table.DbfFile.IsOpen);
  EXPECT_EQ(dbclose(), 0);
}

TEST_F(TableTest, ShortHeaderKeepsEarlierBytesOfTheRest) {
  ASSERT_EQ(open(tableBytes(sampleTableLayout())), 0);
  // Ten bytes: the header length (bytes 8 and 9) arrives, the record
  // length (10 and 11) is the earlier table's 25.
  std::string bytes = tableBytes(sampleTableLayout()).substr(0, 10);
  // A header length of 1 gives (1 - 32) / 32, which truncates to 0 fields.
  setInt16(bytes, kHeaderLengthAt, 1);
  open(bytes, "SHORT.DBF");
  EXPECT_EQ(Table.Header.HeaderLength, 1);
  EXPECT_EQ(Table.Header.RecordLength, 25);
  EXPECT_EQ(Table.FieldCount, 0);
}

struct HeaderLengthCase {
  const char* name;
  std::int16_t headerLength;
  int fieldCount;
};

// The count is (header length - 32) / 32 in 16-bit arithmetic, truncated toward zero and cut to
// 50. So 0 gives -32 / 32 = -1, while 31 gives -1 / 32 = 0. For -32768 the subtraction wraps to
// 32736, which makes 1023 fields and is cut to 50; for -32736 it gives -32768, hence -1024.
TEST_F(TableTest, FieldCountFollowsFromHeaderLength) {
  const HeaderLengthCase cases[] = {
      {"zero gives -1", 0, -1},
      {"below 32 gives 0", 31, 0},
      {"63 gives 0", 63, 0},
      {"64 gives 1", 64, 1},
      {"four fields and terminator", 161, 4},
      {"50 fields", 32 + 32 * 50 + 1, 50},
      {"51 fields keep 50", 32 + 32 * 51, 50},
      {"32768 wraps to many, keeps 50", INT16_MIN, 50},
      {"32768+32 is negative: none", static_cast<std::int16_t>(-32768 + 32), -1024},
  };
  for (const HeaderLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = tableBytes(sampleTableLayout());
    setInt16(bytes, kHeaderLengthAt, c.headerLength);
    // The status is left unchecked because it differs between these lengths; the field count is
    // what matters here.
    open(bytes);
    EXPECT_EQ(Table.FieldCount, c.fieldCount);
    dbclose();
  }
}

TEST_F(TableTest, SmallHeaderLengthReadsRecordOneThere) {
  std::string bytes = tableBytes(sampleTableLayout());
  // Record one starts at the header length. At 40 there is no room for a descriptor, (40 - 32) /
  // 32 = 0, and the record is read from bytes 40 to 64, in the middle of the first descriptor.
  setInt16(bytes, kHeaderLengthAt, 40);
  ASSERT_EQ(open(bytes), 0);
  EXPECT_EQ(Table.FieldCount, 0);
  EXPECT_EQ(buffer(25), bytes.substr(40, 25));
}

TEST_F(TableTest, NegativeHeaderLengthReadsNothing) {
  std::string bytes = tableBytes(sampleTableLayout());
  // Record one would start at byte -100, before the file, so no read takes place and the status is
  // 2.
  setInt16(bytes, kHeaderLengthAt, -100);
  EXPECT_EQ(open(bytes), 2);
}

TEST_F(TableTest, FiftyOneFieldsKeepTheFirstFifty) {
  TableLayout layout;
  for (int i = 1; i <= 51; ++i) {
    layout.fields.push_back({"F" + std::to_string(i), 'C', 2, 0});
  }
  // A flag and 51 fields of 2 bytes make 103 bytes. The fields kept are still laid out as usual:
  // field 50 starts at 2 + 49 * 2 = 100.
  layout.records = {" " + std::string(102, 'x')};
  ASSERT_EQ(open(tableBytes(layout)), 0);
  EXPECT_EQ(Table.FieldCount, 50);
  EXPECT_EQ(fieldName(50), "F50");
  EXPECT_EQ(Table.FieldTable[49].Offset, 2 + 49 * 2);
}

TEST_F(TableTest, DescriptorAreaCutShortGivesTwoButStillReadsOn) {
  std::string bytes = tableBytes(sampleTableLayout());
  // Three whole descriptors and 12 bytes of the fourth: its name and type
  // arrive, its width is the third descriptor's.
  bytes.resize(32 + 3 * 32 + 12);
  EXPECT_EQ(open(bytes), 2);
  EXPECT_EQ(Table.FieldCount, 4);
  EXPECT_EQ(fieldName(4), "INTEGER");
  EXPECT_EQ(Table.FieldTable[3].Width, 1);
  // An offset is the sum of the widths before it, 20 + 1 here, so the missing width of field 4
  // does not disturb it.
  EXPECT_EQ(Table.FieldTable[3].Offset, 21);
  EXPECT_EQ(Table.CurrentRecord, 1);
}

TEST_F(TableTest, FieldNamesStopAtNulAndTenCharacters) {
  TableLayout layout;
  // The first name fills 11 bytes and loses its last character. The explicit lengths in the next
  // two keep the embedded NUL and the bytes after it in the string, which a plain literal would
  // drop.
  layout.fields = {{"ELEVENBYTES", 'C', 1, 0},
                   {std::string("ABC\0XYZ", 7), 'C', 1, 0},
                   {std::string("\0AB", 3), 'C', 1, 0},
                   {"TEN BYTES!", 'C', 1, 0}};
  layout.records = {" abcd"};
  ASSERT_EQ(open(tableBytes(layout)), 0);
  EXPECT_EQ(fieldName(1), "ELEVENBYTE");
  EXPECT_EQ(fieldName(2), "ABC");
  EXPECT_EQ(fieldName(3), "");
  EXPECT_EQ(fieldName(4), "TEN BYTES!");
}

TEST_F(TableTest, TableWithoutRecordsReadsTheBytesBeforeRecordOne) {
  TableLayout layout = sampleTableLayout();
  layout.records.clear();
  std::string bytes = tableBytes(layout);
  ASSERT_EQ(open(bytes), 0);
  EXPECT_EQ(Table.CurrentRecord, 0);
  // With a count of 0 the current record becomes 0, and its position is 161 + (0 - 1) * 25 = 136.
  // The read therefore returns the last 25 bytes of the header.
  EXPECT_EQ(buffer(25), bytes.substr(161 - 25, 25));
  EXPECT_EQ(dbgoto(5), 0);
  // The clamp to the count also applies to a negative request on an empty table, so the status is
  // 0 and not -1.
  EXPECT_EQ(dbgoto(-5), 0);
  // A record length above the header length points before the file.
  setInt16(bytes, kRecordLengthAt, 200);
  // The position is now 161 - 200 = -39.
  EXPECT_EQ(open(bytes), 2);
}

TEST_F(TableTest, TruncatedFileReadsWhatIsThere) {
  std::string bytes = tableBytes(sampleTableLayout());
  setInt32(bytes, kRecordCountAt, 5);
  bytes += " Cherry";  // record 3 cut short after 7 bytes
  ASSERT_EQ(open(bytes), 0);
  // Record 2 has to be read first: its last 18 bytes are what remains in the buffer behind the 7
  // bytes of record 3. A partial read still returns 0.
  ASSERT_EQ(dbgoto(2), 0);
  EXPECT_EQ(dbgoto(3), 0);
  EXPECT_EQ(buffer(25), " Cherry      12.346n   -7");
  // Record 4 would start at 161 + 3 * 25 = 236, past the file's end at 218. Nothing is read, so
  // the buffer stays as it was while CurrentRecord moves on.
  EXPECT_EQ(dbgoto(4), 2);
  EXPECT_EQ(buffer(25), " Cherry      12.346n   -7");
  EXPECT_EQ(Table.CurrentRecord, 4);
}

// A record length as stored in the header, with the open status and the number of buffer bytes
// expected to be filled.
struct RecordLengthCase {
  const char* name;
  std::int16_t recordLength;
  DbStatus status;
  int bytesRead;
};

TEST_F(TableTest, RecordLengthBoundsTheRead) {
  const RecordLengthCase cases[] = {
      {"zero reads nothing", 0, 2, 0},
      {"negative reads nothing", -1, 2, 0},
      {"the buffer size", 4096, 0, 4096},
      {"beyond the buffer reads 4096", 5000, 0, 4096},
  };
  for (const RecordLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableLayout layout;
    layout.recordLength = c.recordLength;
    std::string bytes = tableBytes(layout);
    setInt32(bytes, kRecordCountAt, 1);
    std::string record(6000, 'r');
    // The marker sits on the last byte the buffer can hold, so finding it there shows that the
    // read ran to byte 4096. The record is longer than every length tested, so the file itself
    // does not limit the read.
    record[4095] = 'L';
    // The buffer outlives each open. Without clearing it, a marker from the previous case could
    // pass for a fresh read.
    std::memset(Table.RecordBuffer, 0, sizeof Table.RecordBuffer);
    EXPECT_EQ(open(bytes + record), c.status);
    EXPECT_EQ(Table.RecordBuffer[kRecordBufferSize - 1], c.bytesRead == 4096 ? 'L' : 0);
    if (c.bytesRead == 0) {
      EXPECT_EQ(Table.RecordBuffer[0], 0);
    }
    EXPECT_EQ(dbgoto(1), c.status);
    dbclose();
  }
}

// Records of 16384 bytes, 300,000 of them: the table is about 4.6 GiB, held
// as a sparse file with a marker at the start of some records. Positions
// beyond 2^31 and 2^32 must neither wrap nor fail on a 32-bit machine.
TEST_F(TableTest, RecordsBeyondFourGibibytesReadByTheirNumbers) {
  constexpr int kLongRecord = 16384;
  constexpr std::int32_t kRecords = 300000;
  TableLayout layout;
  layout.recordLength = kLongRecord;
  std::string header = tableBytes(layout);
  setInt32(header, kRecordCountAt, kRecords);
  std::string path = dir.write("BIG.DBF", header);
  auto positionOf = [&](std::int32_t record) {
    // The record number is widened to off_t before the multiplication, which would overflow 32
    // bits from record 131073 on.
    return static_cast<off_t>(header.size()) + off_t{record - 1} * kLongRecord;
  };
  // The pairs straddle the limits: record 131073 starts 131072 * 16384 = 2^31 bytes after the
  // header, and record 262145 starts 2^32 after it. A position wrapped to 32 bits would find the
  // marker of record 1 there.
  const std::int32_t markedRecords[] = {1, 131072, 131073, 262144, 262145, kRecords};
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // The end of the last record is where the next one would start. Extending the file this way
  // leaves holes that read as zeros.
  ASSERT_EQ(ftruncate(fd, positionOf(kRecords + 1)), 0) << std::strerror(errno);
  for (std::int32_t record : markedRecords) {
    std::string marker = "#" + std::to_string(record);
    ASSERT_EQ(pwrite(fd, marker.data(), marker.size(), positionOf(record)),
              static_cast<ssize_t>(marker.size()));
  }
  ::close(fd);

  ASSERT_EQ(dbopen(text(path)), 0);
  for (std::int32_t record : markedRecords) {
    SCOPED_TRACE("record " + std::to_string(record));
    std::string marker = "#" + std::to_string(record);
    std::memset(Table.RecordBuffer, 0, sizeof Table.RecordBuffer);
    EXPECT_EQ(dbgoto(record), 0);
    EXPECT_EQ(buffer(static_cast<int>(marker.size())), marker);
    EXPECT_EQ(Table.CurrentRecord, record);
  }
  // A record between the markers holds the file's zeros, not a marker.
  std::memset(Table.RecordBuffer, 'x', sizeof Table.RecordBuffer);
  EXPECT_EQ(dbgoto(262146), 0);
  EXPECT_EQ(buffer(kRecordBufferSize), std::string(kRecordBufferSize, '\0'));
}

TEST_F(TableTest, ReopeningClosesTheEarlierFile) {
  std::string bytes = tableBytes(sampleTableLayout());
  ASSERT_EQ(open(bytes), 0);
  std::intptr_t first = Table.DbfFile.Descriptor;
  ASSERT_EQ(open(bytes), 0);
  // POSIX hands out the lowest free descriptor. The same number comes back only if the first file
  // was closed before the second was opened.
  EXPECT_EQ(Table.DbfFile.Descriptor, first);
}

TEST_F(TableTest, LongNameOpensItsFirst79Characters) {
  std::string base = dir.path() + "/";
  // Pads the path to exactly 79 characters. The folder's path with its slash must be shorter than
  // that, since the subtraction is unsigned.
  std::string file = base + std::string(79 - base.size(), 'A');
  dir.write(file.substr(base.size()), tableBytes(sampleTableLayout()));
  std::string name = file + "IGNORED.DBF";
  // No file exists under the full name, so success shows that the open used the first 79
  // characters. DbfName still keeps all of them.
  ASSERT_EQ(dbopen(text(name)), 0);
  EXPECT_EQ(textView(Table.DbfName), name);
}

TEST_F(TableTest, VersionText) { EXPECT_EQ(textView(dbversion()), "MERLAN V2.0"); }

// The fatal stops, each in a child process.

struct FatalCase {
  const char* name;
  std::function<void(const TempDir&)> body;
  int error;
};

TEST_F(TableTest, FailedFileOperationsEndTheRunWithTheirNumbers) {
  dir.write("T.DBF", tableBytes(sampleTableLayout()));
  // dbopen asks for write access as well, so opening the FIFO does not wait for a writer; the stop
  // comes when the file is positioned, which a pipe does not support.
  mkfifo((dir.path() + "/FIFO.DBF").c_str(), 0600);
  const FatalCase cases[] = {
      {"missing file", [](const TempDir& d) { dbopen(text(d.path() + "/NONE.DBF")); }, 2},
      {"missing directory", [](const TempDir& d) { dbopen(text(d.path() + "/NODIR/T.DBF")); }, 3},
      {"file used as directory", [](const TempDir& d) { dbopen(text(d.path() + "/T.DBF/T.DBF")); },
       3},
      {"a directory", [](const TempDir& d) { dbopen(text(d.path())); }, 5},
      {"a NUL in the name",
       [](const TempDir& d) { dbopen(text(d.path() + "/T.DBF" + std::string(1, '\0'))); }, 2},
      {"a FIFO cannot be positioned",
       [](const TempDir& d) { dbopen(text(d.path() + "/FIFO.DBF")); }, 156},
      {"goto after close",
       [](const TempDir& d) {
         dbopen(text(d.path() + "/T.DBF"));
         dbclose();
         dbgoto(1);
       },
       103},
      {"close twice",
       [](const TempDir& d) {
         dbopen(text(d.path() + "/T.DBF"));
         dbclose();
         dbclose();
       },
       103},
      {"dump after close",
       [](const TempDir& d) {
         dbopen(text(d.path() + "/T.DBF"));
         dbclose();
         dbdump();
       },
       103},
      {"goto before any open", [](const TempDir&) { dbtop(); }, 103},
      {"too many open files",
       [](const TempDir& d) {
         // Every descriptor below the limit is taken.
         int next = dup(0);
         close(next);
         // dup returned the lowest free descriptor. With the limit set to that number, the next
         // open would need exactly the first one not allowed. The limit applies to the child
         // alone.
         rlimit few{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
         setrlimit(RLIMIT_NOFILE, &few);
         dbopen(text(d.path() + "/T.DBF"));
       },
       4},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOutcome outcome = runInChild([&] { c.body(dir); });
    EXPECT_EQ(outcome.exitStatus, c.error);
    char expected[32];
    std::snprintf(expected, sizeof expected, "Runtime error %03d at ", c.error);
    EXPECT_EQ(outcome.output.substr(0, 21), expected);
    // 21 characters up to "at ", 9 for HHHH:LLLL, then the period, CR and LF make 33.
    EXPECT_EQ(outcome.output.size(), 33u) << outcome.output;
    EXPECT_EQ(outcome.output.substr(outcome.output.size() - 3), ".\r\n");
  }
}

TEST_F(TableTest, ReadOnlyFileIsAccessDeniedForAnOrdinaryUser) {
  std::string file = dir.write("RO.DBF", tableBytes(sampleTableLayout()));
  chmod(file.c_str(), 0444);
  // mkdtemp creates the folder for its owner alone. Without this the ordinary user could not reach
  // the file, and the denial would come from the folder.
  chmod(dir.path().c_str(), 0755);
  ChildOutcome outcome = runInChild([&] {
    // Root opens a read-only file anyway: drop to an ordinary user first.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(99);
    }
    dbopen(text(file));
  });
  EXPECT_EQ(outcome.exitStatus, 5);
  EXPECT_EQ(outcome.output.substr(0, 21), "Runtime error 005 at ");
}

TEST_F(TableTest, FatalStopLocationNamesTheFailingCall) {
  ChildOutcome outcome = runInChild([] { dbtop(); });
  ASSERT_EQ(outcome.exitStatus, 103);
  // "Runtime error 103 at HHHH:LLLL.": an offset inside the program.
  std::string location = outcome.output.substr(21, 9);
  EXPECT_NE(location, "0000:0000");
  // The location uses uppercase hexadecimal digits and the colon, nothing else.
  EXPECT_EQ(location.find_first_not_of("0123456789ABCDEF:"), std::string::npos);
}

}  // namespace
