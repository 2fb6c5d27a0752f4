// File names on a case-sensitive file system, and the table on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// A table whose one record is `marker`, to tell files apart.
std::string markedTable(const std::string& marker) {
  TableLayout layout;
  // The marker's first character is the deletion flag, so the field is one narrower: " lower"
  // makes a field of width 5 and a record of 6 bytes.
  layout.fields = {{"M", 'C', static_cast<int>(marker.size()) - 1, 0}};
  layout.records = {marker};
  return tableBytes(layout);
}

// Returns the whole current record, flag included, so it compares directly with the marker given
// to markedTable. The length comes from the header, as the bytes are not text with an end mark.
std::string recordOne() {
  return std::string(reinterpret_cast<const char*>(Table.RecordBuffer),
                     static_cast<std::size_t>(Table.Header.RecordLength));
}

// Each test works inside its own empty folder, so relative names resolve there. TearDown must
// close the table and leave the folder first: `dir` is destroyed after it and removes the folder.
class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    closeTableIfOpen();
    std::filesystem::current_path(previous);
  }
  TempDir dir;
  std::filesystem::path previous;
};

TEST_F(TableFileTest, NamesAreMatchedWithoutRegardToCase) {
  std::filesystem::create_directories(dir.path() + "/data/sub");
  dir.write("test.dbf", markedTable(" lower"));
  dir.write("Mixed.Dbf", markedTable(" mixed"));
  dir.write("data/sub/stock.dbf", markedTable(" stock"));
  // Two files differ only in case, and each is asked for by its exact name. The exact spelling has
  // to win over any other match.
  dir.write("EXACT.DBF", markedTable(" upper"));
  dir.write("exact.dbf", markedTable(" lower"));
  // Neither spelling equals "TWIN.DBF", so the choice falls to the order of the names, where 'T'
  // comes before 't'.
  dir.write("tWIN.dbf", markedTable(" t-low"));
  dir.write("Twin.dbf", markedTable(" T-cap"));
  struct Case {
    const char* name;
    const char* marker;
  };
  // The folder parts are matched without regard to case as well, also across "./", a doubled slash
  // and "..".
  const Case cases[] = {
      {"TEST.DBF", " lower"},
      {"test.dbf", " lower"},
      {"MIXED.DBF", " mixed"},
      {"DATA/SUB/STOCK.DBF", " stock"},
      {"./DATA//SUB/../SUB/STOCK.DBF", " stock"},
      {"EXACT.DBF", " upper"},
      {"exact.dbf", " lower"},
      {"TWIN.DBF", " T-cap"},  // "Twin.dbf" sorts before "tWIN.dbf"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dbopen(text(c.name)), 0);
    EXPECT_EQ(recordOne(), c.marker);
    // The table keeps the name as it was asked for, not the spelling found on disk.
    EXPECT_EQ(textView(Table.DbfName), c.name);
    dbclose();
  }
}

TEST_F(TableFileTest, UnmatchedNamesFailAsMissingFileOrPath) {
  dir.write("test.dbf", markedTable(" lower"));
  struct Case {
    const char* name;
    int error;
  };
  // 2 is expected when only the last part has no match, and 3 when something before it is missing
  // or, as in "TEST.DBF/X", is a file and no folder. '?' and '*' must not act as patterns,
  // although "TES?.DBF" would then match test.dbf.
  const Case cases[] = {{"TEST.DB", 2},    {"TEST.DBFX", 2}, {"NODIR/TEST.DBF", 3},
                        {"TEST.DBF/X", 3}, {"TES?.DBF", 2},  {"*.DBF", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed open ends the process with the error as its exit status, so each name gets its own
    // child. If dbopen returned instead, the child would exit with 0 and the check would fail.
    EXPECT_EQ(runInChild([&] { dbopen(text(c.name)); }).exitStatus, c.error);
  }
}

TEST_F(TableFileTest, EmptyNameReadsTheTableFromStandardInput) {
  std::string file = dir.write("stdin.dbf", markedTable(" stdin"));
  ChildOutcome outcome = runInChild([&] {
    int fd = open(file.c_str(), O_RDONLY);
    // dup2 puts the file in place of standard input; that copy stays open when `fd` is closed.
    dup2(fd, STDIN_FILENO);
    close(fd);
    Console::bind(-1, STDOUT_FILENO);  // the console is elsewhere
    // The operands run from left to right: open, compare the record, close. The first one that
    // goes wrong makes the exit status 1, apart from the 2 used below.
    if (dbopen(text("")) != 0 || recordOne() != " stdin" || dbclose() != 0) {
      _exit(1);
    }
    // Standard input itself stays open.
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
      _exit(2);
    }
  });
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
}

TEST_F(TableFileTest, EmptyNameFailsWhenStandardInputIsTheConsoleOrAPipe) {
  ChildOutcome console = runInChild([] {
    // Here the console itself reads from standard input, so the table cannot come from there too.
    Console::bind(STDIN_FILENO, STDOUT_FILENO);
    dbopen(text(""));
  });
  EXPECT_EQ(console.exitStatus, 2);
  ChildOutcome pipeInput = runInChild([] {
    int ends[2];
    if (pipe(ends) != 0) {
      // Any status other than the expected 156 marks a failed setup.
      _exit(1);
    }
    dup2(ends[0], STDIN_FILENO);
    // Takes the console off standard input, so the failure is due to the pipe and not to the rule
    // tested above.
    Console::bind(-1, STDOUT_FILENO);
    dbopen(text(""));
  });
  EXPECT_EQ(pipeInput.exitStatus, 156);
}

}  // namespace
