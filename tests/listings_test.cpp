// The structure report and the raw record dump, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Compares the console output of dbstructure and dbdump with exact expected text. Each test builds
// a table as a string, often patches header fields the builder would set consistently, and passes
// it to listing, which writes and opens it and captures what the report prints. The open table is
// state shared through the library's globals, so it stays open after listing returns. Tests that
// list several tables close each one before the next, and TearDown closes whatever is left.
class ListingsTest : public ::testing::Test {
 protected:
  void TearDown() override { closeTableIfOpen(); }

  // Opens `bytes` under `name` (relative to the scratch folder, which is
  // where the name is looked up) and returns the console output of `list`.
  std::string listing(const std::string& bytes, void (*list)(), const std::string& name = "T.DBF") {
    // The working folder changes only for the open, so the report shows the bare name and not a
    // scratch path. The capture starts after the open, so the result holds only what the report
    // itself wrote.
    dir.write(name, bytes);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dbopen(text(name));
    std::filesystem::current_path(previous);
    CapturedConsole console;
    list();
    return console.output();
  }

  TempDir dir;
};

// The delete flag takes byte 1 of each record, which is why the first field starts at offset 2.
const char kStructureHead[] =
    "Column     Type       Width  Decimals Offset\r\n"
    "---------- ---------- ------ -------- ------\r\n"
    "           Delete Flg      1               1\r\n";

TEST_F(ListingsTest, StructureReportOfTheStockTable) {
  TableLayout layout;
  layout.year = 89;
  layout.month = 3;
  layout.day = 5;
  layout.fields = {{"CODE", 'C', 6, 0},    {"DESCR", 'C', 20, 0}, {"PRICE", 'N', 8, 2},
                   {"INSTOCK", 'L', 1, 0}, {"ADDED", 'D', 8, 0},  {"NOTES", 'M', 10, 0},
                   {"RATE", 'F', 10, 3}};
  // The fields take 6 + 20 + 8 + 1 + 8 + 10 + 10 = 63 bytes, and the delete flag makes 64. The
  // last field starts at 55 and ends at 64, so offsets count from 1.
  layout.records.assign(3, std::string(64, ' '));
  EXPECT_EQ(listing(tableBytes(layout), dbstructure, "STOCK.DBF"),
            std::string("Structure for database :STOCK.DBF\r\n"
                        "Date of last update    : 3/ 5/89\r\n"
                        "Number of records      :       3\r\n") +
                kStructureHead +
                "CODE       Character       6        0      2\r\n"
                "DESCR      Character      20        0      8\r\n"
                "PRICE      Numeric         8        2     28\r\n"
                "INSTOCK    Logical         1        0     36\r\n"
                "ADDED      Date            8        0     37\r\n"
                "NOTES      Memo           10        0     45\r\n"
                "RATE       Unknown        10        3     55\r\n"
                "\r\n"
                "                       Record length ->   64\r\n");
}

