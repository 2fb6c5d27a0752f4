// Tables and files that try to hurt: nothing hangs, leaks or gets written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_texts.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Runs the table library and the viewer program against awkward input and checks what is left
// behind: descriptors, file bytes, times, output and exit status. The count here probes each
// number below the soft limit, or below 65536 if the limit is higher, because F_GETFD fails on a
// number that is not open. Equal counts before and after many cycles mean that nothing stayed
// open. The viewer runs take scripted replies and work in a scratch folder made for each test.
int openDescriptors() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  rlim_t highest = limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  int count = 0;
  for (rlim_t fd = 0; fd < highest; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) {
      ++count;
    }
  }
  return count;
}

TEST(HostileTest, ThousandsOfOpenCloseCyclesLeaveNoneOpen) {
  TempDir dir;
  dir.write("lower.dbf", tableBytes(sampleTableLayout()));
  std::string exact = dir.path() + "/lower.dbf";
  std::string anyCase = dir.path() + "/LOWER.DBF";
  int before = openDescriptors();
  // Even rounds open by the exact name and odd ones by a name in the wrong case. Every third round
  // opens twice but closes once.
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(dbopen(text(i % 2 == 0 ? exact : anyCase)), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(dbopen(text(exact)), 0);  // reopening closes the earlier file
    }
    ASSERT_EQ(dbclose(), 0);
  }
  dir.write("empty.dbf", "");
  for (int i = 0; i < 1000; ++i) {
    // The open that fails with 2 must give back its descriptor too, and a close after it still
    // returns 0.
    ASSERT_EQ(dbopen(text(dir.path() + "/empty.dbf")), 2);
    ASSERT_EQ(dbclose(), 0);
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST(HostileTest, ViewAndDumpLeaveBytesAndTimeUnchanged) {
  TempDir dir;
  std::string bytes = tableBytes(sampleTableLayout());
  std::string file = dir.write("TEST.DBF", bytes);
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // A modification time far in the past makes any write show, since a write would move it to the
  // present.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"test.dbf\ny\n"});
  ASSERT_EQ(run.exitStatus, 0);
  // Shows that the records really were listed, so the checks below are not made on a file nobody
  // read.
  ASSERT_NE(run.output.find("! Banana"), std::string::npos);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, 1000000000);
  EXPECT_EQ(readFile(file), bytes);
}

struct HostileFileCase {
  const char* name;
  std::string reply;
  std::string afterPrompt;  // output behind the prompt, up to the location
  int exitStatus;
};

TEST(HostileTest, EndPromptlyWithTheRightOutcome) {
  TempDir dir;
  // A plain blocking open for reading would wait here until some writer came.
  ASSERT_EQ(mkfifo((dir.path() + "/fifo.dbf").c_str(), 0600), 0);
  std::string table = tableBytes(sampleTableLayout());
  setInt32(table, kRecordCountAt, INT32_MAX);
  dir.write("promise.dbf", table);
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  // The name works only while the controlling side is open, so that side is closed after the loop.
  std::string terminalName = ptsname(terminal);
  const HostileFileCase cases[] = {
      {"zeros without end", "/dev/zero",
       "Unable to open Dbase file /DEV/ZERO\r\nEnd of Merlan.\r\n", 0},
      {"a directory", ".", "Runtime error 005 at ", 5},
      {"a FIFO without writer", "fifo.dbf", "Runtime error 156 at ", 156},
      {"a terminal", terminalName, "Runtime error 156 at ", 156},
  };
  for (const HostileFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {c.reply + "\n"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string head = std::string(kTitle) + kPrompt;
    EXPECT_EQ(run.output.substr(0, head.size() + c.afterPrompt.size()), head + c.afterPrompt);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
  }
  close(terminal);
  // A count that promises two billion records: the two there, then one
  // message, then the end.
  RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"promise.dbf\ny\n"});
  EXPECT_EQ(run.exitStatus, 0);
  std::string tail =
      "! Apple        1.500T   42!\r\n! Banana      12.346n   -7!\r\nError reading record..\r\n"
      "End of Merlan.\r\n";
  // The subtraction below would wrap around on output shorter than the tail.
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
}

}  // namespace
