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
#include "dbfexport/platform.h"
#include "tests/support/program_runner.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

namespace {

struct ExportRun {
  std::string out;
  std::string err;
  int status;  // -1 when it died of a signal
};

enum class Input { File, Pipe };

constexpr int kRunLimitSeconds = 30;  // a run still going then hangs: killed, status -1

// Runs dbfexport in `dir` with `arguments`, standard input holding `input`
// (as a file or through a pipe), standard output and error collected apart,
// `environment` (NAME=VALUE) added to its own.
ExportRun runExport(const TempDir& dir, const std::vector<std::string>& arguments,
                    const std::string& input = "", Input from = Input::File,
                    const std::vector<std::string>& environment = {}) {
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
  if (pid == 0) {
    int in = from == Input::Pipe ? feed[0] : open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (from == Input::Pipe) {
      close(feed[1]);
    }
    execProgram(DBFEXPORT_PATH, dir.path(), arguments, environment);
  }
  if (from == Input::Pipe) {
    close(feed[0]);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    (void)!write(feed[1], input.data(), input.size());
    sigaction(SIGPIPE, &previous, nullptr);
    close(feed[1]);
  }
  int waitStatus = 0;
  for (int waited = 0; waitpid(pid, &waitStatus, WNOHANG) == 0; ++waited) {
    if (waited == kRunLimitSeconds * 100) {
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      break;
    }
    usleep(10000);
  }
  ExportRun run{readFile(outPath), readFile(errPath),
                WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1};
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

// Character, number, logical and date fields; one record deleted, one with
// a quote and a comma and blank values, one with an empty name.
TableLayout peopleLayout() {
  TableLayout layout;
  layout.fields = {{"NAME", 'C', 8, 0}, {"AGE", 'N', 4, 1}, {"OK", 'L', 1, 0}, {"BORN", 'D', 8, 0}};
  layout.records = {" Ann     42.5T19900131", "*Bob     -1.0F20000101", " \"a,b\"    0.5?        ",
                    "         -3.0N19991231"};
  return layout;
}

// The damaged copy: a month 13, a number of letters.
TableLayout damagedLayout() {
  TableLayout layout = peopleLayout();
  layout.records = {" Ann      abcT19901331", " Eve     12.0T19900101"};
  return layout;
}

// `count` records of a character and a number field, every seventh deleted.
std::string largeTable(int count) {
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
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "dbfexport: " + message + "\nTry 'dbfexport --help' for more information.\n");
    EXPECT_EQ(result.status, 2);
  }

