// dbfexport on Windows with no console: its bytes in binary, standard input
// as a pipe, its exit statuses, and an output file renamed into place.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

namespace {

// Rows end in a bare \n, so a run whose standard output went through text mode would send \r\n and
// fail the comparisons.
const char kSampleCsv[] =
    "ALPHA,REAL,BOOLEAN,INTEGER\nApple,1.500,true,42\nBanana,12.346,false,-7\n";

TEST(WindowsDbfexportTest, EachFormatInBinary) {
  TempDir dir;
  dir.write("sample.dbf", tableBytes(sampleTableLayout()));
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // With -n1 only the Apple row is expected, not Banana. The SQL case takes its table name,
  // sample, from sample.dbf and writes the logical true as 1, where CSV and JSON Lines keep the
  // word true.
  const Case cases[] = {
      {{"sample.dbf"}, kSampleCsv},
      {{"--crlf", "-n1", "sample.dbf"}, "ALPHA,REAL,BOOLEAN,INTEGER\r\nApple,1.500,true,42\r\n"},
      {{"-f", "jsonl", "-n1", "sample.dbf"},
       "{\"ALPHA\":\"Apple\",\"REAL\":1.500,\"BOOLEAN\":true,\"INTEGER\":42}\n"},
      {{"-f", "sql", "--dialect=sqlite", "-n1", "sample.dbf"},
       "BEGIN;\nCREATE TABLE \"sample\" (\"ALPHA\" TEXT, \"REAL\" NUMERIC, \"BOOLEAN\" "
       "BOOLEAN, \"INTEGER\" NUMERIC);\nINSERT INTO \"sample\" VALUES "
       "('Apple',1.500,1,42);\nCOMMIT;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    RunResult run = runWithoutTerminal(DBFEXPORT_PATH, dir.path(), {}, c.arguments);
    EXPECT_EQ(run.output, c.expected);
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(WindowsDbfexportTest, StandardInputPipeAndStatuses) {
  TempDir dir;
  // The directory is still empty here, so the rows can come only from the bytes piped in for the
  // "-" argument.
  RunResult piped = runWithoutTerminal(DBFEXPORT_PATH, dir.path(),
                                       {tableBytes(sampleTableLayout()), true}, {"-"});
  EXPECT_EQ(piped.output, kSampleCsv);
  EXPECT_EQ(piped.exitStatus, 0);
  // A table that cannot be found exits with 3 and prints nothing to output, while an unknown
  // option exits with 2, so callers can tell the two apart.
  RunResult missing = runWithoutTerminal(DBFEXPORT_PATH, dir.path(), {}, {"missing.dbf"});
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.exitStatus, 3);
  RunResult usage = runWithoutTerminal(DBFEXPORT_PATH, dir.path(), {}, {"--bogus"});
  EXPECT_EQ(usage.exitStatus, 2);
}

TEST(WindowsDbfexportTest, OutputFileAppearsWhole) {
  TempDir dir;
  dir.write("sample.dbf", tableBytes(sampleTableLayout()));
  // An existing out.csv makes the first run replace a file, which on Windows a plain rename
  // refuses to do.
  dir.write("out.csv", "old");
  RunResult run =
      runWithoutTerminal(DBFEXPORT_PATH, dir.path(), {}, {"-o", "out.csv", "sample.dbf"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile(dir.path() + "/out.csv"), kSampleCsv);
  // The failed run must leave the rows of the first run in place, neither emptied nor cut short.
  RunResult failed =
      runWithoutTerminal(DBFEXPORT_PATH, dir.path(), {}, {"-o", "out.csv", "missing.dbf"});
  EXPECT_EQ(failed.exitStatus, 3);
  EXPECT_EQ(readFile(dir.path() + "/out.csv"), kSampleCsv);
  WIN32_FIND_DATAA found;
  // No match gives INVALID_HANDLE_VALUE, which is the passing result: neither run left a temporary
  // file beside out.csv. A handle that does come back is closed, since EXPECT_EQ lets the test go
  // on.
  HANDLE search = FindFirstFileA((dir.path() + "\\out.csv.tmp-*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
  }
}

// Names the file system takes as one are one output, and an output that is
// the table is refused, whatever case it is written in.
TEST(WindowsDbfexportTest, NamesOfOneFileAreRefused) {
  TempDir dir;
  std::string table = tableBytes(sampleTableLayout());
  CreateDirectoryA((dir.path() + "\\a").c_str(), nullptr);
  CreateDirectoryA((dir.path() + "\\b").c_str(), nullptr);
  CreateDirectoryA((dir.path() + "\\out").c_str(), nullptr);
  // The two tables need separate directories, because t.dbf and T.DBF in one directory would be
  // the same file.
  dir.write("a\\t.dbf", table);
  dir.write("b\\T.DBF", table);
  // In the first case both tables would export to one name in out, t.csv and T.csv differing only
  // in case.
  const std::vector<std::string> cases[] = {
      {"-d", "out", "a\\t.dbf", "b\\T.DBF"},
      {"-o", "A\\T.DBF", "a\\t.dbf"},
      {"-o", "a\\t.dbf", "--info", "a\\t.dbf"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // The second argument labels the case, as two of the three begin with -o.
    SCOPED_TRACE(arguments[1]);
    RunResult run = runWithoutTerminal(DBFEXPORT_PATH, dir.path(), {}, arguments);
    EXPECT_EQ(run.exitStatus, 2);
  }
  EXPECT_EQ(readFile(dir.path() + "\\a\\t.dbf"), table);
  WIN32_FIND_DATAA found;
  // The trailing * also catches temporary names such as t.csv.tmp-1, so a refused run must leave
  // nothing behind in out.
  HANDLE search = FindFirstFileA((dir.path() + "\\out\\*.csv*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
  }
}

}  // namespace
