// The example consumer, a program of one's own on the public operations, end
// to end: its listings, a table on standard input, its own output surviving
// a run-time error, and the real-world tables.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

namespace {

// Runs the program at TABLE_INFO_PATH as a separate process and compares its output and exit
// status with texts written out here or worked out from the table's own bytes. Tables come from
// the bundled sample, the table builder or a shared folder, and reach the program by name or on
// standard input. For real-world tables the expected text comes from expectedListing, which parses
// the header on its own through int32At and int16At. kSampleListing serves the two tests that list
// the sample table; it stops before the record lines, because those depend on whether a field is
// named.
const char kSampleListing[] =
    "last update: 1990-03-15\n"
    "records: 2\n"
    "fields: 4\n"
    "field 1: ALPHA type C width 10 decimals 0 offset 2\n"
    "field 2: REAL type N width 8 decimals 3 offset 12\n"
    "field 3: BOOLEAN type L width 1 decimals 0 offset 20\n"
    "field 4: INTEGER type N width 5 decimals 0 offset 21\n";

TEST(ConsumerTest, ListsTheSampleTableWithAField) {
  // The second argument names the field whose value follows each record number. The value keeps
  // its padding: ALPHA is 10 wide, so Apple is followed by five blanks.
  RunResult run = runWithoutTerminal(TABLE_INFO_PATH, std::string(DBFREAD_SOURCE_DIR) + "/examples",
                                     {}, {"TEST.DBF", "ALPHA"});
  EXPECT_EQ(run.output, std::string("table: TEST.DBF\nstatus: 0\n") + kSampleListing +
                            "record 1: Apple     \n"
                            "record 2: Banana    \n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ConsumerTest, ReadsATableFromStandardInput) {
  StreamRun streams;
  streams.stdinBytes = tableBytes(sampleTableLayout());
  TempDir dir;
  RunResult run = runWithoutTerminal(TABLE_INFO_PATH, dir.path(), streams);
  EXPECT_EQ(run.output, std::string("table: (standard input)\nstatus: 0\n") + kSampleListing +
                            "record 1\nrecord 2\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ConsumerTest, ListsDeletionFlagsAndStopsWhereTheFileEnds) {
  TableLayout layout;
  // The year is stored as a count from 1900, so 124 is listed as 2024.
  layout.year = 124;
  layout.month = 12;
  layout.day = 31;
  layout.fields = {{"NAME", 'C', 3, 0}};
  // The first character of a record is its deletion flag, a blank or '*'; the three after it fill
  // NAME.
  layout.records = {" ann", "*bob", " cid"};
  std::string bytes = tableBytes(layout);
  setInt32(bytes, kRecordCountAt, 40000);  // more than the file holds
  TempDir dir;
  dir.write("people.dbf", bytes);
  // The file was written as people.dbf, so the lookup has to find it in another case, while the
  // listing repeats the name as it was given.
  RunResult run = runWithoutTerminal(TABLE_INFO_PATH, dir.path(), {}, {"PEOPLE.DBF", "NAME"});
  EXPECT_EQ(run.output,
            "table: PEOPLE.DBF\nstatus: 0\n"
            "last update: 2024-12-31\nrecords: 40000\nfields: 1\n"
            "field 1: NAME type C width 3 decimals 0 offset 2\n"
            "record 1: ann\nrecord 2 deleted: bob\nrecord 3: cid\nrecord 4: not in the file\n");
  EXPECT_EQ(run.exitStatus, 0);
}

// One run that must fail: its input and arguments, the line the program prints itself before the
// failure, and the error number, which the message shows and the exit status repeats.
struct FailureCase {
  const char* name;
  StreamRun streams;
  std::vector<std::string> arguments;
  const char* printedFirst;
  int error;
};

// Standard output is a pipe, so the program's own lines wait in its C stream
// buffer when the library ends the run.
TEST(ConsumerTest, OwnOutputComesBeforeTheRunTimeError) {
  StreamRun pipeInput;
  pipeInput.stdinIsPipe = true;
  pipeInput.stdinBytes = tableBytes(sampleTableLayout());
  StreamRun closedInput;
  closedInput.stdinClosed = true;
  const FailureCase cases[] = {
      {"no such file", {}, {"MISSING.DBF"}, "table: MISSING.DBF\n", 2},
      {"a directory on the way is missing", {}, {"NODIR/T.DBF"}, "table: NODIR/T.DBF\n", 3},
      {"standard input is a pipe", pipeInput, {}, "table: (standard input)\n", 156},
      {"standard input is closed", closedInput, {}, "table: (standard input)\n", 6},
  };
  TempDir dir;
  // The address differs from build to build, so only its form is checked. regex_match needs the
  // whole rest to fit, which rules out any output after the message.
  const std::regex message("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = runWithoutTerminal(TABLE_INFO_PATH, dir.path(), c.streams, c.arguments);
    EXPECT_EQ(run.exitStatus, c.error);
    std::string first = c.printedFirst;
    // This has to be an ASSERT: with output shorter than the first line, the substr below would
    // throw.
    ASSERT_EQ(run.output.substr(0, first.size()), first) << run.output;
    std::string rest = run.output.substr(first.size());
    EXPECT_TRUE(std::regex_match(rest, message)) << rest;
    // The blanks on both sides tie the number to its place in the message: error 6 is looked for
    // as " 006 ", which the digits of the address cannot match.
    char number[8];
    std::snprintf(number, sizeof number, " %03d ", c.error);
    EXPECT_NE(rest.find(number), std::string::npos) << rest;
  }
}

TEST(ConsumerTest, KeyboardAsStandardInputIsNoTable) {
  TempDir dir;
  TerminalSession session(TABLE_INFO_PATH, dir.path());
  RunResult run = session.finish();
  EXPECT_EQ(run.exitStatus, 2);
  // rfind from position 0 tests for a prefix; the address after it is left open.
  EXPECT_EQ(run.output.rfind("table: (standard input)\nRuntime error 002 at ", 0), 0u)
      << run.output;
}

// Reads four bytes, least significant first, by starting at the highest: 02 00 00 00 gives 2. The
// caller makes sure that at + 3 lies inside the string. The cast to unsigned char keeps bytes from
// 0x80 up from spreading their sign over the other bits.
std::int32_t int32At(const std::string& bytes, std::size_t at) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) {
    bits = bits << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return static_cast<std::int32_t>(bits);
}

// The shift binds tighter than the |, so the second byte is the high one: A1 00 gives 161 and FF
// FF gives -1.
std::int16_t int16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                   static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Writes bytes that do not print as \xNN, so a NUL becomes the four characters \x00. The loop
// variable is unsigned because isprint is undefined for negative values other than EOF.
std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (std::isprint(c)) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// What table_info lists after its status line, worked out from the file's
// bytes; empty when the header or the descriptors the header announces are
// cut short, whose missing bytes keep what was there before.
std::string expectedListing(const std::string& bytes) {
  constexpr std::size_t kHeader = 32;
  constexpr std::size_t kDescriptor = 32;
  if (bytes.size() < kHeader) {
    return "";
  }
  std::int32_t count = int32At(bytes, 4);
  std::int16_t headerLength = int16At(bytes, 8);
  std::int16_t recordLength = int16At(bytes, 10);
  // The difference is cut to 16 bits before the division. A header length of 161 gives 129 / 32 =
  // 4, the odd byte dropped; -32768 wraps round to 32736 and gives 1023, which the next line
  // limits to 50.
  int fields = static_cast<std::int16_t>(headerLength - 32) / 32;
  fields = fields < 0 ? 0 : fields > 50 ? 50 : fields;
  if (bytes.size() < kHeader + kDescriptor * static_cast<std::size_t>(fields)) {
    return "";
  }
  char line[200];
  std::snprintf(line, sizeof line, "last update: %d-%02d-%02d\nrecords: %ld\nfields: %d\n",
                1900 + static_cast<unsigned char>(bytes[1]), static_cast<unsigned char>(bytes[2]),
                static_cast<unsigned char>(bytes[3]), static_cast<long>(count), fields);
  std::string listing = line;
  // Positions count from 1 and the deletion flag takes the first, so the first field starts at 2.
  int offset = 2;
  for (int i = 0; i < fields; ++i) {
    std::string descriptor = bytes.substr(kHeader + kDescriptor * static_cast<std::size_t>(i), 32);
    std::string name = descriptor.substr(0, 10);
    name = name.substr(0, name.find('\0'));
    int width = static_cast<unsigned char>(descriptor[16]);
    std::snprintf(line, sizeof line, "field %d: %s type %s width %d decimals %d offset %d\n", i + 1,
                  printable(name).c_str(), printable(descriptor.substr(11, 1)).c_str(), width,
                  static_cast<unsigned char>(descriptor[17]), offset);
    listing += line;
    offset += width;
  }
  // The counter has 64 bits so that a count of 2147483647 can still be passed and the product
  // below cannot overflow.
  for (std::int64_t r = 1; r <= count; ++r) {
    std::int64_t at = headerLength + (r - 1) * recordLength;
    // A record counts as present when its flag byte is inside the file, even if the rest is cut
    // off. The listing ends at the first one that is not, so a huge count costs no more than one
    // line.
    if (recordLength <= 0 || at < 0 || at >= static_cast<std::int64_t>(bytes.size())) {
      std::snprintf(line, sizeof line, "record %ld: not in the file\n", static_cast<long>(r));
      return listing + line;
    }
    std::snprintf(line, sizeof line, "record %ld%s\n", static_cast<long>(r),
                  bytes[static_cast<std::size_t>(at)] == '*' ? " deleted" : "");
    listing += line;
  }
  return listing;
}

TEST(ConsumerTest, ListsEveryRealWorldTable) {
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  TempDir work;
  int tables = 0;
  int checkedWhole = 0;
  const std::regex statusLine("table: \\(standard input\\)\nstatus: (-?[0-9]+)\n");
  for (const std::filesystem::path& path : sharedCorpusTables()) {
    SCOPED_TRACE(path.filename().string());
    StreamRun streams;
    streams.stdinBytes = readFile(path.string());
    RunResult run = runWithoutTerminal(TABLE_INFO_PATH, work.path(), streams);
    ++tables;
    std::smatch head;
    std::string output = run.output;
    // match_continuous ties the match to the first character, so that head.length(0) below is the
    // exact length of what comes before the listing.
    ASSERT_TRUE(std::regex_search(output, head, statusLine, std::regex_constants::match_continuous))
        << output.substr(0, 200);
    EXPECT_EQ(run.exitStatus, head[1] == "0" ? 0 : 1);
    std::string expected = expectedListing(streams.stdinBytes);
    if (!expected.empty()) {
      EXPECT_EQ(output.substr(static_cast<std::size_t>(head.length(0))), expected);
      ++checkedWhole;
    }
  }
  EXPECT_GT(tables, 0);
  // Tables with a cut header are not compared, so this makes sure that more than half of them
  // were.
  EXPECT_GT(checkedWhole, tables / 2);
}

}  // namespace