  // The names in the folder, the scratch streams left out.
  std::vector<std::string> filesIn(const std::string& folder) const {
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
       "CREATE TABLE \"people\" (\"NAME\" VARCHAR(8), \"AGE\" NUMERIC(5,1), \"OK\" BOOLEAN, "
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
       "CREATE TABLE \"people\" (\"NAME\" TEXT, \"AGE\" NUMERIC(5,1), \"OK\" BOOLEAN, "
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
       "BEGIN;\nCREATE TABLE \"my \"\"t\"\"\" (\"NAME\" TEXT, \"AGE\" NUMERIC(5,1), \"OK\" "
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
  ExportRun result = run({"--keep-padding", "-n1", "-f", "jsonl", "people.dbf"});
  EXPECT_EQ(result.out,
            "{\"NAME\":\"Ann     \",\"AGE\":42.5,\"OK\":true,\"BORN\":\"1990-01-31\"}\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(DbfexportTest, DuplicateAndEmptyNamesBecomeUnique) {
  TableLayout layout;
  layout.fields = {
      {"A", 'C', 1, 0}, {"A", 'C', 1, 0}, {"", 'C', 1, 0}, {"a", 'C', 1, 0}, {"A_2", 'C', 1, 0}};
  layout.records = {" 12345"};
  dir.write("names.dbf", tableBytes(layout));
  ExportRun result = run({"-q", "names.dbf"});
  EXPECT_EQ(result.out, "A,A_2,FIELD_3,a_3,A_2_2\n1,2,3,4,5\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // Without --quiet the reader's word on the names is summed up.
  EXPECT_EQ(run({"names.dbf"}).err, "dbfexport: names.dbf: 3 defects, run --check for the list\n");
}

// `count` one-character fields and one record.
std::string wideTable(int count) {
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
    SCOPED_TRACE(c.arguments[c.arguments.size() - 2]);
    ExportRun result = run(c.arguments);
    if (c.refusal == nullptr) {
      EXPECT_GT(result.out.size(), 1600u);
      EXPECT_EQ(result.status, 0);
      continue;
    }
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
  std::string bytes = tableBytes(layout);
  bytes[29] = '\x57';  // language driver: cp1252
  dir.write("departs.dbf", bytes);
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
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
  late.stdinBytes = bytes;
  late.stdinIsPipe = true;
  late.nonBlocking = true;
  late.stdinDelayMs = 300;
  RunResult waited = runWithoutTerminal(DBFEXPORT_PATH, dir.path(), late, {"-"});
  EXPECT_EQ(waited.output, kPeopleCsv);
  EXPECT_EQ(waited.exitStatus, 0);
  ExportRun sql = run({"-f", "sql", "-n0", "-"}, bytes, Input::Pipe);
  EXPECT_NE(sql.out.find("CREATE TABLE \"stdin\" "), std::string::npos);
  // A pipe's records are counted by reading them.
  ExportRun info = run({"--info", "-"}, bytes, Input::Pipe);
  EXPECT_NE(info.out.find("\nrecords:        4 in the header, 4 in the file\n"), std::string::npos)
      << info.out;
}

// A dBASE III table whose memo field points into a .dbt of 512-byte blocks.
void writeMemoTable(const TempDir& dir) {
  TableLayout layout;
  layout.fields = {{"ID", 'N', 2, 0}, {"NOTE", 'M', 10, 0}};
  layout.records = {"  1         1", "  2          ", "  3         2"};
  std::string table = tableBytes(layout);
  table[0] = '\x83';
  dir.write("notes.dbf", table);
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
  ExportRun piped = run({"-f", "jsonl", "--memo=notes.dbt", "-"},
                        readFile(dir.path() + "/notes.dbf"), Input::Pipe);
  EXPECT_EQ(piped.out, kExpected);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
  ExportRun csv =
      run({"-", "--memo", "notes.dbt"}, readFile(dir.path() + "/notes.dbf"), Input::Pipe);
  EXPECT_EQ(csv.out, "ID,NOTE\n1,\"first, \"\"quoted\"\"\nline\"\n2,\n3,second\n");
  ExportRun missing = run({"--memo=gone.dbt", "notes.dbf"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "dbfexport: gone.dbt: No such file or directory\n");
  EXPECT_EQ(missing.status, 3);
}

// What lies where a memo file or .cpg would be and is no regular file is not
// taken, and is not waited on: a FIFO without a writer, a device, a folder.
TEST_F(DbfexportTest, FilesBesideTheTableAreTakenOnlyWhenRegular) {
  writeMemoTable(dir);
  std::string memo = dir.path() + "/notes.dbt";
  std::string cpg = dir.path() + "/notes.cpg";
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
    std::filesystem::remove_all(memo);
    c.make();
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
constexpr const char* kFaultShim = DBFREAD_FAULT_SHIM;
#else
constexpr const char* kFaultShim = nullptr;
#endif

// The ordinal among the calls named `call` of the first one after the last
// open of the file named `suffix` (the open itself for "open"), as the fault
// shim counts them; 0 when there is none. The last open is the export's: a
// check of the output against the table may open it before.
int ordinalAfterOpen(const std::string& trace, const std::string& suffix, const std::string& call) {
  std::istringstream lines(trace);
  int ordinal = 0;
  int found = 0;
  bool opened = false;
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(0, line.find(' '));
    std::size_t at = line.size() - std::min(line.size(), suffix.size());
    if (name == "open" && line.compare(at, std::string::npos, suffix) == 0 &&
        (line[at - 1] == ' ' || line[at - 1] == '/')) {
      opened = true;
      found = 0;
    }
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
    ASSERT_GT(ordinal, 0) << trace;
    for (const char* format : {"csv", "jsonl"}) {
      ExportRun failed = run(
          {"-f", format, "notes.dbf"}, "", Input::File,
          {std::string("LD_PRELOAD=") + kFaultShim, std::string("DBFREAD_FAULTS=") + c.fault + " " +
                                                        std::to_string(ordinal) + " " + c.call});
      EXPECT_EQ(failed.out, "");
      EXPECT_EQ(failed.err, std::string("dbfexport: notes.dbf: ") + c.message + "\n");
      EXPECT_EQ(failed.status, 3);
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
  const Case cases[] = {
      {{"-f", "sql", "notes.dbf"}, "COMMIT;\n"},
      {{"-f", "sql", "--dialect=sqlite", "notes.dbf"}, "COMMIT;\n"},
      {{"-f", "text", "notes.dbf"}, " rows)\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    std::string end = c.end;
    ExportRun complete = run(c.arguments);
    ASSERT_GE(complete.out.size(), end.size());
    EXPECT_EQ(complete.out.substr(complete.out.size() - end.size()), end);
    ExportRun cut = run(c.arguments, "", Input::File,
                        {std::string("LD_PRELOAD=") + kFaultShim,
                         "DBFREAD_FAULTS=EIO " + std::to_string(memoRead) + " pread"});
    EXPECT_EQ(cut.status, 3);
    EXPECT_EQ(cut.err, "dbfexport: notes.dbf: Input/output error\n");
    EXPECT_EQ(cut.out.find(end), std::string::npos) << cut.out;
    EXPECT_EQ(complete.out.rfind(cut.out, 0), 0u) << cut.out;
  }
}

TEST_F(DbfexportTest, SeveralTablesFollowOneAnother) {
  dir.write("second.dbf", tableBytes(sampleTableLayout()));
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
  const Case cases[] = {
      {{"--frobnicate", "people.dbf"}, "unknown option '--frobnicate'"},
      {{"-x", "people.dbf"}, "unknown option '-x'"},
      {{"people.dbf", "--format"}, "option '--format' needs a value"},
      {{"-n"}, "option '-n' needs a value"},
      {{"--crlf=yes", "people.dbf"}, "option '--crlf' takes no value"},
      {{"--format=xml", "people.dbf"}, "unknown format 'xml' (csv, jsonl, sql or text)"},
      {{"--dialect=oracle", "people.dbf"}, "unknown dialect 'oracle' (postgresql or sqlite)"},
      {{"--jobs=0", "people.dbf"}, "invalid job count '0' (1 to 1024)"},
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
  ASSERT_TRUE(std::regex_search(
      help.out, lines,
      std::regex("--format=FORMAT +([^\n]*)\n[\\s\\S]*--output-dir=DIR +([^\n]*)")));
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
  dir.write("short.dbf", "\x03\x5a\x03");
  struct Case {
    std::vector<std::string> arguments;
    const char* name;
  };
  const Case cases[] = {
      {{"missing.dbf"}, "missing.dbf"},
      {{"short.dbf"}, "short.dbf"},
      // A memo file named is needed even by a table without memo fields.
      {{"--memo=gone.dbt", "people.dbf"}, "gone.dbt"},
      {{"--info", "missing.dbf"}, "missing.dbf"},
      {{"--check", "missing.dbf"}, "missing.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ExportRun result = run(c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(std::string("dbfexport: ") + c.name + ": ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(result.status, 3);
  }
  EXPECT_EQ(run({"missing.dbf"}).err, "dbfexport: missing.dbf: No such file or directory\n");
}

// A device named as the table is read, as the user asked; a stream of zeros
// holds no records and its end is never looked for.
TEST_F(DbfexportTest, EndlessZerosAsTheTableEnd) {
  for (const char* action : {"--info", "--check", "--format=csv"}) {
    SCOPED_TRACE(action);
    auto start = std::chrono::steady_clock::now();
    ExportRun result = run({"-q", action, "/dev/zero"});
    EXPECT_NE(result.status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST_F(DbfexportTest, EveryTableIsTriedAndTheHighestStatusWins) {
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
  ExportRun strict = run({"--strict", "-o", "people.csv", "damaged.dbf"});
  EXPECT_EQ(strict.status, 3);
  dir.write("damaged.dbf", tableBytes(damagedLayout()));
  strict = run({"--strict", "-o", "people.csv", "damaged.dbf"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "dbfexport: damaged.dbf: 2 defects, run --check for the list\n");
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{"damaged.dbf", "people.csv", "people.dbf"}));
  EXPECT_EQ(readFile(dir.path() + "/people.csv"), kPeopleCsv);
}

// Runs dbfexport with standard output appended to `stdoutPath`; its status.
int runAppendingTo(const TempDir& dir, const std::string& stdoutPath,
                   const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid == 0) {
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
  std::filesystem::create_hard_link(dir.path() + "/people.dbf", dir.path() + "/linked.csv");
  std::filesystem::create_symlink("people.dbf", dir.path() + "/pointing.csv");
  std::filesystem::create_hard_link(dir.path() + "/people.dbf", dir.path() + "/out/people.csv");
  std::filesystem::create_hard_link(dir.path() + "/notes.dbt", dir.path() + "/out/other.csv");
  dir.write("other.dbf", tableBytes(sampleTableLayout()));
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
  EXPECT_EQ(runAppendingTo(dir, dir.path() + "/people.dbf", {"people.dbf"}), 2);
  EXPECT_EQ(readFile(dir.path() + "/people.dbf"), people);
  EXPECT_EQ(readFile(dir.path() + "/notes.dbt"), memo);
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
  std::filesystem::create_hard_link(dir.path() + "/shared.csv", dir.path() + "/partner.csv");
  // The first write fills the temporary file, the second the file itself.
  ExportRun result = runExport(dir, {"-o", "shared.csv", "people.dbf"}, "", Input::File,
                               {"LD_PRELOAD=" DBFREAD_FAULT_SHIM, "DBFREAD_FAULTS=ENOSPC 2 write"});
  EXPECT_EQ(result.status, 4);
  std::smatch found;
  ASSERT_TRUE(std::regex_match(result.err, found,
                               std::regex("dbfexport: shared\\.csv: cannot be written, the whole "
                                          "output is in (shared\\.csv\\.tmp-[a-z0-9]{6}): No "
                                          "space left on device\n")))
      << result.err;
  EXPECT_EQ(readFile(dir.path() + "/" + found[1].str()), kPeopleCsv);
  EXPECT_EQ(readFile(dir.path() + "/partner.csv"), "old");
#endif
}

// A child that takes the first connection or open of `open` and copies what
// comes into `path`; waitpid on the result.
template <typename Open>
pid_t collectInto(const std::string& path, Open open) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open();
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char bytes[4096];
    for (ssize_t got; (got = read(in, bytes, sizeof bytes)) > 0;) {
      (void)!write(out, bytes, static_cast<std::size_t>(got));
    }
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
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(dir.path() + "/.fifo-out"), kPeopleCsv);
  struct stat status;
  ASSERT_EQ(stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  std::string socketPath = dir.path() + "/socket.csv";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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
  auto statOf = [this](const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat((dir.path() + "/" + name).c_str(), &status), 0) << name;
    return status;
  };
  std::filesystem::create_directory(dir.path() + "/data");
  dir.write("data/target.csv", "old");
  std::filesystem::create_symlink("data/target.csv", dir.path() + "/link.csv");
  std::filesystem::create_symlink("data/new.csv", dir.path() + "/dangling.csv");
  dir.write("private.csv", "old");
  ASSERT_EQ(chmod((dir.path() + "/private.csv").c_str(), 0640), 0);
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
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/link.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/dangling.csv"));
  EXPECT_EQ(readFile(dir.path() + "/data/new.csv"), kPeopleCsv);
  struct stat kept = statOf("private.csv");
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(kept.st_uid, 1234u);
    EXPECT_EQ(kept.st_gid, 5678u);
  }
  EXPECT_EQ(readFile(dir.path() + "/partner.csv"), kPeopleCsv);
  EXPECT_EQ(statOf("shared.csv").st_ino, statOf("partner.csv").st_ino);
  EXPECT_EQ(statOf("shared.csv").st_nlink, 2u);
  // A device of one's own, so that a fault cannot replace the system's.
  if (root && mknod((dir.path() + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(run({"-o", "null", "people.dbf"}).status, 0);
    EXPECT_TRUE(S_ISCHR(statOf("null").st_mode));
    std::filesystem::remove(dir.path() + "/null");
  }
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
  ASSERT_EQ(write(feed[1], table.data(), 1000), 1000);
  bool started = false;
  for (int i = 0; i < 200 && !started; ++i) {
    usleep(10000);
    started = !filesIn(dir.path() + "/out").empty();
  }
  EXPECT_TRUE(started);
  kill(pid, SIGINT);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  close(feed[1]);
  EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGINT);
  EXPECT_EQ(filesIn(dir.path() + "/out"), std::vector<std::string>{});
}

TEST_F(DbfexportTest, OutputThatCannotBeWrittenEndsWithStatusFour) {
  ExportRun intoMissing = run({"-o", "no/such/folder/x.csv", "people.dbf"});
  EXPECT_EQ(intoMissing.err.rfind("dbfexport: no/such/folder/x.csv: cannot be created: ", 0), 0u)
      << intoMissing.err;
  EXPECT_EQ(intoMissing.status, 4);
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
  close(output[0]);  // nobody will read
  pid_t pid = fork();
  if (pid == 0) {
    int err = open((dir.path() + "/.pipe-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(output[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    execProgram(DBFEXPORT_PATH, dir.path(), {"large.dbf", "people.dbf"});
  }
  close(output[1]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
  EXPECT_EQ(readFile(dir.path() + "/.pipe-err"), "");
}

TEST_F(DbfexportTest, JobsGiveTheSameBytesAsOneThread) {
  dir.write("large.dbf", largeTable(120000));
  for (const char* format : {"csv", "jsonl", "sql"}) {
    for (const char* limit : {"--limit=100000", "--include-deleted"}) {
      SCOPED_TRACE(std::string(format) + " " + limit);
      ExportRun one = run({"-j1", limit, "-f", format, "large.dbf"});
      ExportRun four = run({"--jobs=4", limit, "-f", format, "large.dbf"});
      ASSERT_EQ(one.status, 0);
      EXPECT_GT(one.out.size(), 1500000u);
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
  usleep(300000);
  int threads = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++threads;
  }
  close(feed[1]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  return threads;
}

TEST_F(DbfexportTest, ThreadsFitTheProcessorsAndTheWork) {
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
  if (CPU_COUNT(&all) >= 3) {
    int first = -1;
    int second = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        (first < 0 ? first : second) = cpu;
      }
    }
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
  ExportRun one = run({"-j1", "-o", "one.csv", "large.dbf"});
  ASSERT_EQ(one.status, 0);
  pid_t pid = fork();
  if (pid == 0) {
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
  ExportRun result = run({"--output-dir=out", "-j3", "-f", "jsonl", "large.dbf", "people.dbf",
                          "sample.dbf", "missing.dbf"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dbfexport: missing.dbf: No such file or directory\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(filesIn(dir.path() + "/out"),
            (std::vector<std::string>{"large.jsonl", "people.jsonl", "sample.jsonl"}));
  for (const char* stem : {"large", "people", "sample"}) {
    SCOPED_TRACE(stem);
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
  EXPECT_EQ(readFile(dir.path() + "/out/large.csv"), run({"-j1", "large.dbf"}).out);
}

TEST_F(DbfexportTest, EachFormatWritesItsOwnExtensionIntoAFolder) {
  struct Case {
    const char* format;
    const char* file;
  };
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
  EXPECT_EQ(text.out,
            "record 1, field AGE (N) at table offset 170: bad_number: \" abc\"\n"
            "record 1, field BORN (D) at table offset 175: bad_date: \"19901331\"\n"
            "damaged.dbf: 2 defects: 1 bad_number, 1 bad_date\n");
  EXPECT_EQ(text.status, 1);
  ExportRun json = run({"--check", "--format=jsonl", "damaged.dbf"});
  EXPECT_EQ(
      json.out,
      "{\"table\":\"damaged.dbf\",\"record\":1,\"field\":\"AGE\",\"offset\":170,\"in\":\"table\","
      "\"kind\":\"bad_number\",\"bytes\":\"20616263\"}\n"
      "{\"table\":\"damaged.dbf\",\"record\":1,\"field\":\"BORN\",\"offset\":175,\"in\":\"table\","
      "\"kind\":\"bad_date\",\"bytes\":\"3139393031333331\"}\n");
  EXPECT_EQ(json.status, 1);
  ExportRun clean = run({"--check", "people.dbf"});
  EXPECT_EQ(clean.out, "people.dbf: no defects\n");
  EXPECT_EQ(clean.status, 0);
}

TEST_F(DbfexportTest, DefectsDuringAnExportComeOutAsNull) {
  dir.write("damaged.dbf", tableBytes(damagedLayout()));
  ExportRun result = run({"damaged.dbf"});
  EXPECT_EQ(result.out, "NAME,AGE,OK,BORN\nAnn,,true,\nEve,12.0,true,1990-01-01\n");
  EXPECT_EQ(result.err, "dbfexport: damaged.dbf: 2 defects, run --check for the list\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run({"-q", "damaged.dbf"}).err, "");
  ExportRun strict = run({"--strict", "damaged.dbf"});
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
            "\"utf8_values\":N,\"cp437_values\":N}\n");
  EXPECT_EQ(json.status, 0);
}

// Field names are bytes of the table: shown to a person, their control
// characters are escaped, so that no name forges a line or drives the
// terminal. JSON escapes them by its own rules.
TEST_F(DbfexportTest, NamesAreEscapedWhereAPersonReadsThem) {
  TableLayout layout;
  layout.fields = {{"N\x1b[31m\r", 'N', 3, 0}, {"D\nrecord 9", 'D', 8, 0}, {"T\\", 'C', 4, 0}};
  layout.records = {" abc20201340a\xc2\x9b "};
  dir.write("names.dbf", tableBytes(layout));
  ExportRun check = run({"--check", "names.dbf"});
  EXPECT_EQ(check.out,
            "record 1, field N\\x1b[31m\\r (N) at table offset 130: bad_number: \"abc\"\n"
            "record 1, field D\\nrecord 9 (D) at table offset 133: bad_date: \"20201340\"\n"
            "names.dbf: 2 defects: 1 bad_number, 1 bad_date\n");
  ExportRun json = run({"--check", "-f", "jsonl", "names.dbf"});
  EXPECT_NE(json.out.find("\"field\":\"N\\u001b[31m\\r\""), std::string::npos) << json.out;
  std::string info = run({"--info", "names.dbf"}).out;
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
  for (const std::string& shown : {check.out, info, grid.out}) {
    EXPECT_EQ(shown.find_first_of("\x1b\r"), std::string::npos);
  }
}

TEST_F(DbfexportTest, ReadOnlyTableExports) {
  std::string path = dir.path() + "/people.dbf";
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ExportRun result = run({"people.dbf"});
  EXPECT_EQ(result.out, kPeopleCsv);
  EXPECT_EQ(result.status, 0);
}

TEST_F(DbfexportTest, NoProgressLineWithoutATerminal) {
  dir.write("large.dbf", largeTable(20000));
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
  std::size_t end = readme.find("```\n", start);
  ASSERT_NE(end, std::string::npos);
  std::string examples = std::string(DBFREAD_SOURCE_DIR) + "/examples";
  std::string demo = runWithoutTerminal(DBFDEMO_PATH, examples).output;
  demo.erase(std::remove(demo.begin(), demo.end(), '\r'), demo.end());
  std::string grid =
      runWithoutTerminal(DBFEXPORT_PATH, examples, {}, {"-f", "text", "TEST.DBF"}).output;
  std::string info =
      runWithoutTerminal(DBFEXPORT_PATH, examples, {}, {"--info", "TEST.DBF"}).output;
  EXPECT_EQ(readme.substr(start, end - start), demo + grid + info);
}

// Standard error a pseudo-terminal of `columns` columns, the table arriving
// through a pipe over about two seconds; what the terminal got.
std::string progressShownOn(const TempDir& dir, unsigned short columns) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  std::string terminal = ptsname(master);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  int feed[2];
  EXPECT_EQ(pipe(feed), 0);
  pid_t pid = fork();
  if (pid == 0) {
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
  const Case cases[] = {
      {80, " / 200,000 records  "}, {40, " / 200,000 records"}, {12, "\r1"}, {4, "\r1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string shown = progressShownOn(dir, c.columns);
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" left") != std::string::npos, c.columns == 80) << shown;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(shown[0], '\r');
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < shown.size(); start = end + 1) {
      end = shown.find('\r', start);
      end = end == std::string::npos ? shown.size() : end;
      longest = std::max(longest, end - start);
    }
    EXPECT_LT(longest, c.columns);
  }
}

}  // namespace
