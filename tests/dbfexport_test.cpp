// dbfexport end to end: the real program on built tables, every byte of its
// output and its messages compared, and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbfexport/formats/format_table.h"
#include "platform/output.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

namespace {

// One finished run. runExport fills it by position, out then err then status, after the program
// has ended, so both texts are whole; a member added here has to keep that order.
struct ExportRun {
  std::string out;
  std::string err;
  int status;  // -1 when it died of a signal
};

// How the bytes of standard input reach the program. A file can be sized and sought in; a pipe can
// only be read forward. File is also the default for runs that take no input: they get an empty
// file, so a read there ends at once instead of waiting on the terminal of the test run.
enum class Input { File, Pipe };

constexpr int kRunLimitSeconds = 30;  // a run still going then hangs: killed, status -1

// Runs dbfexport in `dir` with `arguments`, standard input holding `input`
// (as a file or through a pipe), standard output and error collected apart,
// `environment` (NAME=VALUE) added to its own.
ExportRun runExport(const TempDir& dir, const std::vector<std::string>& arguments,
                    const std::string& input = "", Input from = Input::File,
                    const std::vector<std::string>& environment = {}) {
  // The three streams live in the test's own folder under names that start with a dot, which is
  // what filesIn leaves out when a test compares the folder's contents.
  std::string inPath = dir.path() + "/.stdin";
  std::string outPath = dir.path() + "/.stdout";
  std::string errPath = dir.path() + "/.stderr";
  int feed[2] = {-1, -1};
  if (from == Input::Pipe) {
    EXPECT_EQ(pipe(feed), 0);
  } else {
    dir.write(".stdin", input);
  }
  pid_t pid = fork();
  // The child opens its streams itself, so the parent's descriptors stay as they are. Output and
  // error go to separate files, which lets a test compare either one byte for byte without the two
  // mixing.
  if (pid == 0) {
    int in = from == Input::Pipe ? feed[0] : open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Without this close the child would hold a writing end of its own input pipe, and its read
    // for end of file would wait for itself after the parent had closed the other copy.
    if (from == Input::Pipe) {
      close(feed[1]);
    }
    execProgram(DBFEXPORT_PATH, dir.path(), arguments, environment);
  }
  // The parent gives up its reading end before it writes. If the program refuses its arguments and
  // exits without reading, the write then fails at once, where with a reader still open it could
  // block on a full pipe.
  if (from == Input::Pipe) {
    close(feed[0]);
    // A program that exits early turns the write into SIGPIPE, which would end the whole test
    // process, so it is ignored for that one write and its result dropped. This happens after the
    // fork on purpose: an ignored signal stays ignored across exec, and the child would run with a
    // different SIGPIPE than a shell gives it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    (void)!write(feed[1], input.data(), input.size());
    sigaction(SIGPIPE, &previous, nullptr);
    // This close is what the program sees as the end of its input; it has to come before the wait
    // below, or both sides would wait for each other.
    close(feed[1]);
  }
  int waitStatus = 0;
  // The child is polled every 10 ms, so the limit of 30 seconds is 30 * 100 = 3000 rounds. After
  // SIGKILL the second waitpid collects the child and overwrites waitStatus, which then says
  // "signalled", and the run ends with status -1 instead of hanging the suite.
  for (int waited = 0; waitpid(pid, &waitStatus, WNOHANG) == 0; ++waited) {
    if (waited == kRunLimitSeconds * 100) {
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      break;
    }
    usleep(10000);
  }
  // Read only now that the child has been waited for, and before the files are removed below.
  ExportRun run{readFile(outPath), readFile(errPath),
                WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1};
  // In pipe mode there is no input file and this remove simply fails, which is not looked at.
  // Taking the files away keeps one run's text from being read as the next one's.
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

// Character, number, logical and date fields; one record deleted, one with
// a quote and a comma and blank values, one with an empty name.
TableLayout peopleLayout() {
  // A record is the deletion mark, blank or '*', and then the fields at their widths with nothing
  // between them: 1 + 8 + 4 + 1 + 8 = 22 bytes. The header is 32 bytes, four descriptors of 32 and
  // a closing byte, 161 in all. The offsets expected by the --info and --check tests rest on these
  // two numbers.
  TableLayout layout;
  layout.fields = {{"NAME", 'C', 8, 0}, {"AGE", 'N', 4, 1}, {"OK", 'L', 1, 0}, {"BORN", 'D', 8, 0}};
  layout.records = {" Ann     42.5T19900131", "*Bob     -1.0F20000101", " \"a,b\"    0.5?        ",
                    "         -3.0N19991231"};
  return layout;
}

// The damaged copy: a month 13, a number of letters.
TableLayout damagedLayout() {
  // Only the records change, so the field offsets stay those of peopleLayout. The second record is
  // sound, which lets a test show that damage in one record leaves the next one's values alone.
  TableLayout layout = peopleLayout();
  layout.records = {" Ann      abcT19901331", " Eve     12.0T19900101"};
  return layout;
}

// `count` records of a character and a number field, every seventh deleted.
std::string largeTable(int count) {
  // Each record has 20 bytes: the mark, ten of CODE and nine of AMOUNT. For i = 3 it is
  // "*A00000003   -497.03": deleted since 3 % 7 == 3, the amount 3 - 500 with 3 hundredths. The
  // whole part has six places, so i - 500 must not pass 999999 or the record outgrows its fields.
  TableLayout layout;
  layout.fields = {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 9, 2}};
  for (int i = 0; i < count; ++i) {
    char record[32];
    std::snprintf(record, sizeof record, "%cA%08d %6d.%02d", i % 7 == 3 ? '*' : ' ', i, i - 500,
                  i % 100);
    layout.records.push_back(record);
  }
  return tableBytes(layout);
}

// GoogleTest builds this fixture anew for every test, so each starts with a folder of its own that
// holds just people.dbf. The programs run with that folder as their directory, which is why
// arguments and expected messages use bare file names.
class DbfexportTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("people.dbf", tableBytes(peopleLayout())); }

  ExportRun run(const std::vector<std::string>& arguments, const std::string& input = "",
                Input from = Input::File, const std::vector<std::string>& environment = {}) {
    return runExport(dir, arguments, input, from, environment);
  }

  // Bad usage: nothing written, the message and the hint, status 2.
  void expectUsageError(const std::vector<std::string>& arguments, const std::string& message) {
    ExportRun result = run(arguments);
    // A refused command line must leave standard output empty, so that a caller who redirects it
    // is not left with half a result next to an error.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "dbfexport: " + message + "\nTry 'dbfexport --help' for more information.\n");
    EXPECT_EQ(result.status, 2);
  }

  // The names in the folder, the scratch streams left out.
  std::vector<std::string> filesIn(const std::string& folder) const {
    // The order in which a folder is listed is unspecified, so the names are sorted before they
    // are compared. The sort is by byte value: capitals come first, as "T.csv" before "t.csv".
    // Folders are listed along with files.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name[0] != '.') {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

// What peopleLayout becomes by default. Bob is deleted and left out. The name with a quote and a
// comma is quoted with its quotes doubled. The '?' and the blank date are null and written as
// nothing, while the blank name is an empty text and written as "", so that the two can be told
// apart.
const char kPeopleCsv[] =
    "NAME,AGE,OK,BORN\n"
    "Ann,42.5,true,1990-01-31\n"
    "\"\"\"a,b\"\"\",0.5,,\n"
    "\"\",-3.0,false,1999-12-31\n";

TEST_F(DbfexportTest, EachFormatOnASmallTable) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* expected;
  };
  // The cases also spell the same option in different ways: "-f sql", "-fsql", "--format=jsonl"
  // and "--format text". Null takes the form each format has for it: null in JSON, \N in
  // PostgreSQL's COPY, NULL in SQLite's INSERT, a blank cell in the grid.
  const Case cases[] = {
      {"csv", {"people.dbf"}, kPeopleCsv},
      {"csv crlf",
       {"--crlf", "people.dbf"},
       "NAME,AGE,OK,BORN\r\n"
       "Ann,42.5,true,1990-01-31\r\n"
       "\"\"\"a,b\"\"\",0.5,,\r\n"
       "\"\",-3.0,false,1999-12-31\r\n"},
      {"jsonl",
       {"--format=jsonl", "people.dbf"},
       "{\"NAME\":\"Ann\",\"AGE\":42.5,\"OK\":true,\"BORN\":\"1990-01-31\"}\n"
       "{\"NAME\":\"\\\"a,b\\\"\",\"AGE\":0.5,\"OK\":null,\"BORN\":null}\n"
       "{\"NAME\":\"\",\"AGE\":-3.0,\"OK\":false,\"BORN\":\"1999-12-31\"}\n"},
      {"postgresql",
       {"-f", "sql", "people.dbf"},
       "SET client_encoding TO 'UTF8';\n"
       "BEGIN;\n"
       "CREATE TABLE \"people\" (\"NAME\" VARCHAR(8), \"AGE\" NUMERIC, \"OK\" BOOLEAN, "
       "\"BORN\" DATE);\n"
       "COPY \"people\" (\"NAME\", \"AGE\", \"OK\", \"BORN\") FROM stdin;\n"
       "Ann\t42.5\ttrue\t1990-01-31\n"
       "\"a,b\"\t0.5\t\\N\t\\N\n"
       "\t-3.0\tfalse\t1999-12-31\n"
       "\\.\n"
       "COMMIT;\n"},
      {"sqlite",
       {"-fsql", "--dialect", "sqlite", "people.dbf"},
       "BEGIN;\n"
       "CREATE TABLE \"people\" (\"NAME\" TEXT, \"AGE\" NUMERIC, \"OK\" BOOLEAN, "
       "\"BORN\" DATE);\n"
       "INSERT INTO \"people\" VALUES ('Ann',42.5,1,'1990-01-31');\n"
       "INSERT INTO \"people\" VALUES ('\"a,b\"',0.5,NULL,NULL);\n"
       "INSERT INTO \"people\" VALUES ('',-3.0,0,'1999-12-31');\n"
       "COMMIT;\n"},
      {"text",
       {"--format", "text", "people.dbf"},
       " NAME  | AGE  | OK |    BORN    \n"
       "-------+------+----+------------\n"
       " Ann   | 42.5 | t  | 1990-01-31\n"
       " \"a,b\" |  0.5 |    | \n"
       "       | -3.0 | f  | 1999-12-31\n"
       "(3 rows)\n"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportRun result = run(c.arguments);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(DbfexportTest, DeletedRecordsLimitAndTableName) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* expected;
  };
  // The limit counts records that are written. With --include-deleted two records are Ann and Bob;
  // without it, "-qn 2" passes over Bob and gives the first and the third record. "-qn" also joins
  // two short options, the last of them taking the next argument as its value.
  const Case cases[] = {
      {"deleted included",
       {"--include-deleted", "--limit=2", "people.dbf"},
       "_deleted,NAME,AGE,OK,BORN\nfalse,Ann,42.5,true,1990-01-31\ntrue,Bob,-1.0,false,2000-01-"
       "01\n"},
      {"deleted in jsonl",
       {"--include-deleted", "-n1", "-f", "jsonl", "people.dbf"},
       "{\"_deleted\":false,\"NAME\":\"Ann\",\"AGE\":42.5,\"OK\":true,\"BORN\":\"1990-01-31\"}\n"},
      {"limit skips the deleted",
       {"-qn", "2", "people.dbf"},
       "NAME,AGE,OK,BORN\nAnn,42.5,true,1990-01-31\n\"\"\"a,b\"\"\",0.5,,\n"},
      {"limit zero", {"--limit", "0", "people.dbf"}, "NAME,AGE,OK,BORN\n"},
      {"table name",
       {"-n0", "-f", "sql", "--dialect=sqlite", "--table-name=my \"t\"", "people.dbf"},
       "BEGIN;\nCREATE TABLE \"my \"\"t\"\"\" (\"NAME\" TEXT, \"AGE\" NUMERIC, \"OK\" "
       "BOOLEAN, "
       "\"BORN\" DATE);\nCOMMIT;\n"},
      {"options end at --",
       {"-n1", "--", "people.dbf"},
       "NAME,AGE,OK,BORN\nAnn,42.5,true,1990-01-31\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportRun result = run(c.arguments);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(DbfexportTest, KeepPaddingKeepsTrailingBlanks) {
  // NAME is 8 bytes wide, so Ann keeps five blanks. JSON is used here because its quotes make the
  // blanks visible in the expected text.
  ExportRun result = run({"--keep-padding", "-n1", "-f", "jsonl", "people.dbf"});
  EXPECT_EQ(result.out,
            "{\"NAME\":\"Ann     \",\"AGE\":42.5,\"OK\":true,\"BORN\":\"1990-01-31\"}\n");
  EXPECT_EQ(result.status, 0);
}

// Visual FoxPro's binary flag on a C field: shown by --info, text with its
// NUL kept by default, the field's bytes with --binary-as-bytes.
TEST_F(DbfexportTest, BinaryFlaggedFieldsAreTextOrBytes) {
  FixtureTable table;
  table.version = 0x30;
  table.languageDriver = 0x03;
  table.fields = {{"NAME", 'C', 6, 0, dbfread::kFieldBinary}, {"ID", 'I', 4}};
  // The length 6 is given because the literal holds a NUL, at which a string made from the bare
  // literal would stop. The ID that follows is four bytes, low byte first.
  table.records = {" " + std::string("Gr\0ot ", 6) + bytesLe(7, 4)};
  dir.write("flag.dbf", fixtureBytes(table));
  std::string info = run({"--info", "flag.dbf"}).out;
  EXPECT_NE(info.find("  NAME  C         6         0       1 binary\n"), std::string::npos) << info;
  EXPECT_NE(run({"--info", "-f", "jsonl", "flag.dbf"})
                .out.find("\"offset\":1,\"nullable\":false,\"binary\":true}"),
            std::string::npos);
  ExportRun text = run({"flag.dbf"});
  EXPECT_EQ(text.out, "NAME,ID\n\"Gr\xEF\xBF\xBDot\",7\n");  // the NUL as in every text
  EXPECT_EQ(text.err, "");
  // "R3IAb3Qg" is base64 of all six bytes, 47 72 00 6F 74 20: the NUL is kept as it is and the
  // trailing blank stays, whereas the text form above replaces the one and drops the other.
  EXPECT_EQ(run({"--binary-as-bytes", "-f", "jsonl", "flag.dbf"}).out,
            "{\"NAME\":\"R3IAb3Qg\",\"ID\":7}\n");
}

TEST_F(DbfexportTest, DuplicateAndEmptyNamesBecomeUnique) {
  TableLayout layout;
  layout.fields = {
      {"A", 'C', 1, 0}, {"A", 'C', 1, 0}, {"", 'C', 1, 0}, {"a", 'C', 1, 0}, {"A_2", 'C', 1, 0}};
  layout.records = {" 12345"};
  dir.write("names.dbf", tableBytes(layout));
  ExportRun result = run({"-q", "names.dbf"});
  // Names are made unique without regard to case, in field order. The second A becomes A_2. The
  // empty name takes its position, FIELD_3. For "a", both A and A_2 are taken, so it becomes a_3.
  // The field really called A_2 comes too late for its own name and becomes A_2_2.
  EXPECT_EQ(result.out, "A,A_2,FIELD_3,a_3,A_2_2\n1,2,3,4,5\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // Without --quiet the reader's word on the names is summed up.
  EXPECT_EQ(run({"names.dbf"}).err, "dbfexport: names.dbf: 3 defects, run --check for the list\n");
}

// `count` one-character fields and one record.
std::string wideTable(int count) {
  // One descriptor of 32 bytes per field makes the header 32 + 2000 * 32 + 1 = 64,033 bytes for
  // the widest table used here. The header length is a 16-bit number, so a table of much more than
  // 2,000 such fields could not state it.
  TableLayout layout;
  std::string record = " ";
  for (int f = 0; f < count; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "F%d", f);
    layout.fields.push_back({name, 'C', 1, 0});
    record += 'x';
  }
  layout.records = {record};
  return tableBytes(layout);
}

TEST_F(DbfexportTest, SqlOfMoreColumnsThanTheDatabaseTakesIsRefused) {
  dir.write("1600.dbf", wideTable(1600));
  dir.write("2000.dbf", wideTable(2000));
  struct Case {
    std::vector<std::string> arguments;
    const char* refusal;  // nullptr: written
  };
  // Each limit is tried at its exact value and one above it. The extra column comes from
  // --include-deleted, which adds _deleted, so the same table is accepted without the option and
  // refused with it. JSON lines have no such limit and take the 2,001 columns.
  const Case cases[] = {
      {{"-fsql", "1600.dbf"}, nullptr},
      {{"-fsql", "--include-deleted", "1600.dbf"},
       "1601 columns, more than the 1600 of a PostgreSQL table; use --format=jsonl"},
      {{"-fsql", "--dialect=sqlite", "2000.dbf"}, nullptr},
      {{"-fsql", "--dialect=sqlite", "--include-deleted", "2000.dbf"},
       "2001 columns, more than the 2000 of a SQLite table; use --format=jsonl"},
      {{"-fjsonl", "--include-deleted", "2000.dbf"}, nullptr},
  };
  for (const Case& c : cases) {
    // The last argument is the table, so the one before it is the option that tells the cases
    // apart. Every case therefore needs at least two arguments.
    SCOPED_TRACE(c.arguments[c.arguments.size() - 2]);
    ExportRun result = run(c.arguments);
    if (c.refusal == nullptr) {
      EXPECT_GT(result.out.size(), 1600u);
      EXPECT_EQ(result.status, 0);
      continue;
    }
    // The column count is known from the header, so the refusal comes before the first byte of
    // SQL.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "dbfexport: " + c.arguments.back() + ": " + c.refusal + "\n");
    EXPECT_EQ(result.status, 4);
  }
  // Nothing is left under --output either.
  EXPECT_EQ(run({"-fsql", "--include-deleted", "-o", "wide.sql", "1600.dbf"}).status, 4);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/wide.sql"));
}

TEST_F(DbfexportTest, ColumnNamesDecodeByTheTablesCodePage) {
  TableLayout layout;
  layout.fields = {{"NOMD\xC9PART", 'C', 1, 0}};
  layout.records = {" x"};
  // The language driver is byte 29 of the header and is set in the finished bytes. The field name
  // holds the single byte C9.
  std::string bytes = tableBytes(layout);
  bytes[29] = '\x57';  // language driver: cp1252
  dir.write("departs.dbf", bytes);
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // The same byte C9 read three ways: É in cp1252, the page the table declares; a box-drawing
  // corner in cp437, where --encoding overrides the table; and U+FFFD in UTF-8, where C9 would
  // have to be followed by a continuation byte and is followed by 'P'.
  const Case cases[] = {
      {{"departs.dbf"}, "NOMD\xC3\x89PART\nx\n"},
      {{"--encoding=cp437", "departs.dbf"}, "NOMD\xE2\x95\x94PART\nx\n"},
      {{"-f", "jsonl", "--encoding=utf-8", "departs.dbf"}, "{\"NOMD\xEF\xBF\xBDPART\":\"x\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ExportRun result = run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_NE(run({"--info", "departs.dbf"}).out.find("NOMD\xC3\x89PART"), std::string::npos);
}

TEST_F(DbfexportTest, TableWithoutFieldsGivesValidEmptyOutput) {
  TableLayout layout;
  layout.records = {" ", " "};
  dir.write("bare.dbf", tableBytes(layout));
  struct Case {
    const char* format;
    std::vector<std::string> extra;
    const char* expected;
  };
  // A record here is nothing but its deletion mark, yet two records must stay two rows where the
  // format can say so. PostgreSQL accepts a table without columns and takes an empty line per row.
  // SQLite does not, so a column _empty is made and filled with NULL.
  const Case cases[] = {
      {"csv", {}, ""},
      {"jsonl", {}, "{}\n{}\n"},
      {"sql",
       {},
       "SET client_encoding TO 'UTF8';\nBEGIN;\nCREATE TABLE \"bare\" ();\n"
       "COPY \"bare\" FROM stdin;\n\n\n\\.\nCOMMIT;\n"},
      {"sql",
       {"--dialect=sqlite"},
       "BEGIN;\nCREATE TABLE \"bare\" (\"_empty\" INTEGER);\nINSERT INTO \"bare\" VALUES (NULL);\n"
       "INSERT INTO \"bare\" VALUES (NULL);\nCOMMIT;\n"},
      {"text", {}, "(2 rows)\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> arguments = {"-f", c.format, "bare.dbf"};
    // The extra options go in front, which keeps the table the last argument.
    arguments.insert(arguments.begin(), c.extra.begin(), c.extra.end());
    ExportRun result = run(arguments);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(DbfexportTest, StandardInputThroughAPipe) {
  std::string bytes = tableBytes(peopleLayout());
  for (Input from : {Input::Pipe, Input::File}) {
    SCOPED_TRACE(from == Input::Pipe ? "pipe" : "file");
    ExportRun result = run({"-"}, bytes, from);
    EXPECT_EQ(result.out, kPeopleCsv);
    EXPECT_EQ(result.status, 0);
  }
  // A pipe a parent left non-blocking, its bytes late: waited on.
  StreamRun late;
  // Reads on this pipe fail with "nothing there yet" for the first 300 ms. A reader that took that
  // for the end of the input or for an error would give no table; the run has to wait and then
  // export all of it.
  late.stdinBytes = bytes;
  late.stdinIsPipe = true;
  late.nonBlocking = true;
  late.stdinDelayMs = 300;
  RunResult waited = runWithoutTerminal(DBFEXPORT_PATH, dir.path(), late, {"-"});
  EXPECT_EQ(waited.output, kPeopleCsv);
  EXPECT_EQ(waited.exitStatus, 0);
  // Without a file name there is no stem to call the table by, so the SQL names it "stdin". -n0
  // keeps the output down to the statements around the rows.
  ExportRun sql = run({"-f", "sql", "-n0", "-"}, bytes, Input::Pipe);
  EXPECT_NE(sql.out.find("CREATE TABLE \"stdin\" "), std::string::npos);
  // A pipe's records are counted by reading them.
  ExportRun info = run({"--info", "-"}, bytes, Input::Pipe);
  EXPECT_NE(info.out.find("\nrecords:        4 in the header, 4 in the file\n"), std::string::npos)
      << info.out;
}

// A dBASE III table whose memo field points into a .dbt of 512-byte blocks.
void writeMemoTable(const TempDir& dir) {
  // The ten bytes of NOTE hold a block number as right-aligned digits. Block 1 starts at byte 512
  // of the memo file and block 2 at byte 1024. Ten blanks, as in the second record, mean that
  // there is no memo, and become null.
  TableLayout layout;
  layout.fields = {{"ID", 'N', 2, 0}, {"NOTE", 'M', 10, 0}};
  layout.records = {"  1         1", "  2          ", "  3         2"};
  std::string table = tableBytes(layout);
  // Version byte 83 hex marks a dBASE III table that has a memo file.
  table[0] = '\x83';
  dir.write("notes.dbf", table);
  // Block 0 is the file's header, with the number of the next free block, 3, in its first bytes.
  // Each memo is padded with zeros to a full block, and its text ends at the bytes 1A.
  std::string memo(512, '\0');
  memo[0] = 3;
  memo += std::string("first, \"quoted\"\nline\x1A\x1A", 23);
  memo.resize(1024, '\0');
  memo += std::string("second\x1A\x1A", 8);
  memo.resize(1536, '\0');
  dir.write("notes.dbt", memo);
}

TEST_F(DbfexportTest, MemosBesideTheTableAndThroughAPipe) {
  writeMemoTable(dir);
  std::string info = run({"--info", "notes.dbf"}).out;
  // The program itself is asked whether it found the memo file, so the same test serves builds
  // with and without memo support.
  if (info.find("memo file:      none") != std::string::npos ||
      info.find("memo file:      missing") != std::string::npos) {
    GTEST_SKIP() << "this build reads no memo files";
  }
  const char kExpected[] =
      "{\"ID\":1,\"NOTE\":\"first, \\\"quoted\\\"\\nline\"}\n"
      "{\"ID\":2,\"NOTE\":null}\n"
      "{\"ID\":3,\"NOTE\":\"second\"}\n";
  ExportRun beside = run({"-f", "jsonl", "notes.dbf"});
  EXPECT_EQ(beside.out, kExpected);
  EXPECT_EQ(beside.status, 0);
  // The table comes through the pipe and the memo file still from the disk, since memos are
  // reached by block number and not in the order of the file. The result has to be the same bytes
  // as with the table opened by name.
  ExportRun piped = run({"-f", "jsonl", "--memo=notes.dbt", "-"},
                        readFile(dir.path() + "/notes.dbf"), Input::Pipe);
  EXPECT_EQ(piped.out, kExpected);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
  // Here the option follows the operand "-", which must be accepted as well.
  ExportRun csv =
      run({"-", "--memo", "notes.dbt"}, readFile(dir.path() + "/notes.dbf"), Input::Pipe);
  EXPECT_EQ(csv.out, "ID,NOTE\n1,\"first, \"\"quoted\"\"\nline\"\n2,\n3,second\n");
  // A memo file the user named and that is missing ends the run with status 3 and no output. One
  // that is merely looked for beside the table and not found costs a defect and null memos, as the
  // last case shows.
  ExportRun missing = run({"--memo=gone.dbt", "notes.dbf"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "dbfexport: gone.dbt: No such file or directory\n");
  EXPECT_EQ(missing.status, 3);
  // From a pipe without --memo, the memos are null and the option is named.
  ExportRun bare = run({"-f", "jsonl", "-"}, readFile(dir.path() + "/notes.dbf"), Input::Pipe);
  EXPECT_EQ(bare.out,
            "{\"ID\":1,\"NOTE\":null}\n{\"ID\":2,\"NOTE\":null}\n{\"ID\":3,\"NOTE\":null}\n");
  EXPECT_EQ(bare.err,
            "dbfexport: -: the table has memo fields, and a table on standard input has no memo "
            "file beside it: name it with --memo=FILE\n"
            "dbfexport: -: 1 defect, run --check for the list\n");
  EXPECT_EQ(bare.status, 0);
}

TEST_F(DbfexportTest, LikelyWrongCodePagesAreNamedWithTheEncodingThatHelps) {
  TableLayout layout;
  layout.fields = {{"CITY", 'C', 12, 0}};
  // The two bytes C3 BC are ü in UTF-8. Read by the declared cp1252 they are two characters, "Ã¼",
  // which is the garbled text expected below.
  layout.records = {" M\xC3\xBCnchen    ", " Berlin      "};
  std::string utf8 = tableBytes(layout);
  utf8[29] = 0x03;  // the language driver of cp1252
  dir.write("utf8.dbf", utf8);
  // DF is ß in cp1252. Followed by a blank it cannot be UTF-8, and as no page is declared the
  // value falls back to cp437, where DF is a block character.
  layout.records = {" gro\xDF        ", " Berlin      "};
  dir.write("dos.dbf", tableBytes(layout));
  const std::string declared =
      "the table declares cp1252, but its 1 non-ASCII text value is valid UTF-8: if it was "
      "written in UTF-8, read it with --encoding=utf-8";
  const std::string undeclared =
      "1 text value is not UTF-8 and read as cp437, since the table declares no code page: name "
      "its page with --encoding, such as --encoding=cp1252 (Windows) or --encoding=cp850 (DOS)";
  // Values are written by the table's own declaration even when that looks wrong; the message is
  // advice and leaves the status at 0. It counts one value because "Berlin" is pure ASCII and
  // reads the same in each of these pages.
  ExportRun wrong = run({"utf8.dbf"});
  EXPECT_EQ(wrong.out, "CITY\nM\xC3\x83\xC2\xBCnchen\nBerlin\n");
  EXPECT_EQ(wrong.err, "dbfexport: utf8.dbf: " + declared + "\n");
  EXPECT_EQ(wrong.status, 0);
  // --info gives the same sentence, on a line of its own indented by 16 blanks under the code
  // page.
  EXPECT_NE(run({"--info", "utf8.dbf"}).out.find("\n                " + declared + "\n"),
            std::string::npos);
  ExportRun right = run({"--encoding=utf-8", "utf8.dbf"});
  EXPECT_EQ(right.out, "CITY\nM\xC3\xBCnchen\nBerlin\n");
  EXPECT_EQ(right.err, "");
  ExportRun fallback = run({"dos.dbf"});
  EXPECT_EQ(fallback.err, "dbfexport: dos.dbf: " + undeclared + "\n");
  EXPECT_NE(run({"--info", "dos.dbf"}).out.find("\n                " + undeclared + "\n"),
            std::string::npos);
  EXPECT_EQ(run({"--encoding=cp1252", "dos.dbf"}).out, "CITY\ngro\xC3\x9F\nBerlin\n");
  EXPECT_EQ(run({"--quiet", "dos.dbf"}).err, "");
  // ASCII text alone says nothing.
  EXPECT_EQ(run({"people.dbf"}).err, "");
}

// What lies where a memo file or .cpg would be and is no regular file is not
// taken, and is not waited on: a FIFO without a writer, a device, a folder.
TEST_F(DbfexportTest, FilesBesideTheTableAreTakenOnlyWhenRegular) {
  writeMemoTable(dir);
  std::string memo = dir.path() + "/notes.dbt";
  std::string cpg = dir.path() + "/notes.cpg";
  // The lambdas return nothing, which the ASSERT macros require. A failed ASSERT leaves just the
  // lambda.
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"FIFOs",
       [&] {
         ASSERT_EQ(mkfifo(memo.c_str(), 0600), 0);
         ASSERT_EQ(mkfifo(cpg.c_str(), 0600), 0);
       }},
      {"devices",
       [&] {
         ASSERT_EQ(symlink("/dev/zero", memo.c_str()), 0);
         ASSERT_EQ(symlink("/dev/null", cpg.c_str()), 0);
       }},
      {"folders",
       [&] {
         ASSERT_EQ(mkdir(memo.c_str(), 0700), 0);
         ASSERT_EQ(mkdir(cpg.c_str(), 0700), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first round has to clear away the real notes.dbt, and the later ones what the round
    // before made, since mkfifo, symlink and mkdir all fail on a name that exists. For a link,
    // remove_all takes the link and leaves the device behind it.
    std::filesystem::remove_all(memo);
    c.make();
    // Opening a FIFO for reading blocks until a writer comes, and /dev/zero has no end, so taking
    // either would hang this run until runExport kills it and returns -1. Status 0 shows that the
    // kind of file was looked at first.
    ExportRun result = run({"-f", "jsonl", "notes.dbf"});
    EXPECT_EQ(result.out,
              "{\"ID\":1,\"NOTE\":null}\n{\"ID\":2,\"NOTE\":null}\n{\"ID\":3,\"NOTE\":null}\n");
    EXPECT_EQ(result.err, "dbfexport: notes.dbf: 1 defect, run --check for the list\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(run({"--info", "notes.dbf"}).out.find("\nmemo file:      missing\n"),
              std::string::npos);
    // One such table holds up no other in a batch.
    std::filesystem::remove_all(dir.path() + "/out");
    std::filesystem::create_directory(dir.path() + "/out");
    EXPECT_EQ(run({"-q", "-d", "out", "-j2", "notes.dbf", "people.dbf"}).status, 0);
    EXPECT_EQ(filesIn(dir.path() + "/out"), (std::vector<std::string>{"notes.csv", "people.csv"}));
    std::filesystem::remove_all(cpg);
  }
}

#ifdef DBFREAD_FAULT_SHIM
// The library that LD_PRELOAD puts into the program to count its system calls and make chosen ones
// fail. As a null pointer where the build has none, it lets the tests compile everywhere and skip
// themselves at run time.
constexpr const char* kFaultShim = DBFREAD_FAULT_SHIM;
#else
constexpr const char* kFaultShim = nullptr;
#endif

// The ordinal among the calls named `call` of the first one after the last
// open of the file named `suffix` (the open itself for "open"), as the fault
// shim counts them; 0 when there is none. The last open is the export's: a
// check of the output against the table may open it before.
int ordinalAfterOpen(const std::string& trace, const std::string& suffix, const std::string& call) {
  // A trace has one call per line, its name first. Take "open notes.dbf", "pread 3", "pread 3",
  // "open notes.dbt", "pread 4" and ask for the pread after notes.dbt: the first two reads raise
  // ordinal to 2, the open sets opened, and the last read is number 3, the result.
  std::istringstream lines(trace);
  int ordinal = 0;
  int found = 0;
  bool opened = false;
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(0, line.find(' '));
    // Where the suffix would start if the line ends in it; the min keeps this from wrapping when
    // the line is shorter. The character before it must be a blank or a slash, so that
    // "mynotes.dbt" is not taken for "notes.dbt".
    std::size_t at = line.size() - std::min(line.size(), suffix.size());
    if (name == "open" && line.compare(at, std::string::npos, suffix) == 0 &&
        (line[at - 1] == ' ' || line[at - 1] == '/')) {
      opened = true;
      // Each later open of the file forgets what was found after the earlier one, which makes the
      // last open decide.
      found = 0;
    }
    // Every call of this name is counted, those before the open too, since the shim numbers them
    // from the start of the run. The count comes after the check for the open and before the test
    // of found: when call is "open", the line that sets opened is then also the one that is found.
    ordinal += name == call ? 1 : 0;
    if (opened && name == call && found == 0) {
      found = ordinal;
    }
  }
  return found;
}

// A memo file or .cpg that is there and cannot be read fails the table, as a
// memo file named by --memo that is missing does; none is taken as missing.
TEST_F(DbfexportTest, FilesBesideTheTableThatCannotBeReadEndWithStatusThree) {
  if (kFaultShim == nullptr || std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the fault shim needs the GNU C library, no sanitizer and no wrapper";
  }
  writeMemoTable(dir);
  dir.write("notes.cpg", "cp1252\n");
  std::string tracePath = dir.path() + "/.trace";
  // A first run without failures records which call is which. Its ordinals hold for the runs below
  // because these read the same files in the same order up to the failing call; the output format
  // does not change that.
  ExportRun clean = run({"-q", "notes.dbf"}, "", Input::File,
                        {std::string("LD_PRELOAD=") + kFaultShim,
                         "DBFREAD_FAULTS=", "DBFREAD_FAULT_TRACE=" + tracePath});
  ASSERT_EQ(clean.status, 0);
  std::string trace = readFile(tracePath);
  struct Case {
    const char* fault;
    const char* file;
    const char* call;
    const char* message;
  };
  // Opening and reading fail separately. The memo file is read with pread and the .cpg with read,
  // so each case names the call its file really uses.
  const Case cases[] = {
      {"EACCES", "notes.dbt", "open", "memo file notes.dbt: Permission denied"},
      {"EMFILE", "notes.dbt", "open", "memo file notes.dbt: Too many open files"},
      {"EIO", "notes.dbt", "pread", "memo file notes.dbt: Input/output error"},
      {"EACCES", "notes.cpg", "open", "code page file notes.cpg: Permission denied"},
      {"EIO", "notes.cpg", "read", "code page file notes.cpg: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.call + " " + c.file);
    int ordinal = ordinalAfterOpen(trace, c.file, c.call);
    // Ordinal 0 would mean that the file was not opened or not read that way. The failure asked
    // for below would then not happen, and the test would blame the program for it.
    ASSERT_GT(ordinal, 0) << trace;
    for (const char* format : {"csv", "jsonl"}) {
      // The shim is told the error, the ordinal and the call, for instance "EACCES 3 open" to make
      // the third open fail.
      ExportRun failed = run(
          {"-f", format, "notes.dbf"}, "", Input::File,
          {std::string("LD_PRELOAD=") + kFaultShim, std::string("DBFREAD_FAULTS=") + c.fault + " " +
                                                        std::to_string(ordinal) + " " + c.call});
      // Not even the CSV header line is out: the files beside the table are opened and checked
      // before the first byte is written.
      EXPECT_EQ(failed.out, "");
      EXPECT_EQ(failed.err, std::string("dbfexport: notes.dbf: ") + c.message + "\n");
      EXPECT_EQ(failed.status, 3);
    }
  }
}

// The search for the files beside 500 tables lists their folder once a run,
// however many other files it holds and however many threads share the
// tables: the listing is kept for every later table of the folder.
TEST_F(DbfexportTest, SideFileSearchListsAFolderOncePerRun) {
  if (kFaultShim == nullptr || std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the fault shim needs the GNU C library, no sanitizer and no wrapper";
  }
  constexpr int kTables = 500;
  const std::string table = tableBytes(sampleTableLayout());
  struct Count {
    int listings;
    int reads;  // getdents64 calls
  };
  // Builds a folder of 500 tables and `others` further files, exports it once under the shim and
  // counts the traced calls that list it. The returned numbers belong to that single run.
  auto countIn = [&](const std::string& folder, int others, const char* jobs) {
    std::filesystem::create_directory(dir.path() + "/" + folder);
    std::vector<std::string> arguments = {"-q", "-d", "out", jobs};
    for (int t = 1; t <= kTables; ++t) {
      arguments.push_back(folder + "/t" + std::to_string(t) + ".dbf");
      dir.write(arguments.back(), table);
    }
    for (int o = 1; o <= others; ++o) {
      // Every odd file has a memo extension, so the folder is full of names that a search for memo
      // files must look at and pass over, since none shares a table's stem.
      dir.write(folder + "/other" + std::to_string(o) + (o % 2 == 0 ? ".txt" : ".DBT"), "");
    }
    std::filesystem::remove_all(dir.path() + "/out");
    std::filesystem::create_directory(dir.path() + "/out");
    waitForSettledFolders();
    std::string tracePath = dir.path() + "/.trace";
    // A trace left by the call before would be counted as part of this run.
    std::remove(tracePath.c_str());
    EXPECT_EQ(run(arguments, "", Input::File,
                  {std::string("LD_PRELOAD=") + kFaultShim,
                   "DBFREAD_FAULTS=", "DBFREAD_FAULT_TRACE=" + tracePath})
                  .status,
              0);
    std::istringstream lines(readFile(tracePath));
    Count count{0, 0};
    for (std::string line; std::getline(lines, line);) {
      // The listing opens the folder itself and shows in the trace as its name with a slash, as in
      // "open alone-j1/".
      count.listings += line == "open " + folder + "/" ? 1 : 0;
      count.reads += line.rfind("getdents64 ", 0) == 0 ? 1 : 0;
    }
    return count;
  };
  // A listing reads a batch of entries a call (getdents64) or one (readdir,
  // which opens the folder out of the shim's sight): one listing reads fewer
  // than twice the folder's entries either way, where a listing a table
  // would read 500 times them.
  constexpr int kOthers = 5000;
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    // The job option is part of the folder's name, so the second round builds folders of its own,
    // "alone-j4" after "alone-j1".
    Count alone = countIn(std::string("alone") + jobs, 0, jobs);
    Count crowded = countIn(std::string("crowded") + jobs, kOthers, jobs);
    // At most one, and not exactly one, because a listing done by readdir opens the folder where
    // the shim does not see it and leaves a count of 0.
    EXPECT_LE(alone.listings, 1);
    EXPECT_LE(crowded.listings, 1);
    // With 500 entries the bound is 1,000 reads. A listing for each table, one entry a read, would
    // come to 500 * 500 = 250,000. If the entries come in batches the number of reads stays small,
    // and the count of listings is what would catch the repetition.
    EXPECT_LT(alone.reads, 2 * kTables);
    EXPECT_LT(crowded.reads, 2 * (kTables + kOthers));
  }
}

// Memos stored in record order are read a window at a time: reads of the
// memo file grow to 1 MiB as they follow on, so 2,000 memos of 1,000 bytes
// cost a dozen reads. Memos out of order cost one read each. Either way
// every memo comes out whole.
TEST_F(DbfexportTest, MemosInRecordOrderAreReadAWindowAtATime) {
  if (kFaultShim == nullptr || std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the fault shim needs the GNU C library, no sanitizer and no wrapper";
  }
  constexpr int kRecords = 2000;
  // Between 997 and 1,000 bytes, each with its number in it, so that a memo taken from the wrong
  // place in a window changes the output. There is no comma or quote, so CSV writes it as it is.
  auto memoText = [](int m) { return "memo " + std::to_string(m) + " " + std::string(990, 'x'); };
  struct Case {
    const char* name;
    char version;
    const char* memoName;
    std::size_t block;  // bytes of a memo block
    bool reversed;      // the records name the memos last first
  };
  const Case cases[] = {
      {"dBASE III, in order", '\x83', "memos.dbt", 512, false},
      {"dBASE III, last first", '\x83', "memos.dbt", 512, true},
      {"FoxPro, in order", '\xF5', "memos.fpt", 64, false},
      {"FoxPro, last first", '\xF5', "memos.fpt", 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool foxPro = c.version == '\xF5';
    std::string memo(512, '\0');
    std::vector<std::size_t> blocks;
    for (int m = 0; m < kRecords; ++m) {
      // The block number is noted before the memo is added, while the file ends on a block
      // boundary. In dBASE III the first memo is block 512 / 512 = 1, and in FoxPro block 512 / 64
      // = 8.
      blocks.push_back(memo.size() / c.block);
      std::string text = memoText(m);
      // A FoxPro memo is preceded by eight bytes, its type and its length, high byte first. A
      // dBASE III memo has no length and runs to its closing 1A bytes.
      memo += foxPro ? bytesBe(1, 4) + bytesBe(text.size(), 4) + text : text + "\x1A\x1A";
      // Rounds up to a whole block. In both layouts a memo with its framing fills 1,024 bytes, so
      // dBASE III numbers go 1, 3, 5 and FoxPro numbers 8, 24, 40, and the file ends at 512 + 2000
      // * 1024 = 2,048,512 bytes.
      memo.resize((memo.size() + c.block - 1) / c.block * c.block, '\0');
    }
    // The FoxPro header can be completed only now: the next free block in bytes 0 to 3 depends on
    // the final size. The block size is in bytes 6 and 7. Both have their high byte first.
    if (foxPro) {
      memo.replace(0, 4, bytesBe(memo.size() / c.block, 4));
      memo.replace(6, 2, bytesBe(c.block, 2));
    }
    TableLayout layout;
    layout.fields = {{"NOTE", 'M', 10, 0}};
    std::string expected = "NOTE\n";
    for (int r = 0; r < kRecords; ++r) {
      int m = c.reversed ? kRecords - 1 - r : r;
      char pointer[16];
      std::snprintf(pointer, sizeof pointer, "%10zu", blocks[static_cast<std::size_t>(m)]);
      layout.records.push_back(std::string(" ") + pointer);
      expected += memoText(m) + "\n";
    }
    std::string table = tableBytes(layout);
    table[0] = c.version;
    dir.write("memos.dbf", table);
    // Both names are removed, so that only the memo file of this round lies beside the table.
    std::remove((dir.path() + "/memos.dbt").c_str());
    std::remove((dir.path() + "/memos.fpt").c_str());
    dir.write(c.memoName, memo);
    std::string tracePath = dir.path() + "/.trace";
    std::remove(tracePath.c_str());
    // One thread keeps the reads in the order of the records, on which the counts below depend.
    ExportRun result = run({"-q", "-j1", "memos.dbf"}, "", Input::File,
                           {std::string("LD_PRELOAD=") + kFaultShim,
                            "DBFREAD_FAULTS=", "DBFREAD_FAULT_TRACE=" + tracePath});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
    // The memo file's reads: on the descriptor of the first read after its
    // open, which reads its header.
    std::istringstream lines(readFile(tracePath));
    std::string memoReads;
    int reads = 0;
    bool opened = false;
    for (std::string line; std::getline(lines, line);) {
      if (line == std::string("open ") + c.memoName) {
        opened = true;
      } else if (opened && line.rfind("pread ", 0) == 0) {
        // The first read after the open fixes the line to look for, call and descriptor together.
        // Reads of the table go to another descriptor, give another line and are not counted.
        if (memoReads.empty()) {
          memoReads = line;
        }
        reads += line == memoReads ? 1 : 0;
      }
    }
    // Backwards, no read can follow on from the last, and each of the 2,000 memos costs its own,
    // with two to spare for the header and the like. Forwards the bound is 1 + 1 + 10 = 12, since
    // 2,048,512 bytes shifted right by 20 is 1.
    if (c.reversed) {
      EXPECT_GE(reads, kRecords);
      EXPECT_LE(reads, kRecords + 2);
    } else {
      EXPECT_LE(reads, 1 + static_cast<int>(memo.size() >> 20) + 10);
    }
  }
}

// A read that fails part way leaves the output without its end, so that SQL
// never commits part of a table.
TEST_F(DbfexportTest, OutputCutShortByAFailureHasNoEnd) {
  if (kFaultShim == nullptr || std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the fault shim needs the GNU C library, no sanitizer and no wrapper";
  }
  writeMemoTable(dir);
  std::string tracePath = dir.path() + "/.trace";
  ASSERT_EQ(run({"-q", "notes.dbf"}, "", Input::File,
                {std::string("LD_PRELOAD=") + kFaultShim,
                 "DBFREAD_FAULTS=", "DBFREAD_FAULT_TRACE=" + tracePath})
                .status,
            0);
  // The read after the memo file's header: the first memo.
  int memoRead = ordinalAfterOpen(readFile(tracePath), "notes.dbt", "pread") + 1;
  struct Case {
    std::vector<std::string> arguments;
    const char* end;  // what a complete output ends with
  };
  // In each format the ending is what marks the output as complete: without COMMIT a database
  // drops the transaction, and without the row count a reader sees that the grid stops short.
  const Case cases[] = {
      {{"-f", "sql", "notes.dbf"}, "COMMIT;\n"},
      {{"-f", "sql", "--dialect=sqlite", "notes.dbf"}, "COMMIT;\n"},
      {{"-f", "text", "notes.dbf"}, " rows)\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    std::string end = c.end;
    // The same command without a failure comes first. It proves that the expected ending is the
    // right one, and it is the text the cut output is compared with.
    ExportRun complete = run(c.arguments);
    ASSERT_GE(complete.out.size(), end.size());
    EXPECT_EQ(complete.out.substr(complete.out.size() - end.size()), end);
    ExportRun cut = run(c.arguments, "", Input::File,
                        {std::string("LD_PRELOAD=") + kFaultShim,
                         "DBFREAD_FAULTS=EIO " + std::to_string(memoRead) + " pread"});
    EXPECT_EQ(cut.status, 3);
    EXPECT_EQ(cut.err, "dbfexport: notes.dbt: Input/output error\n");
    // The ending must be absent from the whole output, and what did come out must be the beginning
    // of the complete output: shortened, but with nothing altered.
    EXPECT_EQ(cut.out.find(end), std::string::npos) << cut.out;
    EXPECT_EQ(complete.out.rfind(cut.out, 0), 0u) << cut.out;
  }
}

TEST_F(DbfexportTest, SeveralTablesFollowOneAnother) {
  dir.write("second.dbf", tableBytes(sampleTableLayout()));
  // On standard output the tables follow each other directly, each with its own header line.
  ExportRun result = run({"people.dbf", "second.dbf"});
  EXPECT_EQ(result.out,
            std::string(kPeopleCsv) +
                "ALPHA,REAL,BOOLEAN,INTEGER\nApple,1.500,true,42\nBanana,12.346,false,-7\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(DbfexportTest, UsageErrorsEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Apart from the one mistake each command line is otherwise in order, so only one message can
  // fit. The pair "people.dbf" and "./people.dbf" is caught by the name of the output both would
  // have; on standard output the same table may be given twice.
  const Case cases[] = {
      {{"--frobnicate", "people.dbf"}, "unknown option '--frobnicate'"},
      {{"-x", "people.dbf"}, "unknown option '-x'"},
      {{"people.dbf", "--format"}, "option '--format' needs a value"},
      {{"-n"}, "option '-n' needs a value"},
      {{"--crlf=yes", "people.dbf"}, "option '--crlf' takes no value"},
      {{"--format=xml", "people.dbf"}, "unknown format 'xml' (csv, jsonl, sql or text)"},
      {{"--dialect=oracle", "people.dbf"}, "unknown dialect 'oracle' (postgresql or sqlite)"},
      {{"--jobs=0", "people.dbf"}, "invalid job count '0' (1 to 1024)"},
      {{"--records=all", "people.dbf"}, "unknown record count 'all' (header or file)"},
      {{"--limit=-1", "people.dbf"}, "invalid record limit '-1'"},
      {{}, "no table given"},
      {{"-o", "x.csv", "people.dbf", "people.dbf"},
       "--output takes one table; use --output-dir for several"},
      {{"-o", "x.csv", "-d", ".", "people.dbf"}, "--output and --output-dir exclude each other"},
      {{"--memo=m.dbt", "people.dbf", "people.dbf"}, "--memo takes one table"},
      {{"-", "-"}, "standard input ('-') can be read once only"},
      {{"--info", "--check", "people.dbf"}, "--info and --check exclude each other"},
      {{"--info", "-f", "csv", "people.dbf"}, "--info and --check write text or jsonl"},
      {{"-d", ".", "people.dbf", "./people.dbf"},
       "people.dbf and ./people.dbf would both write ./people.csv"},
      {{"--table-name=", "-f", "sql", "people.dbf"}, "--table-name needs a name"},
      {{"-o", "", "people.dbf"}, "--output needs a file name"},
      {{"--output-dir=", "people.dbf"}, "--output-dir needs a folder"},
      {{"--crlf", "-f", "jsonl", "people.dbf"}, "--crlf is for csv"},
      {{"--crlf", "--info", "people.dbf"}, "--crlf is for csv"},
      {{"--encoding=klingon", "people.dbf"},
       "unknown encoding 'klingon' (a code page name: cp1252, cp866, utf-8, ...)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectUsageError(c.arguments, c.message);
  }
}

TEST_F(DbfexportTest, HelpAndVersionGoToStandardOutput) {
  ExportRun help = run({"--help"});
  EXPECT_EQ(help.out.rfind("Usage: dbfexport [OPTION]... TABLE...\n", 0), 0u);
  EXPECT_EQ(help.status, 0);
  // The help names every format of the table and the extension of its files.
  std::smatch lines;
  // Captures the text of two help lines. [\s\S]* bridges the lines between them, because a dot
  // does not match a line break in this regex syntax. The matches point into help.out, so help has
  // to stay alive while they are used.
  ASSERT_TRUE(std::regex_search(
      help.out, lines,
      std::regex("--format=FORMAT +([^\n]*)\n[\\s\\S]*--output-dir=DIR +([^\n]*)")));
  // The program's own table of formats is walked, so a format added there without a word in the
  // help fails here.
  for (std::size_t f = 0; f < dbfread::exporter::kOutputFormatCount; ++f) {
    const dbfread::exporter::OutputFormat& format = dbfread::exporter::kOutputFormats[f];
    SCOPED_TRACE(format.Name);
    EXPECT_NE(lines[1].str().find(format.Name), std::string::npos);
    EXPECT_TRUE(std::regex_search(lines[2].str(),
                                  std::regex(std::string("[<|]") + format.Extension + "[|>]")));
  }
  ExportRun version = run({"-V"});
  EXPECT_EQ(version.out.rfind("dbfexport (dbfread) ", 0), 0u);
  EXPECT_EQ(version.status, 0);
}

TEST_F(DbfexportTest, UnreadableTablesEndWithStatusThree) {
  // Three bytes, far less than the 32 that a table's header starts with.
  dir.write("short.dbf", "\x03\x5a\x03");
  writeMemoTable(dir);
  struct Case {
    std::vector<std::string> arguments;
    const char* name;
  };
  const Case cases[] = {
      {{"missing.dbf"}, "missing.dbf"},
      {{"short.dbf"}, "short.dbf"},
      // A memo file named is needed even by a table without memo fields.
      {{"--memo=gone.dbt", "people.dbf"}, "gone.dbt"},
      // A memo file that is there but cannot be read is the one named.
      {{"--memo=.", "notes.dbf"}, "."},
      {{"--check", "--memo=.", "notes.dbf"}, "."},
      {{"--info", "missing.dbf"}, "missing.dbf"},
      {{"--check", "missing.dbf"}, "missing.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ExportRun result = run(c.arguments);
    EXPECT_EQ(result.out, "");
    // The message begins with the file that is at fault, which with --memo is the memo file and
    // not the table. Exactly one line is allowed, so that a failure is not reported twice.
    EXPECT_EQ(result.err.rfind(std::string("dbfexport: ") + c.name + ": ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(result.status, 3);
  }
  EXPECT_EQ(run({"missing.dbf"}).err, "dbfexport: missing.dbf: No such file or directory\n");
}

// A device named as the table is read, as the user asked: endless zeros are
// refused promptly in every mode, nothing reading on to their end.
TEST_F(DbfexportTest, EndlessZerosAsTheTableEnd) {
  for (const char* action : {"--info", "--check", "--format=csv"}) {
    SCOPED_TRACE(action);
    auto start = std::chrono::steady_clock::now();
    ExportRun result = run({"-q", action, "/dev/zero"});
    EXPECT_EQ(result.status, 3);
    // Ten seconds is well under the limit at which runExport would kill the run. The status 3
    // checked above already rules out a killed run, which would give -1.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST_F(DbfexportTest, WhatIsNoTableIsRefusedWithItsReason) {
  // The length is given since the signature is followed by NULs. Read as a table header, bytes 8
  // and 9 are the header length, 00 00, and bytes 10 and 11 the record length, 00 0D with the low
  // byte first, which is 0x0D00 = 3328, the number in the expected message.
  std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(200, '\x01');
  std::string text;
  for (int line = 0; line < 40; ++line) {
    text += "name,value\nalpha,1\n";
  }
  dir.write("zeros.dbf", std::string(4096, '\0'));
  dir.write("image.dbf", png);
  dir.write("notes.dbf", text);
  struct Case {
    const char* name;
    const char* reason;
  };
  // "1 from the widths" is the record length that no fields at all would give, the deletion mark
  // alone. For the text file only the start of the message is compared.
  const Case cases[] = {
      {"zeros.dbf",
       "version byte 0x00, header length 0 against descriptors ending without a 0x0D, "
       "record length 0 against 1 from the widths"},
      {"image.dbf",
       "version byte 0x89, header length 0 against descriptors ending without a 0x0D, "
       "record length 3328 against 1 from the widths"},
      {"notes.dbf", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* mode : {"--format=csv", "--info", "--check"}) {
      SCOPED_TRACE(mode);
      ExportRun result = run({mode, c.name});
      std::string prefix = std::string("dbfexport: ") + c.name + ": not a dBASE table: ";
      EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
      if (c.reason != nullptr) {
        EXPECT_EQ(result.err, prefix + c.reason + "\n");
      }
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.status, 3);
    }
  }
  // An endless device of zeros is refused as promptly.
  ExportRun endless = run({"/dev/zero"});
  EXPECT_EQ(endless.err.rfind("dbfexport: /dev/zero: not a dBASE table: ", 0), 0u) << endless.err;
  EXPECT_EQ(endless.status, 3);
}

TEST_F(DbfexportTest, EveryTableIsTriedAndTheHighestStatusWins) {
  // The missing table comes first, so the output shows that the run went on after it. The later
  // success does not lower the status from 3.
  ExportRun result = run({"missing.dbf", "people.dbf"});
  EXPECT_EQ(result.out, kPeopleCsv);
  EXPECT_EQ(result.err, "dbfexport: missing.dbf: No such file or directory\n");
  EXPECT_EQ(result.status, 3);
}

TEST_F(DbfexportTest, OutputFileAppearsOnlyWhenComplete) {
  ExportRun done = run({"-o", "people.csv", "people.dbf"});
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(readFile(dir.path() + "/people.csv"), kPeopleCsv);
  // A failure leaves nothing: neither the file nor its temporary, and an
  // earlier file of the name stays as it was.
  ExportRun failed = run({"--output=gone.csv", "missing.dbf"});
  EXPECT_EQ(failed.status, 3);
  // Here damaged.dbf does not exist yet, so this run fails to open its table. Once the file is
  // written, the same command fails for its defects instead, with status 1. Both times the
  // people.csv of the first run is at stake.
  ExportRun strict = run({"--strict", "-o", "people.csv", "damaged.dbf"});
  EXPECT_EQ(strict.status, 3);
  dir.write("damaged.dbf", tableBytes(damagedLayout()));
  strict = run({"--strict", "-o", "people.csv", "damaged.dbf"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "dbfexport: damaged.dbf: 2 defects, run --check for the list\n");
  // The exact list shows that there is neither a gone.csv nor a temporary file.
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{"damaged.dbf", "people.csv", "people.dbf"}));
  // Under --strict a table with defects does not replace an earlier output file, although on
  // standard output its rows are written.
  EXPECT_EQ(readFile(dir.path() + "/people.csv"), kPeopleCsv);
}

// Runs dbfexport with standard output appended to `stdoutPath`; its status.
int runAppendingTo(const TempDir& dir, const std::string& stdoutPath,
                   const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid == 0) {
    // Opened without O_CREAT, so the file has to exist. Appending does not shorten it, and the
    // bytes are there to be compared afterwards.
    int out = open(stdoutPath.c_str(), O_WRONLY | O_APPEND);
    int err = open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execProgram(DBFEXPORT_PATH, dir.path(), arguments);
  }
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// Whatever name it goes by, the table or its memo file is never an output:
// the run is refused before anything is written.
TEST_F(DbfexportTest, OutputThatIsATableOrItsMemoFileIsRefused) {
  writeMemoTable(dir);
  std::filesystem::create_directory(dir.path() + "/out");
  // Four ways to reach an input under another name: a hard link, a symbolic link, a hard link that
  // has the name --output-dir would choose, and one to a memo file that carries another table's
  // output name. A comparison of path names would find none of them; the files themselves have to
  // be compared.
  std::filesystem::create_hard_link(dir.path() + "/people.dbf", dir.path() + "/linked.csv");
  std::filesystem::create_symlink("people.dbf", dir.path() + "/pointing.csv");
  std::filesystem::create_hard_link(dir.path() + "/people.dbf", dir.path() + "/out/people.csv");
  std::filesystem::create_hard_link(dir.path() + "/notes.dbt", dir.path() + "/out/other.csv");
  dir.write("other.dbf", tableBytes(sampleTableLayout()));
  // Kept from before the runs, to prove at the end that no byte of either file has changed.
  const std::string people = readFile(dir.path() + "/people.dbf");
  const std::string memo = readFile(dir.path() + "/notes.dbt");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"-o", "people.dbf", "people.dbf"}, "the output people.dbf is the table people.dbf"},
      {{"-o", "./people.dbf", "--info", "people.dbf"},
       "the output ./people.dbf is the table people.dbf"},
      {{"-o", "linked.csv", "people.dbf"}, "the output linked.csv is the table people.dbf"},
      {{"--check", "-o", "pointing.csv", "people.dbf"},
       "the output pointing.csv is the table people.dbf"},
      {{"-o", "notes.dbt", "notes.dbf"}, "the output notes.dbt is the memo file of notes.dbf"},
      {{"-o", "notes.dbt", "--memo=notes.dbt", "-"}, "the output notes.dbt is the memo file of -"},
      {{"-d", "out", "people.dbf"}, "the output out/people.csv is the table people.dbf"},
      // Another table's file or memo file counts as much as the table's own.
      {{"-d", "out", "notes.dbf", "other.dbf"},
       "the output out/other.csv is the memo file of notes.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectUsageError(c.arguments, c.message);
  }
  // Standard output can be the table as well. The export would then append to the file it is
  // reading, so this is refused with status 2 like a named output.
  EXPECT_EQ(runAppendingTo(dir, dir.path() + "/people.dbf", {"people.dbf"}), 2);
  EXPECT_EQ(readFile(dir.path() + "/people.dbf"), people);
  EXPECT_EQ(readFile(dir.path() + "/notes.dbt"), memo);
  // Still a link: refusing the output did not replace it by a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/pointing.csv"));
  EXPECT_EQ(filesIn(dir.path() + "/out"), (std::vector<std::string>{"other.csv", "people.csv"}));
}

// A file of several names is written over only once the output is whole; a
// failure then keeps that output in the temporary file the message names.
TEST_F(DbfexportTest, FailedWriteOverKeepsTheWholeOutput) {
#ifndef DBFREAD_FAULT_SHIM
  GTEST_SKIP() << "no fault shim in this build";
#else
  if (std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the programs run under DBFREAD_PROGRAM_WRAPPER";
  }
  dir.write("shared.csv", "old");
  // The second name is what makes the program write into the existing file: a rename would give
  // shared.csv a new file and leave partner.csv with the old one.
  std::filesystem::create_hard_link(dir.path() + "/shared.csv", dir.path() + "/partner.csv");
  // The first write fills the temporary file, the second the file itself.
  ExportRun result = runExport(dir, {"-o", "shared.csv", "people.dbf"}, "", Input::File,
                               {"LD_PRELOAD=" DBFREAD_FAULT_SHIM, "DBFREAD_FAULTS=ENOSPC 2 write"});
  EXPECT_EQ(result.status, 4);
  std::smatch found;
  // The six characters at the end of the temporary name differ from run to run, so the name is
  // captured from the message and then used to find the file.
  ASSERT_TRUE(std::regex_match(result.err, found,
                               std::regex("dbfexport: shared\\.csv: cannot be written, the whole "
                                          "output is in (shared\\.csv\\.tmp-[a-z0-9]{6}): No "
                                          "space left on device\n")))
      << result.err;
  EXPECT_EQ(readFile(dir.path() + "/" + found[1].str()), kPeopleCsv);
  // The old contents are untouched through either name: the file was not emptied before the write
  // that failed.
  EXPECT_EQ(readFile(dir.path() + "/partner.csv"), "old");
#endif
}

// A child that takes the first connection or open of `open` and copies what
// comes into `path`; waitpid on the result.
template <typename Open>
pid_t collectInto(const std::string& path, Open open) {
  // The copying runs in a child because both sides must be active at once: the export blocks on a
  // FIFO until someone reads, and the reader blocks until someone writes.
  pid_t pid = fork();
  if (pid == 0) {
    // Called in the child, since opening a FIFO or accepting a connection waits for the other
    // side. The parameter hides the system call of the same name, which is why that one is written
    // ::open in this function.
    int in = open();
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char bytes[4096];
    for (ssize_t got; (got = read(in, bytes, sizeof bytes)) > 0;) {
      (void)!write(out, bytes, static_cast<std::size_t>(got));
    }
    // _exit skips the exit handlers and buffered output that the child has inherited from the test
    // process; a normal exit would run and write them a second time.
    _exit(0);
  }
  return pid;
}

// A FIFO's reader and a socket's listener get the bytes as they come; nothing
// is made beside them.
TEST_F(DbfexportTest, FifoAndSocketAreWrittenInPlace) {
  std::string fifo = dir.path() + "/fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t reader =
      collectInto(dir.path() + "/.fifo-out", [&] { return open(fifo.c_str(), O_RDONLY); });
  ExportRun result = run({"-o", "fifo.csv", "people.dbf"});
  // The copy is complete only when the reader has seen the end of the input and ended, so it is
  // waited for before its file is read.
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(dir.path() + "/.fifo-out"), kPeopleCsv);
  struct stat status;
  ASSERT_EQ(stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  std::string socketPath = dir.path() + "/socket.csv";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address has a fixed array for the path. The size must be strictly smaller, to leave room
  // for the closing NUL that the copy below takes along.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the fork and before the export, so the connection finds a listener
  // even if the child has not reached accept yet.
  ASSERT_EQ(listen(listener, 1), 0);
  pid_t accepter =
      collectInto(dir.path() + "/.socket-out", [&] { return accept(listener, nullptr, nullptr); });
  ExportRun sent = run({"-o", "socket.csv", "people.dbf"});
  waitpid(accepter, nullptr, 0);
  close(listener);
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(readFile(dir.path() + "/.socket-out"), kPeopleCsv);
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{"fifo.csv", "people.dbf", "socket.csv"}));
}

// What the output's name leads to is what changes: a link's target, the file
// behind every hard link, a device; a replaced file keeps its permissions
// and owner.
TEST_F(DbfexportTest, OutputKeepsWhatItsNameLeadsTo) {
  // stat follows links, so a link's name gives the state of its target. EXPECT is used because a
  // lambda that returns a value cannot contain ASSERT.
  auto statOf = [this](const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat((dir.path() + "/" + name).c_str(), &status), 0) << name;
    return status;
  };
  std::filesystem::create_directory(dir.path() + "/data");
  dir.write("data/target.csv", "old");
  std::filesystem::create_symlink("data/target.csv", dir.path() + "/link.csv");
  // A link whose target does not exist yet: the export has to create data/new.csv and leave the
  // link as it is.
  std::filesystem::create_symlink("data/new.csv", dir.path() + "/dangling.csv");
  dir.write("private.csv", "old");
  ASSERT_EQ(chmod((dir.path() + "/private.csv").c_str(), 0640), 0);
  // Only root may give a file to another owner, so the ownership part of the test is left out for
  // other users.
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir.path() + "/private.csv").c_str(), 1234, 5678), 0);
  }
  dir.write("shared.csv", "old");
  std::filesystem::create_hard_link(dir.path() + "/shared.csv", dir.path() + "/partner.csv");
  for (const char* name : {"link.csv", "dangling.csv", "private.csv", "shared.csv"}) {
    SCOPED_TRACE(name);
    ExportRun result = run({"-o", name, "people.dbf"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(dir.path() + "/" + name), kPeopleCsv);
  }
  // Had the output been renamed over the link's own name, a regular file would stand here and the
  // target would still hold "old".
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/link.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/dangling.csv"));
  EXPECT_EQ(readFile(dir.path() + "/data/new.csv"), kPeopleCsv);
  struct stat kept = statOf("private.csv");
  // The mask drops the bits for the kind of file and leaves the permissions.
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(kept.st_uid, 1234u);
    EXPECT_EQ(kept.st_gid, 5678u);
  }
  // The contents changed under both names, and the inode and the link count are the same as
  // before: the file was written over in place and not replaced by a new one.
  EXPECT_EQ(readFile(dir.path() + "/partner.csv"), kPeopleCsv);
  EXPECT_EQ(statOf("shared.csv").st_ino, statOf("partner.csv").st_ino);
  EXPECT_EQ(statOf("shared.csv").st_nlink, 2u);
  // A device of one's own, so that a fault cannot replace the system's.
  if (root && mknod((dir.path() + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    // Device 1, 3 is the null device on Linux. After the run it must still be a character device,
    // and it is removed so that the list of names below does not depend on who runs the test.
    EXPECT_EQ(run({"-o", "null", "people.dbf"}).status, 0);
    EXPECT_TRUE(S_ISCHR(statOf("null").st_mode));
    std::filesystem::remove(dir.path() + "/null");
  }
  // "-" as the output means standard output, for which two tables are fine, where a file would
  // take one.
  ExportRun dash = run({"-o", "-", "people.dbf", "people.dbf"});
  EXPECT_EQ(dash.out, std::string(kPeopleCsv) + kPeopleCsv);
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{"dangling.csv", "data", "link.csv", "partner.csv",
                                      "people.dbf", "private.csv", "shared.csv"}));
}

TEST_F(DbfexportTest, InterruptedRunLeavesNoFile) {
  std::filesystem::create_directory(dir.path() + "/out");
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(feed[0], STDIN_FILENO);
    close(feed[1]);
    execProgram(DBFEXPORT_PATH, dir.path(), {"-o", "out/part.csv", "-"});
  }
  close(feed[0]);
  // The header and a few records, then the pipe stays open: the run waits.
  std::string table = largeTable(100);
  // The header takes 97 bytes and a record 20, so 1,000 bytes are 45 whole records and part of
  // another. The program writes what it has to its temporary file and then waits for more.
  ASSERT_EQ(write(feed[1], table.data(), 1000), 1000);
  bool started = false;
  // Waits up to 200 * 10 ms = 2 seconds for a file to appear in the folder. Without that the
  // signal could arrive before there was anything to clean up.
  for (int i = 0; i < 200 && !started; ++i) {
    usleep(10000);
    started = !filesIn(dir.path() + "/out").empty();
  }
  EXPECT_TRUE(started);
  kill(pid, SIGINT);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  // Closed after the wait and not before it: the end of the input would let the run finish as a
  // table cut short, and the signal would have nothing to interrupt.
  close(feed[1]);
  // The program must clean up and then still die of SIGINT, so that a shell or a script that
  // started it sees an interruption and not an ordinary exit status.
  EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGINT);
  EXPECT_EQ(filesIn(dir.path() + "/out"), std::vector<std::string>{});
}

TEST_F(DbfexportTest, OutputThatCannotBeWrittenEndsWithStatusFour) {
  ExportRun intoMissing = run({"-o", "no/such/folder/x.csv", "people.dbf"});
  EXPECT_EQ(intoMissing.err.rfind("dbfexport: no/such/folder/x.csv: cannot be created: ", 0), 0u)
      << intoMissing.err;
  EXPECT_EQ(intoMissing.status, 4);
  // The folder named by -d exists here, but as a file.
  ExportRun notAFolder = run({"-d", "people.dbf", "people.dbf"});
  EXPECT_EQ(notAFolder.err, "dbfexport: people.dbf: not a folder\n");
  EXPECT_EQ(notAFolder.status, 4);
  // A full disk on standard output is told, for the data as for --help and
  // --version.
  if (access("/dev/full", W_OK) == 0) {
    for (const char* argument : {"people.dbf", "--help", "--version"}) {
      SCOPED_TRACE(argument);
      pid_t pid = fork();
      if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        int err = open((dir.path() + "/.full-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(full, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execProgram(DBFEXPORT_PATH, dir.path(), {argument});
      }
      int waitStatus = 0;
      waitpid(pid, &waitStatus, 0);
      EXPECT_EQ(WEXITSTATUS(waitStatus), 4);
      EXPECT_EQ(readFile(dir.path() + "/.full-err")
                    .rfind("dbfexport: standard output: cannot be written: ", 0),
                0u);
    }
  }
}

TEST_F(DbfexportTest, ClosedPipeOnStandardOutputEndsQuietly) {
  dir.write("large.dbf", largeTable(20000));
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  // Closed before the fork, so that neither process holds a reading end and the program's first
  // write meets a broken pipe.
  close(output[0]);  // nobody will read
  pid_t pid = fork();
  if (pid == 0) {
    int err = open((dir.path() + "/.pipe-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(output[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The child would inherit a SIGPIPE that is ignored in the test process, and exec would keep
    // it so. The default is set to start the program as a shell would.
    signal(SIGPIPE, SIG_DFL);
    execProgram(DBFEXPORT_PATH, dir.path(), {"large.dbf", "people.dbf"});
  }
  close(output[1]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  // An exit, not a death by SIGPIPE, with status 0 and no message, although a second table was
  // still to come: a reader who stops early, as `head` does, is no error.
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
  EXPECT_EQ(readFile(dir.path() + "/.pipe-err"), "");
}

TEST_F(DbfexportTest, JobsGiveTheSameBytesAsOneThread) {
  // Of the 120,000 records every seventh is deleted, 17,143 in all, which leaves 102,857. The
  // limit of 100,000 thus falls near the end, where threads that work on parts of the table have
  // to agree on how many records came before theirs.
  dir.write("large.dbf", largeTable(120000));
  for (const char* format : {"csv", "jsonl", "sql"}) {
    for (const char* limit : {"--limit=100000", "--include-deleted"}) {
      SCOPED_TRACE(std::string(format) + " " + limit);
      ExportRun one = run({"-j1", limit, "-f", format, "large.dbf"});
      ExportRun four = run({"--jobs=4", limit, "-f", format, "large.dbf"});
      ASSERT_EQ(one.status, 0);
      // Two empty outputs would be equal too, so the size is checked before the comparison.
      EXPECT_GT(one.out.size(), 1500000u);
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of text on a
      // difference.
      EXPECT_TRUE(one.out == four.out);
      EXPECT_EQ(four.status, 0);
    }
  }
}

// The threads of a run that waits for the rest of its table on a pipe,
// started on the processors of `cpus` (all when empty).
int threadsWhileWaiting(const TempDir& dir, const std::string& table, std::size_t fed,
                        const std::vector<int>& cpus) {
  int feed[2];
  if (pipe(feed) != 0) {
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The mask is set between fork and exec: it carries over to the program and leaves the test
    // process on all its processors.
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) {
        CPU_SET(cpu, &set);
      }
      sched_setaffinity(0, sizeof set, &set);
    }
    int out = open("/dev/null", O_WRONLY);
    dup2(feed[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    close(feed[1]);
    execProgram(DBFEXPORT_PATH, dir.path(), {"-"});
  }
  close(feed[0]);
  // The write returns once the program has taken all but a pipe's worth.
  (void)!write(feed[1], table.data(), fed);
  // Leaves the program 0.3 seconds to start the threads it wants before they are counted. It
  // cannot finish meanwhile, since the pipe is still open.
  usleep(300000);
  int threads = 0;
  // Linux shows each thread of a process as one entry in this folder, the main thread included, so
  // the smallest count of a live program is 1.
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++threads;
  }
  // Ends the input early. The table is incomplete, so the exit status says nothing here and is not
  // looked at.
  close(feed[1]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  return threads;
}

TEST_F(DbfexportTest, ThreadsFitTheProcessorsAndTheWork) {
  if (std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the programs run under DBFREAD_PROGRAM_WRAPPER";
  }
  if (!std::filesystem::exists("/proc/self/task")) {
    GTEST_SKIP() << "no /proc to count threads in";
  }
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::string small = largeTable(256);
  std::string large = largeTable(200000);
  // A table of one chunk is formatted on the thread that reads it.
  EXPECT_EQ(threadsWhileWaiting(dir, small, small.size() - 100, {}), 1);
  if (!DBFREAD_LINUX_FORMS) {
    GTEST_SKIP() << "the other POSIX systems' forms count the processors online";
  }
  // The affinity mask is what the machine has for the run.
  EXPECT_EQ(threadsWhileWaiting(dir, large, large.size() / 2, {0}), 1);
  // Three processors at least, so that a mask of two really takes something away.
  if (CPU_COUNT(&all) >= 3) {
    int first = -1;
    int second = -1;
    // Collects the first two processors this process may run on; their numbers need not be 0 and 1
    // when the test itself runs under a mask.
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        (first < 0 ? first : second) = cpu;
      }
    }
    // Two processors give three threads, the main one counted. With a single processor there was
    // just the one, so no helper is started there.
    EXPECT_EQ(threadsWhileWaiting(dir, large, large.size() / 2, {first, second}), 3);
  }
}

// The CPU quota read from a cgroup tree made here: the process's groups
// named as /proc/self/cgroup names them, the files that set a quota.
TEST_F(DbfexportTest, CpuQuotaIsTheTightestOfTheCgroupAndItsParents) {
  if (!DBFREAD_LINUX_FORMS || !std::filesystem::exists("/proc/self/cgroup")) {
    GTEST_SKIP() << "a system without cgroups";
  }
  struct Case {
    const char* name;
    const char* membership;
    std::vector<std::pair<std::string, std::string>> files;
    int processors;
  };
  // The quota is time divided by period, rounded up: 250000 / 100000 gives 3, 50000 / 100000 gives
  // 1 and 150000 / 100000 gives 2. With several quotas the smallest counts, as in "v1 and v2",
  // where 8 and 4 give 4. The result 0 means that there is no quota.
  const Case cases[] = {
      {"none", "0::/\n", {}, 0},
      {"v2 unlimited", "0::/a\n", {{"a/cpu.max", "max 100000\n"}}, 0},
      {"v2 parent",
       "0::/a/b\n",
       {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "250000 100000\n"}},
       3},
      {"v2 beside v1", "0::/a\n", {{"unified/a/cpu.max", "50000 100000\n"}}, 1},
      {"v1",
       "5:cpuacct,cpu:/docker/x\n2:memory:/docker/x\n",
       {{"cpuacct,cpu/docker/x/cpu.cfs_quota_us", "200000\n"},
        {"cpuacct,cpu/docker/x/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 no quota",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 host path inside a container",
       "1:cpu:/host/path\n",
       {{"cpu/cpu.cfs_quota_us", "150000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 and v2",
       "1:cpu:/\n0::/\n",
       {{"cpu/cpu.cfs_quota_us", "800000\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"},
        {"cpu.max", "400000 100000\n"}},
       4},
      {"not a cpu hierarchy",
       "1:cpuset:/\n",
       {{"cpuset/cpu.cfs_quota_us", "100000\n"}, {"cpuset/cpu.cfs_period_us", "100000\n"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    for (const auto& [path, text] : c.files) {
      // The paths imitate the tree under the cgroup mount. In version 1 the folder is called by
      // the controllers in the membership line, "cpuacct,cpu", and the whole name of a controller
      // has to match, so "cpuset" does not count as "cpu". A path that is missing in the tree
      // falls back to the folders above it.
      std::filesystem::create_directories(
          std::filesystem::path(root.path() + "/" + path).parent_path());
      root.write(path, text);
    }
    std::string membership = root.write("membership", c.membership);
    EXPECT_EQ(
        dbfread::exporter::platform::cgroupProcessorQuota(root.path().c_str(), membership.c_str()),
        c.processors);
  }
}

// 64 threads do not fit 400 MB of address space with their stacks and
// allocation arenas: those that cannot be made are done without, and the
// bytes are the same.
TEST_F(DbfexportTest, ThreadsBeyondAnAddressSpaceLimitAreDoneWithout) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
#endif
  if (std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the programs run under DBFREAD_PROGRAM_WRAPPER";
  }
  dir.write("large.dbf", largeTable(900000));  // 68 chunks
  // The single-threaded output, written without the limit, is what the limited run is compared
  // with.
  ExportRun one = run({"-j1", "-o", "one.csv", "large.dbf"});
  ASSERT_EQ(one.status, 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Soft and hard limit alike, set in the child so that the test process keeps its own. With the
    // usual 8 MiB of stack, 64 threads would ask for 512 MiB of address space for their stacks
    // alone.
    rlimit limit{400000000, 400000000};
    setrlimit(RLIMIT_AS, &limit);
    int err = open((dir.path() + "/.limit-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    execProgram(DBFEXPORT_PATH, dir.path(), {"-j64", "-o", "many.csv", "large.dbf"});
  }
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0) << readFile(dir.path() + "/.limit-err");
  EXPECT_TRUE(readFile(dir.path() + "/many.csv") == readFile(dir.path() + "/one.csv"));
}

TEST_F(DbfexportTest, OutputFolderGetsOneFilePerTable) {
  dir.write("large.dbf", largeTable(30000));
  dir.write("sample.dbf", tableBytes(sampleTableLayout()));
  std::filesystem::create_directory(dir.path() + "/out");
  // Four tables share three threads, and the last of them does not exist. The others must still be
  // written, and missing.dbf must leave no file of its own, which the list of names below shows.
  ExportRun result = run({"--output-dir=out", "-j3", "-f", "jsonl", "large.dbf", "people.dbf",
                          "sample.dbf", "missing.dbf"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dbfexport: missing.dbf: No such file or directory\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(filesIn(dir.path() + "/out"),
            (std::vector<std::string>{"large.jsonl", "people.jsonl", "sample.jsonl"}));
  for (const char* stem : {"large", "people", "sample"}) {
    SCOPED_TRACE(stem);
    // A table exported among others gives the same bytes as the same table exported alone by one
    // thread.
    EXPECT_EQ(readFile(dir.path() + "/out/" + stem + ".jsonl"),
              run({"-j1", "-f", "jsonl", std::string(stem) + ".dbf"}).out);
  }
  // Stems that differ in case are two files where the file system tells
  // case apart, as here.
  std::filesystem::create_directories(dir.path() + "/a");
  std::filesystem::create_directories(dir.path() + "/b");
  dir.write("a/t.dbf", tableBytes(peopleLayout()));
  dir.write("b/T.dbf", tableBytes(sampleTableLayout()));
  std::filesystem::create_directory(dir.path() + "/cased");
  EXPECT_EQ(run({"-d", "cased", "a/t.dbf", "b/T.dbf"}).status, 0);
  EXPECT_EQ(filesIn(dir.path() + "/cased"), (std::vector<std::string>{"T.csv", "t.csv"}));
  // One table into a folder takes the record threads.
  ExportRun single = run({"-d", "out", "-j4", "large.dbf"});
  EXPECT_EQ(single.status, 0);
  // The CSV goes beside the JSON files of the first run, since the extension is part of the
  // output's name.
  EXPECT_EQ(readFile(dir.path() + "/out/large.csv"), run({"-j1", "large.dbf"}).out);
}

// 2,000 records naming one huge memo: a dBASE IV block without its header
// (64 MiB to measure) and a dBASE III memo without its 0x1A (200 MiB). The
// files are sparse. Each record gets its defect, yet the memo is read once:
// seconds, where a reading per record takes many minutes.
TEST_F(DbfexportTest, ReportsReadAHugeMemoNamedByManyRecordsOnce) {
  struct Case {
    const char* name;
    char version;
    std::uintmax_t memoBytes;
    const char* summary;
  };
  const Case cases[] = {
      {"d4", '\x8B', 64u << 20, "2000 defects: 2000 bad_memo_block\n"},
      {"d3", '\x83', 200u << 20, "2000 defects: 2000 missing_memo_terminator\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableLayout layout;
    layout.fields = {{"NOTE", 'M', 10, 0}};
    // Every record holds the same pointer, block 1. Reading 200 MiB for each of the 2,000 would
    // come to some 400 GB.
    layout.records.assign(2000, "          1");
    std::string table = tableBytes(layout);
    table[0] = c.version;
    dir.write(std::string(c.name) + ".dbf", table);
    std::string memo(512, '\0');
    memo[20] = '\0';
    memo[21] = '\x02';  // dBASE IV's block size, 512
    // Neither what dBASE IV expects at the start of a block nor the 1A that dBASE III needs at the
    // end: the same bytes are a bad block to one reader and an endless text to the other.
    memo += "text without an end";
    std::string memoPath = dir.write(std::string(c.name) + ".dbt", memo);
    // The file grows to its size with zeros that take no space on a file system with sparse files.
    std::filesystem::resize_file(memoPath, 512 + c.memoBytes);
    auto start = std::chrono::steady_clock::now();
    ExportRun check = run({"--check", std::string(c.name) + ".dbf"});
    ExportRun info = run({"--info", std::string(c.name) + ".dbf"});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(check.status, 1);
    // One line per defect and one for the sum, 2000 + 1. Although the memo is read once, its
    // defect is reported for each record that names it.
    EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 2001);
    EXPECT_NE(check.out.find("record 2000, field NOTE (M) at memo offset"), std::string::npos);
    EXPECT_EQ(check.out.substr(check.out.size() - std::strlen(c.summary)), c.summary);
    // --info describes the table and ends with 0, where --check on the same file ends with 1 for
    // the defects.
    EXPECT_EQ(info.status, 0);
    EXPECT_LT(seconds, 60.0);
    // Removed at once, so that the large files of the two rounds do not lie in the folder
    // together.
    std::filesystem::remove(memoPath);
  }
}

// A FoxPro 2 table (ID, NOTE M, PIC G) of `count` records over an .fpt of
// 64-byte blocks: record `bigAt` names `text`, record `bigAt` + 1 `bytes`,
// the others `other`. Returns the table's name.
std::string writeLargeMemoTable(const TempDir& dir, int count, int bigAt, const std::string& text,
                                const std::string& bytes,
                                const std::string& other = "short, \"quoted\"") {
  // The table and the memo file have fixed names, so a second call in the same folder replaces the
  // first table. The blocks are laid down in a fixed order, the text from byte 512, then the
  // bytes, then the short memo; a test that edits the file afterwards relies on that.
  std::string memo(512, '\0');
  memo[7] = 64;
  // Appends one memo: its type, 1 for text and 0 for a picture, its length, the contents and zeros
  // up to the next multiple of 64. The result is the block number as digits, taken before the memo
  // is added; the first one is 512 / 64 = 8.
  auto add = [&memo](std::uint32_t type, const std::string& contents) {
    std::size_t block = memo.size() / 64;
    memo += bytesBe(type, 4) + bytesBe(contents.size(), 4) + contents;
    memo.resize((memo.size() + 63) / 64 * 64, '\0');
    return std::to_string(block);
  };
  std::string textBlock = add(1, text);
  std::string bytesBlock = add(0, bytes);
  std::string shortBlock = add(1, other);
  memo.replace(0, 4, bytesBe(memo.size() / 64, 4));
  dir.write("large.fpt", memo);
  TableLayout layout;
  layout.fields = {{"ID", 'N', 5, 0}, {"NOTE", 'M', 10, 0}, {"PIC", 'G', 10, 0}};
  auto pointer = [](const std::string& block) {
    return std::string(10 - block.size(), ' ') + block;
  };
  for (int i = 0; i < count; ++i) {
    std::string id = std::to_string(i);
    // All records but one share the short memo, so the memo file stays small however many records
    // there are. Record bigAt + 1 names the short memo as its note and has the only picture;
    // elsewhere that pointer is blank.
    layout.records.push_back(" " + std::string(5 - id.size(), ' ') + id +
                             pointer(i == bigAt ? textBlock : shortBlock) +
                             (i == bigAt + 1 ? pointer(bytesBlock) : std::string(10, ' ')));
  }
  std::string table = tableBytes(layout);
  table[0] = '\xF5';
  dir.write("large.dbf", table);
  return "large.dbf";
}

// Written here independently of the program, to check its base64. The text may hold only
// characters of the alphabet and the closing '='.
std::string base64Decoded(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') {
      break;
    }
    bits = bits << 6 | static_cast<unsigned>(kAlphabet.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>(bits >> held & 0xFF);
    }
  }
  return bytes;
}

// The string value that starts at `at` (its opening quote) in JSON text.
std::string jsonStringAt(const std::string& json, std::size_t at) {
  std::string value;
  // Stops at the first quote that is not escaped: the branch below consumes the character after a
  // backslash, so an escaped quote does not reach this condition.
  for (std::size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] != '\\') {
      value += json[i];
      continue;
    }
    char c = json[++i];
    // Makes one byte of the four digits, which is right for the control character 01 that the
    // test's text contains. Characters beyond ASCII stand in the output as UTF-8 and pass through
    // unchanged above.
    if (c == 'u') {
      value += static_cast<char>(std::stoi(json.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      // What is not a named control character stands for itself, such as the quote and the
      // backslash.
      value += c == 'n'   ? '\n'
               : c == 'r' ? '\r'
               : c == 't' ? '\t'
               : c == 'b' ? '\b'
               : c == 'f' ? '\f'
                          : c;
    }
  }
  return value;
}

// Memos past what is held whole go out in pieces: the same values in every
// format (quotes, escapes, UTF-8 and base64 groups across the pieces), the
// same bytes from one thread and from four, and the grid's cell cut.
TEST_F(DbfexportTest, LargeMemosGoOutInPiecesWithEveryByte) {
  std::string text;
  // Parts of one to twelve bytes, so the borders of the pieces fall at changing places: between
  // the two quotes of a doubled one, inside an escape, or within characters of two, three and four
  // bytes.
  const char* const kParts[] = {
      "a",    "\"",         "\\", "\r\n", "\t", ",", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E",
      "\x01", "plain text "};
  // A fixed seed gives the same memo in each run, so a failure can be repeated. The upper bits are
  // used because the low bits of such a generator repeat after a few steps.
  std::uint32_t seed = 7;
  while (text.size() < (3u << 20)) {
    seed = seed * 1103515245 + 12345;
    text += kParts[(seed >> 16) % (sizeof kParts / sizeof kParts[0])];
  }
  std::string bytes;
  // 2,621,441 bytes, which leaves 2 after division by 3, so the base64 must end in an incomplete
  // group with its padding.
  for (std::size_t i = 0; i < (5u << 19) + 1; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes += static_cast<char>(seed >> 16);
  }
  std::string table = writeLargeMemoTable(dir, 3000, 1700, text, bytes);
  const std::vector<std::vector<std::string>> forms = {
      {"-f", "csv"}, {"-f", "jsonl"}, {"-f", "sql"}, {"-f", "sql", "--dialect=sqlite"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form.back());
    std::vector<std::string> one = form;
    one.insert(one.end(), {"-e", "utf-8", "-j1", table});
    std::vector<std::string> four = form;
    four.insert(four.end(), {"-e", "utf-8", "-j4", table});
    ExportRun alone = run(one);
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.err, "");
    EXPECT_TRUE(alone.out == run(four).out);
  }
  std::string jsonl = run({"-f", "jsonl", "-e", "utf-8", table}).out;
  std::size_t note = jsonl.find("{\"ID\":1700,\"NOTE\":");
  ASSERT_NE(note, std::string::npos);
  // 18 is the length of the text searched for, up to and including the colon, so this is the
  // opening quote of the value. In the same way "PIC":" has its last quote 6 characters in.
  EXPECT_TRUE(jsonStringAt(jsonl, note + 18) == text);
  std::size_t pic = jsonl.find("\"PIC\":\"", jsonl.find("{\"ID\":1701,"));
  ASSERT_NE(pic, std::string::npos);
  EXPECT_TRUE(base64Decoded(jsonStringAt(jsonl, pic + 6)) == bytes);
  std::string csv = run({"-e", "utf-8", table}).out;
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '"') {
      doubled += '"';
    }
  }
  // The whole record is searched for, from the line break before its number to the empty picture
  // after it, so nothing can be missing or added at either end of the memo.
  EXPECT_NE(csv.find("\n1700,\"" + doubled + "\",\n"), std::string::npos);
  std::string grid = run({"-f", "text", "-e", "utf-8", table}).out;
  std::size_t cell = grid.find(" 1700 | ");
  ASSERT_NE(cell, std::string::npos);
  std::size_t cut = grid.find("\xE2\x80\xA6", cell);
  ASSERT_NE(cut, std::string::npos);
  // The text " 1700 | " is 8 characters, so the cell starts there. It is cut at 64 KiB, but not
  // inside a character: when one of four bytes no longer fits, up to three bytes stay unused,
  // hence the lower bound.
  EXPECT_LE(cut - cell - 8, std::size_t{64} << 10);
  EXPECT_GT(cut - cell - 8, (std::size_t{64} << 10) - 4);
  // Another table: memos of 3 KiB in every record: chunks stop for their size, and the
  // rest of each is written by the thread that writes the output.
  std::string many = writeLargeMemoTable(dir, 20000, 5, "big", "", std::string(3000, 'm') + "\"");
  ExportRun alone = run({"-f", "jsonl", "-j1", many});
  EXPECT_EQ(std::count(alone.out.begin(), alone.out.end(), '\n'), 20000);
  EXPECT_TRUE(alone.out == run({"-f", "jsonl", "-j4", many}).out);
}

// The address sanitizer needs more address space than the limits below.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "the address sanitizer needs the space"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature where GCC defines a macro of its own. The two conditions are
// nested because a compiler without __has_feature could not parse the call in a combined one.
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "the address sanitizer needs the space"
#endif
#endif
#ifndef SKIP_UNDER_ADDRESS_SANITIZER
// An expression that does nothing, so that the macro followed by its semicolon is a valid
// statement in the other builds.
#define SKIP_UNDER_ADDRESS_SANITIZER() (void)0
#endif

// Out of memory, at whatever point the limit makes it come, leaves no
// temporary file: the output appears whole or not at all.
TEST_F(DbfexportTest, OutOfMemoryLeavesNoFile) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  if (std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the programs run under DBFREAD_PROGRAM_WRAPPER";
  }
  std::string table = writeLargeMemoTable(dir, 3000, 10, std::string(3u << 20, 'x'), "");
  int failures = 0;
  // Twenty limits in KiB, from 4,000 to 80,000, so that memory runs out at a different place from
  // run to run: at the start, while threads are made, while the large memo is written, or not at
  // all.
  for (int limit = 4000; limit <= 80000; limit += 4000) {
    SCOPED_TRACE(limit);
    // The limit is set in the shell and ends with it. Since echo comes last, the shell itself
    // succeeds even when the program fails, and the program's status is found in the file.
    std::string command = "cd '" + dir.path() + "' && ulimit -v " + std::to_string(limit) + " && " +
                          DBFEXPORT_PATH + " -q -j4 -o out.csv " + table +
                          " 2>/dev/null; echo $? > .status";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string status = readFile(dir.path() + "/.status");
    std::vector<std::string> files = filesIn(dir.path());
    // Status 4 must go with a folder that has neither out.csv nor a temporary file, and status 0
    // with a complete set of names. Any other status, such as that of a crash, fails the test.
    if (status == "4\n") {
      ++failures;
      EXPECT_EQ(files, (std::vector<std::string>{"large.dbf", "large.fpt", "people.dbf"}));
    } else {
      EXPECT_EQ(status, "0\n");
      EXPECT_EQ(files,
                (std::vector<std::string>{"large.dbf", "large.fpt", "out.csv", "people.dbf"}));
    }
    std::remove((dir.path() + "/out.csv").c_str());
  }
  // If no limit made the program fail, the rounds above would have shown nothing about running out
  // of memory.
  EXPECT_GT(failures, 0);
}

// Memory does not grow with a memo: a 512 MiB binary memo (a sparse file)
// goes out under an address space far smaller, with four threads.
TEST_F(DbfexportTest, MemoLargerThanTheAddressSpaceGoesOut) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  if (std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the programs run under DBFREAD_PROGRAM_WRAPPER";
  }
  std::string table = writeLargeMemoTable(dir, 10, 3, "text", "");
  std::string memo = readFile(dir.path() + "/large.fpt");
  // The binary memo follows the text's one block: its length raised to
  // 512 MiB, its block the file's last.
  const std::size_t header = 512 + 64;
  ASSERT_EQ(memo.substr(header, 8), bytesBe(0, 8));
  memo.replace(header + 4, 4, bytesBe(512u << 20, 4));
  // Everything after the picture's header is cut off and then grown again as zeros. The short memo
  // named by the other records lay at byte 640; its place is now inside these zeros.
  memo.resize(header + 8);
  std::string memoPath = dir.write("large.fpt", memo);
  std::filesystem::resize_file(memoPath, header + 8 + (512u << 20));
  // 400,000 KiB is about 390 MiB, less than the memo alone. The output goes into wc, so it is
  // counted and not stored. The status is written inside the braces, because after the pipe $?
  // would be that of wc.
  std::string command = "cd '" + dir.path() + "' && ulimit -v 400000 && { " + DBFEXPORT_PATH +
                        " -j4 -f jsonl large.dbf; echo $? > .status; } | wc -c > .count";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(dir.path() + "/.status"), "0\n");
  // Each record's line, and the memo's 512 MiB as base64.
  EXPECT_GT(std::stoull(readFile(dir.path() + "/.count")), (512ull << 20) / 3 * 4);
  std::filesystem::remove(memoPath);
}

TEST_F(DbfexportTest, EachFormatWritesItsOwnExtensionIntoAFolder) {
  struct Case {
    const char* format;
    const char* file;
  };
  // Three formats use their own name as the extension; text writes .txt. The folder is made first,
  // since --output-dir wants one that exists.
  const Case cases[] = {{"csv", "people.csv"},
                        {"jsonl", "people.jsonl"},
                        {"sql", "people.sql"},
                        {"text", "people.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string folder = dir.path() + "/" + c.format;
    std::filesystem::create_directory(folder);
    ExportRun result = run({"-d", c.format, "-f", c.format, "people.dbf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{c.file}));
    EXPECT_EQ(readFile(folder + "/" + c.file), run({"-f", c.format, "people.dbf"}).out);
  }
}

TEST_F(DbfexportTest, CheckListsEveryDefectAndSumsThemUp) {
  dir.write("damaged.dbf", tableBytes(damagedLayout()));
  ExportRun text = run({"--check", "damaged.dbf"});
  // The offsets count from the start of the file: the header has 161 bytes, AGE lies at 9 in the
  // record and BORN at 14, which gives 170 and 175. Records are numbered from 1. The offending
  // bytes are shown as they are in the text form and in hexadecimal in JSON, which has no closing
  // sum.
  EXPECT_EQ(text.out,
            "record 1, field AGE (N) at table offset 170: bad_number: \" abc\"\n"
            "record 1, field BORN (D) at table offset 175: bad_date: \"19901331\"\n"
            "damaged.dbf: 2 defects: 1 bad_number, 1 bad_date\n");
  EXPECT_EQ(text.status, 1);
  ExportRun json = run({"--check", "--format=jsonl", "damaged.dbf"});
  EXPECT_EQ(
      json.out,
      "{\"table\":\"damaged.dbf\",\"record\":1,\"field\":\"AGE\",\"offset\":170,\"in\":\"table\","
      "\"kind\":\"bad_number\",\"bytes\":\"20616263\",\"detail\":null}\n"
      "{\"table\":\"damaged.dbf\",\"record\":1,\"field\":\"BORN\",\"offset\":175,\"in\":\"table\","
      "\"kind\":\"bad_date\",\"bytes\":\"3139393031333331\",\"detail\":null}\n");
  EXPECT_EQ(json.status, 1);
  ExportRun clean = run({"--check", "people.dbf"});
  EXPECT_EQ(clean.out, "people.dbf: no defects\n");
  EXPECT_EQ(clean.status, 0);
}

TEST_F(DbfexportTest, PostgreSqlTableNamesAreCutAtACharacterWithin63Bytes) {
  std::string longName;
  for (int i = 0; i < 40; ++i) {
    longName += "\xC3\xA9";  // 80 bytes
  }
  ExportRun pg = run({"-f", "sql", "--table-name=" + longName, "people.dbf"});
  // PostgreSQL keeps 63 bytes of a name. Each é takes two, so byte 63 is the first half of the
  // 32nd, and the cut goes back to 62 bytes, 31 whole characters. SQLite has no such limit and
  // keeps all 80.
  EXPECT_NE(pg.out.find("CREATE TABLE \"" + longName.substr(0, 62) + "\" ("), std::string::npos)
      << pg.out;
  ExportRun sqlite =
      run({"-f", "sql", "--dialect=sqlite", "--table-name=" + longName, "people.dbf"});
  EXPECT_NE(sqlite.out.find("CREATE TABLE \"" + longName + "\" ("), std::string::npos);
}

TEST_F(DbfexportTest, CheckSaysWhatIsWrongAndWhere) {
  // Two fields of one name, a record counted and not there, memo fields
  // without their memo file.
  TableLayout layout;
  layout.fields = {{"CODE", 'C', 2, 0}, {"CODE", 'D', 8, 0}, {"NOTE", 'M', 10, 0}};
  layout.records = {" ab20241399" + std::string(10, ' ')};
  std::string bytes = tableBytes(layout);
  // Only the count in the header is raised to 3; the file still holds the single record.
  setInt32(bytes, kRecordCountAt, 3);
  dir.write("Orders.dbf", bytes);
  ExportRun text = run({"--check", "Orders.dbf"});
  // The header takes 32 + 3 * 32 + 1 = 129 bytes. The second descriptor starts at 64, the count is
  // at 4, and the date of the first record lies at 129 + 1 + 2 = 132. Record 0 stands for the
  // header. The renamed field goes by its new name, CODE_2, in later lines too.
  EXPECT_EQ(text.out,
            "record 0, field CODE_2 (D) at table offset 64: duplicate_field_name: \"\"\n"
            "record 0 at table offset 0: memo_file_missing: no Orders.dbt beside the table, in "
            "any case\n"
            "record 0 at table offset 4: record_count_too_large: the header counts 3 records, the "
            "file holds 1\n"
            "record 1, field CODE_2 (D) at table offset 132: bad_date: \"20241399\"\n"
            "Orders.dbf: 4 defects: 1 record_count_too_large, 1 duplicate_field_name, 1 "
            "memo_file_missing, 1 bad_date\n");
  ExportRun json = run({"--check", "-f", "jsonl", "Orders.dbf"});
  EXPECT_NE(json.out.find("\"kind\":\"record_count_too_large\",\"bytes\":\"\",\"detail\":\"the "
                          "header counts 3 records, the file holds 1\"}\n"),
            std::string::npos)
      << json.out;
  // On standard input there is no name from which a memo file's could be made, so the message
  // names the option instead of a file.
  ExportRun piped = run({"--check", "-"}, bytes, Input::Pipe);
  EXPECT_NE(piped.out.find("memo_file_missing: the table has memo fields, and a table on "
                           "standard input has no memo file beside it: name it with --memo=FILE\n"),
            std::string::npos)
      << piped.out;
  // Bytes after the counted records that make no whole record.
  dir.write("tail.dbf", tableBytes(peopleLayout()) + " A\x1A");
  ExportRun tail = run({"--check", "tail.dbf"});
  EXPECT_NE(tail.out.find("record_count_too_small: the header counts 4 records, the file holds 4 "
                          "and bytes that are no whole record\n"),
            std::string::npos)
      << tail.out;
}

// --records=file: the records past a count too small, which the header's
// count leaves out; --check tells the count either way.
TEST_F(DbfexportTest, RecordsPastTheCountOnRequest) {
  std::string bytes = tableBytes(peopleLayout());
  bytes[4] = 1;  // the header counts 1 of the 4 records
  dir.write("short.dbf", bytes);
  // All four records count with --records=file, but Bob is deleted and stays out, so three rows
  // are expected below. The same rows must come from a pipe and from four threads, where the
  // number of records is found in other ways.
  EXPECT_EQ(run({"-q", "-f", "csv", "short.dbf"}).out,
            "NAME,AGE,OK,BORN\nAnn,42.5,true,1990-01-31\n");
  const char* all =
      "NAME,AGE,OK,BORN\nAnn,42.5,true,1990-01-31\n\"\"\"a,b\"\"\",0.5,,\n\"\",-3.0,false,1999-12-"
      "31\n";
  EXPECT_EQ(run({"-q", "--records=file", "short.dbf"}).out, all);
  EXPECT_EQ(run({"-q", "--records=file", "-"}, bytes, Input::Pipe).out, all);
  EXPECT_EQ(run({"-q", "--records=file", "-j", "4", "short.dbf"}).out, all);
  ExportRun check = run({"--check", "--records=file", "short.dbf"});
  EXPECT_NE(
      check.out.find("record_count_too_small: the header counts 1 records, the file holds 4\n"),
      std::string::npos)
      << check.out;
}

TEST_F(DbfexportTest, DefectsDuringAnExportComeOutAsNull) {
  dir.write("damaged.dbf", tableBytes(damagedLayout()));
  ExportRun result = run({"damaged.dbf"});
  // Ann's row keeps its good values and has nothing where the number and the date could not be
  // read. Eve's row is complete.
  EXPECT_EQ(result.out, "NAME,AGE,OK,BORN\nAnn,,true,\nEve,12.0,true,1990-01-01\n");
  EXPECT_EQ(result.err, "dbfexport: damaged.dbf: 2 defects, run --check for the list\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run({"-q", "damaged.dbf"}).err, "");
  ExportRun strict = run({"--strict", "damaged.dbf"});
  // --strict changes the status and not the rows: on standard output they are the same as without
  // it.
  EXPECT_EQ(strict.out, result.out);
  EXPECT_EQ(strict.status, 1);
}

TEST_F(DbfexportTest, InfoDescribesTheStructure) {
  // How many values took each path is the code pages' concern.
  auto counted = [](const std::string& text) {
    std::string shown = std::regex_replace(
        text, std::regex("[0-9]+ non-ASCII text values read as UTF-8, [0-9]+ as cp437"),
        "N non-ASCII text values read as UTF-8, N as cp437");
    return std::regex_replace(shown, std::regex("\"utf8_values\":[0-9]+,\"cp437_values\":[0-9]+"),
                              "\"utf8_values\":N,\"cp437_values\":N");
  };

  ExportRun text = run({"--info", "people.dbf"});
  // Offsets count within the record, whose byte 0 is the deletion mark: 1, then 1 + 8 = 9, 9 + 4 =
  // 13 and 13 + 1 = 14; with the 8 bytes of BORN that makes the record length of 22.
  EXPECT_EQ(counted(text.out),
            "table:          people.dbf\n"
            "variant:        dBASE III (version byte 0x03)\n"
            "last update:    1990-03-15\n"
            "records:        4 in the header, 4 in the file\n"
            "header length:  161 bytes\n"
            "record length:  22 bytes\n"
            "memo file:      none\n"
            "code page:      undeclared: N non-ASCII text values read as UTF-8, N as cp437\n"
            "fields:         4\n"
            "  NAME  TYPE  WIDTH  DECIMALS  OFFSET  FLAGS\n"
            "  NAME  C         8         0       1\n"
            "  AGE   N         4         1       9\n"
            "  OK    L         1         0      13\n"
            "  BORN  D         8         0      14\n");
  EXPECT_EQ(text.status, 0);
  ExportRun json = run({"--info", "-f", "jsonl", "people.dbf"});
  EXPECT_EQ(counted(json.out),
            "{\"table\":\"people.dbf\",\"variant\":\"dbase3\",\"version_byte\":\"0x03\","
            "\"last_update\":\"1990-03-15\",\"header_records\":4,\"file_records\":4,"
            "\"header_length\":161,\"record_length\":22,\"table_flags\":0,\"language_driver\":0,"
            "\"fields\":[{\"name\":\"NAME\",\"type\":\"C\",\"width\":8,\"decimals\":0,\"offset\":1,"
            "\"nullable\":false,\"binary\":false},{\"name\":\"AGE\",\"type\":\"N\",\"width\":4,"
            "\"decimals\":1,\"offset\":9,\"nullable\":false,\"binary\":false},{\"name\":\"OK\","
            "\"type\":\"L\",\"width\":1,\"decimals\":0,\"offset\":13,\"nullable\":false,"
            "\"binary\":false},{\"name\":\"BORN\",\"type\":\"D\",\"width\":8,\"decimals\":0,"
            "\"offset\":14,\"nullable\":false,\"binary\":false}],\"memo\":null,"
            "\"memo_file_missing\":false,\"code_page\":null,\"code_page_source\":\"undeclared\","
            "\"utf8_values\":N,\"cp437_values\":N,\"code_page_notice\":null}\n");
  EXPECT_EQ(json.status, 0);
}

// Field names are bytes of the table: shown to a person, their control
// characters are escaped, so that no name forges a line or drives the
// terminal. JSON escapes them by its own rules.
TEST_F(DbfexportTest, NamesAreEscapedWhereAPersonReadsThem) {
  TableLayout layout;
  layout.fields = {{"N\x1b[31m\r", 'N', 3, 0}, {"D\nrecord 9", 'D', 8, 0}, {"T\\", 'C', 4, 0}};
  // The last field is "a", the bytes C2 9B and a blank. C2 9B is UTF-8 for U+009B, a control
  // character that some terminals obey like an escape sequence.
  layout.records = {" abc20201340a\xc2\x9b "};
  dir.write("names.dbf", tableBytes(layout));
  ExportRun check = run({"--check", "names.dbf"});
  // The header has 129 bytes again, so the fields lie at 130 and 133. Had the line break in the
  // second name gone out as it is, "record 9" would begin a line of its own and look like another
  // report.
  EXPECT_EQ(check.out,
            "record 1, field N\\x1b[31m\\r (N) at table offset 130: bad_number: \"abc\"\n"
            "record 1, field D\\nrecord 9 (D) at table offset 133: bad_date: \"20201340\"\n"
            "names.dbf: 2 defects: 1 bad_number, 1 bad_date\n");
  ExportRun json = run({"--check", "-f", "jsonl", "names.dbf"});
  EXPECT_NE(json.out.find("\"field\":\"N\\u001b[31m\\r\""), std::string::npos) << json.out;
  std::string info = run({"--info", "names.dbf"}).out;
  // The backslash in the third name is doubled. Otherwise a name that really contains a backslash
  // and an n could not be told from an escaped line break.
  EXPECT_NE(info.find("\n"
                      "  NAME         TYPE  WIDTH  DECIMALS  OFFSET  FLAGS\n"
                      "  N\\x1b[31m\\r  N         3         0       1\n"
                      "  D\\nrecord 9  D         8         0       4\n"
                      "  T\\\\          C         4         0      12\n"),
            std::string::npos)
      << info;
  // The grid's header too, and a C1 control in a value.
  ExportRun grid = run({"-q", "-f", "text", "names.dbf"});
  EXPECT_EQ(grid.out,
            " N\\x1b[31m\\r | D\\nrecord 9 |   T\\\\   \n"
            "-------------+-------------+---------\n"
            "             |             | a\\u009b\n"
            "(1 row)\n\n");
  // Neither an escape nor a carriage return may reach the terminal from any of the three. Line
  // feeds are not looked for, since they end the program's own lines.
  for (const std::string& shown : {check.out, info, grid.out}) {
    EXPECT_EQ(shown.find_first_of("\x1b\r"), std::string::npos);
  }
}

TEST_F(DbfexportTest, ReadOnlyTableExports) {
  std::string path = dir.path() + "/people.dbf";
  // No one may write to the file now, so opening it for more than reading would fail for every
  // user but root.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ExportRun result = run({"people.dbf"});
  EXPECT_EQ(result.out, kPeopleCsv);
  EXPECT_EQ(result.status, 0);
}

TEST_F(DbfexportTest, NoProgressLineWithoutATerminal) {
  dir.write("large.dbf", largeTable(20000));
  // runExport sends standard error to a file, so a progress line would show up in err.
  ExportRun result = run({"-o", "large.csv", "large.dbf"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// The README's first command prints what the README shows under it: the
// demonstration, then the sample table as a grid and its --info.
TEST_F(DbfexportTest, ReadmeShowsWhatItsFirstCommandPrints) {
  std::string readme = readFile(std::string(DBFREAD_SOURCE_DIR) + "/README.md");
  const std::string opening = "The first command prints:\n\n```\n";
  std::size_t start = readme.find(opening);
  ASSERT_NE(start, std::string::npos);
  start += opening.size();
  // The block runs from after its opening fence to the next line that closes it. The search starts
  // behind the opening, so the fence that opens the block is not found again.
  std::size_t end = readme.find("```\n", start);
  ASSERT_NE(end, std::string::npos);
  std::string examples = std::string(DBFREAD_SOURCE_DIR) + "/examples";
  std::string demo = runWithoutTerminal(DBFDEMO_PATH, examples).output;
  // The demonstration ends its lines with carriage return and line feed, while the README has line
  // feeds alone.
  demo.erase(std::remove(demo.begin(), demo.end(), '\r'), demo.end());
  std::string grid =
      runWithoutTerminal(DBFEXPORT_PATH, examples, {}, {"-f", "text", "TEST.DBF"}).output;
  std::string info =
      runWithoutTerminal(DBFEXPORT_PATH, examples, {}, {"--info", "TEST.DBF"}).output;
  // Compared byte for byte, so a change in what any of the three commands prints calls for the
  // README to be changed with it.
  EXPECT_EQ(readme.substr(start, end - start), demo + grid + info);
}

// Standard error a pseudo-terminal of `columns` columns, the table arriving
// through a pipe over about two seconds; what the terminal got.
std::string progressShownOn(const TempDir& dir, unsigned short columns) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  // ptsname returns a buffer that later calls may reuse, so the name is copied at once.
  std::string terminal = ptsname(master);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  // Set before the program starts, so that the width is right when it first asks for it.
  EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  int feed[2];
  EXPECT_EQ(pipe(feed), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // In a session of its own the child has no controlling terminal, and the terminal opened next
    // can take that place. The terminal the tests were started from is left out of it.
    setsid();
    int err = open(terminal.c_str(), O_RDWR);
    int out = open("/dev/null", O_WRONLY);
    dup2(feed[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(feed[1]);
    close(master);
    execProgram(DBFEXPORT_PATH, dir.path(), {"-j1", "-"});
  }
  close(feed[0]);
  std::string table = largeTable(200000);
  std::size_t pieces = 20;
  // Rounded up, so that the table goes out in at most 20 pieces. At 100 ms each that is the two
  // seconds in which the line has time to appear and to change.
  std::size_t step = table.size() / pieces + 1;
  for (std::size_t at = 0; at < table.size(); at += step) {
    std::size_t length = std::min(step, table.size() - at);
    EXPECT_EQ(write(feed[1], table.data() + at, length), static_cast<ssize_t>(length));
    usleep(100000);
  }
  close(feed[1]);
  std::string shown;
  char chunk[4096];
  for (;;) {
    // Reading begins once the whole table has been sent; until then the terminal holds what was
    // written to it. The loop ends when the program has closed its side, which Linux reports as a
    // failed read, or after five seconds of silence.
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) {
      break;
    }
    ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  close(master);
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
  return shown;
}

// The progress line shows, never reaches the terminal's last column (where
// it would wrap), drops what does not fit, and is erased at the end: blanks
// over the line, the cursor back at its start.
TEST_F(DbfexportTest, ProgressLineFitsTheTerminalAndIsErasedWhenDone) {
  struct Case {
    unsigned short columns;
    const char* shows;
  };
  // At 80 columns there is room for the count, the total and the time left. At 40 the time is
  // dropped, and at 12 and 4 little more than the leading number remains.
  const Case cases[] = {
      {80, " / 200,000 records  "}, {40, " / 200,000 records"}, {12, "\r1"}, {4, "\r1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string shown = progressShownOn(dir, c.columns);
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    // The time left appears at 80 columns and must be absent at the three smaller widths.
    EXPECT_EQ(shown.find(" left") != std::string::npos, c.columns == 80) << shown;
    ASSERT_GE(shown.size(), 2u);
    // The line starts with a carriage return and ends with one, and no line feed comes between:
    // each state is written over the last, and the cursor is back at the first column when the
    // program ends.
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(shown[0], '\r');
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    std::size_t longest = 0;
    // Splits what the terminal got at the carriage returns and keeps the longest piece. Strictly
    // less than the width is required, which leaves the last column free.
    for (std::size_t start = 0, end; start < shown.size(); start = end + 1) {
      end = shown.find('\r', start);
      end = end == std::string::npos ? shown.size() : end;
      longest = std::max(longest, end - start);
    }
    EXPECT_LT(longest, c.columns);
  }
}

// Compressed tables read as any table: from files and a pipe, in every
// format and with any number of threads, beside the plain copy they hold.
TEST_F(DbfexportTest, CompressedTablesExportAsTheirPlainCopy) {
  std::string plain = tableBytes(peopleLayout()) + "\x1A";
  dir.write("people.dbf", plain);
  dir.write("people.dbc", compressedTable(plain));
  // A second way of packing the same table. For this copy --info must name Huffman-coded literals
  // and a dictionary of 1,024 bytes, for the one above stored literals and 4,096.
  dir.write("coded.dbc", compressedTable(plain, {true, 4, true}));
  for (const char* format : {"csv", "jsonl", "sql", "text"}) {
    SCOPED_TRACE(format);
    ExportRun expected = run({"-f", format, "people.dbf"});
    ASSERT_EQ(expected.status, 0);
    for (const char* jobs : {"-j1", "-j4"}) {
      EXPECT_EQ(run({"-f", format, jobs, "people.dbc"}).out, expected.out);
    }
    // From a pipe the SQL would call its table "stdin", so the name is given to make the output
    // comparable. For the other formats -q merely fills the place of the argument.
    std::string sqlName = std::string(format) == "sql" ? "--table-name=people" : "-q";
    EXPECT_EQ(run({"-f", format, sqlName, "-"}, compressedTable(plain), Input::Pipe).out,
              expected.out);
  }
  ExportRun csv = run({"people.dbf"});
  std::filesystem::create_directory(dir.path() + "/out");
  // Both tables hold the same data but have different stems, so each gets its own file, called by
  // the compressed table's name with .csv.
  ExportRun folder = run({"-d", "out", "people.dbc", "coded.dbc"});
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_EQ(readFile(dir.path() + "/out/people.csv"), csv.out);
  EXPECT_EQ(readFile(dir.path() + "/out/coded.csv"), csv.out);
  ExportRun info = run({"--info", "coded.dbc"});
  std::string compressedSize = std::to_string(compressedTable(plain, {true, 4, true}).size());
  EXPECT_NE(
      info.out.find("\ncompressed:     implode, literals Huffman-coded, a dictionary of 1024 "
                    "bytes: " +
                    compressedSize + " bytes, " + std::to_string(plain.size()) + " decoded\n"),
      std::string::npos)
      << info.out;
  ExportRun json = run({"--info", "-f", "jsonl", "-"}, compressedTable(plain), Input::Pipe);
  EXPECT_NE(json.out.find(",\"compressed\":{\"method\":\"implode\",\"literals\":\"stored\","
                          "\"dictionary\":4096,\"compressed_bytes\":" +
                          std::to_string(compressedTable(plain).size()) +
                          ",\"decoded_bytes\":" + std::to_string(plain.size()) + "}"),
            std::string::npos)
      << json.out;
}

// The memo file that --check says is missing is the one looked for first:
// Visual FoxPro's own beside its kinds of table, a compressed table's that
// of the table it holds, whatever its name.
TEST_F(DbfexportTest, CheckNamesTheMemoFileLookedForFirst) {
  TableLayout layout;
  layout.fields = {{"NAME", 'C', 8, 0}, {"NOTE", 'M', 10, 0}};
  layout.records = {" first   " + std::string(10, ' ')};
  std::string dBase = tableBytes(layout) + "\x1A";
  std::string foxPro = dBase;
  foxPro[0] = '\xF5';
  struct Case {
    const char* name;
    std::string bytes;
    const char* lookedFor;
  };
  // The extension decides for the first two, a plain file called .dbc and one called .SCX. The
  // packed ones also end in .dbc, but there the version byte of the table inside decides, .dbt for
  // dBASE and .fpt for FoxPro, just as it does for the plain .dbf.
  for (const Case& c :
       {Case{"container.dbc", foxPro, "container.dct"}, Case{"form.SCX", dBase, "form.sct"},
        Case{"packed.dbc", compressedTable(dBase), "packed.dbt"},
        Case{"foxpro.dbc", compressedTable(foxPro), "foxpro.fpt"},
        Case{"plain.dbf", foxPro, "plain.fpt"}}) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.bytes);
    ExportRun check = run({"--check", c.name});
    EXPECT_NE(check.out.find(std::string("memo_file_missing: no ") + c.lookedFor +
                             " beside the table, in any case\n"),
              std::string::npos)
        << check.out;
  }
}

TEST_F(DbfexportTest, CheckListsAStreamsDefectsWithTheRecordWhereTheyBegin) {
  std::string plain = tableBytes(peopleLayout()) + "\x1A";
  std::string compressed = compressedTable(plain);
  // The low bytes of the two lengths are enough, 161 and 22. The cast is needed because 161 does
  // not fit a signed char and would come out negative.
  std::size_t header = static_cast<unsigned char>(plain[8]);
  std::size_t recordLength = static_cast<unsigned char>(plain[10]);
  // Cut in the third record's literals: 9 bits each after the 2 header bytes.
  std::size_t cut = header + 4 + (16 + 9 * (2 * recordLength + 3)) / 8;
  dir.write("cut.dbc", compressed.substr(0, cut));
  ExportRun check = run({"--check", "cut.dbc"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("record 3 at table offset " + std::to_string(cut) +
                           ": truncated_stream: the compressed stream ends before its end code\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(
      check.out.find("record_count_too_large: the header counts 4 records, the file holds 2\n"),
      std::string::npos)
      << check.out;
  // The two whole records come out, the second of them deleted.
  dir.write("people.dbf", plain);
  ExportRun whole = run({"people.dbf"});
  ExportRun csv = run({"--include-deleted", "cut.dbc"});
  // The line of field names and the two records that could be decoded, Ann and the deleted Bob.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3);
  // Without the deleted record the output must be the beginning of the complete one: a stream that
  // breaks off loses its end and alters nothing before it.
  EXPECT_EQ(run({"cut.dbc"}).out, whole.out.substr(0, run({"cut.dbc"}).out.size()));
  std::string badCrc = compressed;
  // Flips one bit of the checksum, whose first byte follows the header directly. The data itself
  // is whole, and the defect is placed at the checksum's offset with record 0 and no field.
  badCrc[header] = static_cast<char>(badCrc[header] ^ 1);
  dir.write("crc.dbc", badCrc);
  ExportRun crc = run({"--check", "-f", "jsonl", "crc.dbc"});
  EXPECT_EQ(crc.status, 1);
  EXPECT_NE(crc.out.find("\"record\":0,\"field\":null,\"offset\":" + std::to_string(header) +
                         ",\"in\":\"table\",\"kind\":\"bad_checksum\""),
            std::string::npos)
      << crc.out;
  EXPECT_EQ(run({"--strict", "crc.dbc"}).status, 1);
}

TEST_F(DbfexportTest, TheRealCompressedTableExportsAsItsPlainCopyInEveryFormat) {
  std::string corpus = sharedCorpusDir();
  if (corpus.empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  std::string compressed = readFile(corpus + "/storm.dbc");
  std::string plain = readFile(corpus + "/storm.dbf");
  dir.write("storm.dbc", compressed);
  dir.write("storm.dbf", plain);
  // By name both tables have the stem "storm", and from a pipe both are "stdin", so even the SQL
  // with its table name has to be the same. That is why the piped run is compared with another
  // piped run.
  for (const char* format : {"csv", "jsonl", "sql", "text"}) {
    SCOPED_TRACE(format);
    ExportRun expected = run({"-f", format, "storm.dbf"});
    EXPECT_EQ(expected.status, 0);
    EXPECT_EQ(run({"-f", format, "storm.dbc"}).out, expected.out);
    EXPECT_EQ(run({"-f", format, "-"}, compressed, Input::Pipe).out,
              run({"-f", format, "-"}, plain, Input::Pipe).out);
  }
  EXPECT_EQ(run({"--check", "storm.dbc"}).out, "storm.dbc: no defects\n");
}

}  // namespace