TEST_F(ListingsTest, StructureReportPrintsNumbersAsStored) {
  struct Case {
    const char* name;
    int month, day, year;
    std::int32_t count;
    const char* dateLine;
    const char* countLine;
  };
  // The year is printed as the stored byte, neither cut to two digits nor turned into a full year.
  // The count is padded to eight places, and the nine digits of 100000000 push the line wider
  // instead of being cut.
  const Case cases[] = {
      {"zero date and count", 0, 0, 0, 0, "Date of last update    : 0/ 0/ 0",
       "Number of records      :       0"},
      {"three-digit year", 7, 14, 101, -5, "Date of last update    : 7/14/101",
       "Number of records      :      -5"},
      {"count wider than its column", 12, 31, 255, 100000000, "Date of last update    :12/31/255",
       "Number of records      :100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableLayout layout;
    layout.month = c.month;
    layout.day = c.day;
    layout.year = c.year;
    std::string bytes = tableBytes(layout);
    // Patched into the finished bytes, so the header can state a count that no records back.
    setInt32(bytes, kRecordCountAt, c.count);
    std::string report = listing(bytes, dbstructure);
    EXPECT_EQ(report, std::string("Structure for database :T.DBF\r\n") + c.dateLine + "\r\n" +
                          c.countLine + "\r\n" + kStructureHead +
                          "\r\n                       Record length ->    1\r\n");
    dbclose();
  }
}

TEST_F(ListingsTest, FieldLinesPadNamesAndNameUnknownTypes) {
  TableLayout layout;
  // An empty name still fills its ten columns. A lower-case 'n' is not taken for Numeric, and 255
  // is the largest width or decimal count a byte can hold.
  layout.fields = {{"", 'C', 1, 0}, {"TENLETTERS", 'n', 2, 0}, {"X", '\0', 255, 255}};
  std::string report = listing(tableBytes(layout), dbstructure);
  EXPECT_NE(report.find("\r\n           Character       1        0      2\r\n"
                        "TENLETTERS Unknown         2        0      3\r\n"
                        "X          Unknown       255      255      5\r\n\r\n"),
            std::string::npos)
      << report;
}

TEST_F(ListingsTest, OffsetsOfFiveDigitsAreWrittenWhole) {
  TableLayout layout;
  // Field 41 follows the delete flag and 40 fields of 255 bytes, so it starts at 2 + 40 * 255 =
  // 10202.
  for (int i = 1; i <= 41; ++i) {
    layout.fields.push_back({"F" + std::to_string(i), 'C', 255, 0});
  }
  std::string report = listing(tableBytes(layout), dbstructure);
  EXPECT_NE(report.find("\r\nF41        Character     255        0   10202\r\n"),
            std::string::npos);
}

TEST_F(ListingsTest, StructureReportAfterCloseShowsTheLastTable) {
  std::string before = listing(tableBytes(sampleTableLayout()), dbstructure);
  dbclose();
  CapturedConsole console;
  // Closing must leave the header and field data in place, because the report is built from them
  // again.
  dbstructure();
  EXPECT_EQ(console.output(), before);
}

TEST_F(ListingsTest, DumpWritesEveryRecordRawBetweenMarks) {
  TableLayout layout;
  layout.fields = {{"CODE", 'C', 6, 0}, {"QTY", 'N', 4, 0}};
  // Each record is 1 + 6 + 4 = 11 bytes including the delete flag, so the deleted third record
  // shows its '*' right after the opening mark.
  layout.records = {" A-100   12", " B-200    7", "*C-300  140"};
  EXPECT_EQ(listing(tableBytes(layout), dbdump),
            "! A-100   12!\r\n! B-200    7!\r\n!*C-300  140!\r\n");
}

TEST_F(ListingsTest, DumpPassesEveryByteUnchanged) {
  std::string record(" ", 1);
  for (int c = 0; c < 256; ++c) {
    record += static_cast<char>(c);
  }
  TableLayout layout;
  // A field width is a single byte, so the 256 values need two fields, 255 + 1. With the flag the
  // record is 257 bytes, among them NUL, CR and LF.
  layout.fields = {{"RAW", 'C', 256 - 1, 0}, {"MORE", 'C', 1, 0}};
  layout.records = {record};
  EXPECT_EQ(listing(tableBytes(layout), dbdump), "!" + record + "!\r\n");
}

TEST_F(ListingsTest, DumpStartsAtRecordOneAndLeavesCurrentRecord) {
  std::string bytes = tableBytes(sampleTableLayout());
  dir.write("T.DBF", bytes);
  dbopen(text(dir.path() + "/T.DBF"));
  // The dump must neither start from this record nor move it.
  dbgoto(2);
  CapturedConsole console;
  dbdump();
  EXPECT_EQ(console.output(), "! Apple        1.500T   42!\r\n! Banana      12.346n   -7!\r\n");
  EXPECT_EQ(Table.CurrentRecord, 2);
}

TEST_F(ListingsTest, DumpOfMissingRecordsStopsAtTheFirst) {
  std::string bytes = tableBytes(sampleTableLayout());
  setInt32(bytes, kRecordCountAt, 2000000000);
  // Only 7 of the third record's 25 bytes exist. They overwrite " Banana" in the buffer and the
  // other 18 bytes still come from record two, so the partial record is printed with that tail.
  // The next read finds nothing and ends the dump.
  bytes += " Cherry";
  EXPECT_EQ(listing(bytes, dbdump),
            "! Apple        1.500T   42!\r\n! Banana      12.346n   -7!\r\n"
            "! Cherry      12.346n   -7!\r\nError reading record..\r\n");
}

TEST_F(ListingsTest, DumpWithRecordLengthZeroReportsOnce) {
  std::string bytes = tableBytes(sampleTableLayout());
  // The header still counts two records, yet the message comes once, because the first failure
  // ends the dump.
  setInt16(bytes, kRecordLengthAt, 0);
  EXPECT_EQ(listing(bytes, dbdump), "Error reading record..\r\n");
}

TEST_F(ListingsTest, DumpWritesNothingForNoOrNegativeCount) {
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    std::string bytes = tableBytes(sampleTableLayout());
    setInt32(bytes, kRecordCountAt, count);
    EXPECT_EQ(listing(bytes, dbdump), "");
    dbclose();
  }
}

TEST_F(ListingsTest, DumpWritesRecordsLongerThanTheBufferWhole) {
  TableLayout layout;
  layout.recordLength = 5000;
  std::string first(5000, 'a');
  std::string second(5000, 'b');
  // A distinct last byte shows whether the end of the record was lost or shifted.
  first[4999] = 'Z';
  std::string bytes = tableBytes(layout) + first + second;
  // The layout lists no records of its own, so the count has to be set to match the two appended
  // by hand.
  setInt32(bytes, kRecordCountAt, 2);
  EXPECT_EQ(listing(bytes, dbdump), "!" + first + "!\r\n!" + second + "!\r\n");
}

}  // namespace
