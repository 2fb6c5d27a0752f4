// Both programs end to end on Windows with no console: standard streams
// redirected, every byte of the output compared.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "dbfread/dbfread.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_texts.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// A table whose one character field holds every byte value, line ends, NUL
// and the old end-of-file mark among them.
std::string everyByteTable() {
  std::string record = " ";
  for (int c = 0; c < 256; ++c) {
    record += static_cast<char>(c);
  }
  TableLayout layout;
  layout.fields = {{"BYTES", 'C', 254, 0}, {"MORE", 'C', 2, 0}};
  layout.records = {record};
  return tableBytes(layout);
}

// What the library itself writes for the table at `path`: its structure
// report, naming the table as `shownName`, and, when asked, its dump.
std::string reportOf(const std::string& path, const std::string& shownName, bool dump) {
  CapturedConsole console;
  EXPECT_EQ(dbopen(text(path)), 0);
  dbstructure();
  if (dump) {
    dbdump();
  }
  dbclose();
  std::string listed = console.output();
  std::size_t name = listed.find(path);
  EXPECT_NE(name, std::string::npos);
  return name == std::string::npos ? listed : listed.replace(name, path.size(), shownName);
}

TEST(WindowsProgramsTest, DemoOnTheBundledSample) {
  std::string examples = std::string(DBFREAD_SOURCE_DIR) + "/examples";
  RunResult run = runWithoutTerminal(DBFDEMO_PATH, examples);
  EXPECT_EQ(run.output, std::string(kTitle) + reportOf(examples + "/TEST.DBF", "TEST.DBF", false) +
                            kSampleFieldAccess + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

// Output goes out in binary: no LF grows a CR, no byte is dropped or changed.
TEST(WindowsProgramsTest, ViewerDumpsEveryByteUnchanged) {
  TempDir dir;
  std::string table = everyByteTable();
  std::string path = dir.write("bytes.dbf", table);
  // Names match without regard to case; the report shows the reply upper-cased.
  std::string expected = reportOf(path, "BYTES.DBF", true);
  ASSERT_NE(expected.find("!" + table.substr(table.size() - 257) + "!\r\n"), std::string::npos);
  RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"Bytes.Dbf\ny\n"});
  std::size_t dumpAt = expected.find("\r\n!");
  ASSERT_NE(dumpAt, std::string::npos);
  expected.insert(dumpAt + 2, kQuestion);
  EXPECT_EQ(run.output, std::string(kTitle) + kPrompt + expected + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(WindowsProgramsTest, WithoutConsoleTheDialogueIsStandardInput) {
  TempDir dir;
  RunResult piped = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"END\r\n", true});
  EXPECT_EQ(piped.output, std::string(kTitle) + kPrompt + kClosing);
  EXPECT_EQ(piped.exitStatus, 0);
  // The empty reply names standard input, which holds the dialogue here.
  RunResult dialogue = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"\n"});
  EXPECT_EQ(dialogue.exitStatus, 2);
  RunResult closed = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"", false, true});
  EXPECT_EQ(closed.exitStatus, 161);
  EXPECT_NE(closed.output.find("Runtime error 161 at "), std::string::npos);
}

struct FailureCase {
  const char* name;
  std::string reply;
  int error;
};

TEST(WindowsProgramsTest, FailedOpensEndWithTheirErrorNumbers) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/folder");
  std::string readOnly = dir.write("locked.dbf", tableBytes(sampleTableLayout()));
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const FailureCase cases[] = {
      {"missing file", "missing.dbf", 2},
      {"missing file in a folder", "folder\\missing.dbf", 2},
      {"missing folder", "nowhere\\test.dbf", 3},
      {"missing folder, forward slash", "nowhere/test.dbf", 3},
      {"a folder", "folder", 5},
      {"a read-only file", "locked.dbf", 5},
      {"a NUL in the name", std::string("locked.dbf\0x", 12), 2},
      {"a device, which cannot be positioned", "nul", 156},
  };
  std::regex message("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  // Root under Wine writes to a read-only file all the same.
  HANDLE writable =
      CreateFileA(readOnly.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  bool readOnlyHolds = writable == INVALID_HANDLE_VALUE;
  CloseHandle(writable);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply == "locked.dbf" && !readOnlyHolds) {
      continue;
    }
    RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {c.reply + "\n"});
    EXPECT_EQ(run.exitStatus, c.error);
    std::string lead = std::string(kTitle) + kPrompt;
    ASSERT_EQ(run.output.substr(0, lead.size()), lead);
    std::smatch found;
    std::string rest = run.output.substr(lead.size());
    ASSERT_TRUE(std::regex_match(rest, found, message)) << rest;
    EXPECT_EQ(std::stoi(found[1].str()), c.error);
  }
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
