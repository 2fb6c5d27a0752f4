// dbfdemo end to end on the sample table and on tables that fall short.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/program_texts.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Runs the program at DBFDEMO_PATH on a TEST.DBF and compares the complete text it prints, from
// title to closing line. structureOf builds the structure report out of the parts that vary, the
// record count, the field lines and the record length, while the update date is fixed to the one
// in the expected tables. The tests vary one thing at a time: the terminal, the case of the file
// name, the number of records, the fields, or whether there is a table at all.
std::string structureOf(int records, const std::string& fieldLines, int recordLength) {
  char count[40];
  std::snprintf(count, sizeof count, "Number of records      :%8d\r\n", records);
  char length[60];
  std::snprintf(length, sizeof length, "                       Record length -> %4d\r\n",
                recordLength);
  return std::string(
             "Structure for database :TEST.DBF\r\n"
             "Date of last update    : 3/15/90\r\n") +
         count +
         "Column     Type       Width  Decimals Offset\r\n"
         "---------- ---------- ------ -------- ------\r\n"
         "           Delete Flg      1               1\r\n" +
         fieldLines + "\r\n" + length;
}

const char kSampleFields[] =
    "ALPHA      Character      10        0      2\r\n"
    "REAL       Numeric         8        3     12\r\n"
    "BOOLEAN    Logical         1        0     20\r\n"
    "INTEGER    Numeric         5        0     21\r\n";

// The complete expected run on the sample table. Its record length of 25 is the flag byte plus the
// widths 10, 8, 1 and 5.
const std::string kSampleRun =
    std::string(kTitle) + structureOf(2, kSampleFields, 25) + kSampleFieldAccess + kClosing;

TEST(DbfdemoTest, BundledSampleWithoutTerminal) {
  RunResult run = runWithoutTerminal(DBFDEMO_PATH, std::string(DBFREAD_SOURCE_DIR) + "/examples");
  EXPECT_EQ(run.output, kSampleRun);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(DbfdemoTest, SampleInATerminalWithLowerCaseName) {
  TempDir dir;
  dir.write("test.dbf", tableBytes(sampleTableLayout()));
  TerminalSession session(DBFDEMO_PATH, dir.path());
  RunResult run = session.finish();
  // In a terminal the same text follows two control sequences, cursor home and erase screen;
  // without one they are not sent.
  EXPECT_EQ(run.output, "\x1b[H\x1b[2J" + kSampleRun);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(DbfdemoTest, OneRecordCannotFindRecordTwo) {
  TempDir dir;
  TableLayout layout = sampleTableLayout();
  layout.records.pop_back();
  dir.write("TEST.DBF", tableBytes(layout));
  RunResult run = runWithoutTerminal(DBFDEMO_PATH, dir.path());
  // Going to record 2 fails, and the run carries on with record 1 as the current one, so its
  // values are still printed.
  EXPECT_EQ(run.output, std::string(kTitle) + structureOf(1, kSampleFields, 25) +
                            "Record 1 field ALPHA = Apple     \r\n"
                            "dbgoto returned error, Could not find record 2\r\n"
                            "Record 1 field INTEGER = 42\r\n"
                            "Record 1 field BOOLEAN = TRUE\r\n" +
                            kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(DbfdemoTest, EmptyTableIsUnableToOpen) {
  TempDir dir;
  dir.write("TEST.DBF", "");
  RunResult run = runWithoutTerminal(DBFDEMO_PATH, dir.path());
  // An empty file is reported and the run ends normally with the closing text, unlike the absent
  // file in the next test.
  EXPECT_EQ(run.output, std::string(kTitle) + "Unable to open Dbase file TEST.DBF\r\n" + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(DbfdemoTest, MissingTableStopsWithErrorTwo) {
  TempDir dir;
  RunResult run = runWithoutTerminal(DBFDEMO_PATH, dir.path());
  // The - 1 drops the NUL that sizeof counts, and 21 is the length of "Runtime error 002 at ".
  EXPECT_EQ(run.output.substr(0, sizeof kTitle - 1 + 21),
            std::string(kTitle) + "Runtime error 002 at ");
  // The 33 characters are those 21, ten for an address such as 0000:0000 with its full stop, and
  // CR LF, so no closing text can follow.
  EXPECT_EQ(run.output.size(), sizeof kTitle - 1 + 33);
  EXPECT_EQ(run.exitStatus, 2);
}

TEST(DbfdemoTest, MissingFieldsReadAsEmptyValues) {
  TempDir dir;
  TableLayout layout;
  layout.fields = {{"ALPHA", 'C', 3, 0}};
  layout.records = {" abc", " def"};
  dir.write("TEST.DBF", tableBytes(layout));
  RunResult run = runWithoutTerminal(DBFDEMO_PATH, dir.path());
  // Fields that the table does not have read as 0.00, FALSE and 0, and the run goes on.
  EXPECT_EQ(run.output, std::string(kTitle) +
                            structureOf(2, "ALPHA      Character       3        0      2\r\n", 4) +
                            "Record 1 field ALPHA = abc\r\n"
                            "Record 2 field ALPHA   = def\r\n"
                            "Record 2 field REAL    =     0.00\r\n"
                            "Record 2 field BOOLEAN = FALSE\r\n"
                            "Record 1 field INTEGER = 0\r\n"
                            "Record 1 field BOOLEAN = FALSE\r\n" +
                            kClosing);
}

}  // namespace
