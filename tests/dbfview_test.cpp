// dbfview end to end: in a pseudo-terminal, as a user types, and with no
// terminal at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/program_texts.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Runs the program at DBFVIEW_PATH as a child process and checks its output and exit status
// against texts put together from kTitle, kPrompt, kQuestion, kClosing and the two sample
// constants. Each test gets its own folder from the fixture, with a sample table and an empty file
// in it. In a terminal session a test waits for a text to show before it types the reply, and
// finish() gives the result; converse does this for a whole dialogue. Tests without a terminal
// pass their input in one piece, or fork the program on their own pipes when a signal or a closed
// reader matters.
const char kSampleStructure[] =
    "Structure for database :TEST.DBF\r\n"
    "Date of last update    : 3/15/90\r\n"
    "Number of records      :       2\r\n"
    "Column     Type       Width  Decimals Offset\r\n"
    "---------- ---------- ------ -------- ------\r\n"
    "           Delete Flg      1               1\r\n"
    "ALPHA      Character      10        0      2\r\n"
    "REAL       Numeric         8        3     12\r\n"
    "BOOLEAN    Logical         1        0     20\r\n"
    "INTEGER    Numeric         5        0     21\r\n"
    "\r\n"
    "                       Record length ->   25\r\n";

// Between the exclamation marks stand the 25 bytes of one record: the delete flag, blank here,
// then the fields at their widths of 10, 8, 1 and 5.
const char kSampleDump[] = "! Apple        1.500T   42!\r\n! Banana      12.346n   -7!\r\n";

// Returns void because ASSERT_EQ needs it; a failed tcgetattr ends this helper but not the calling
// test. c_cc is an array that may hold zero bytes, so it is compared as a string of exactly NCCS
// bytes.
void expectSameSettings(const termios& before, int terminal) {
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(before.c_cc), NCCS));
}

class DbfviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("test.dbf", tableBytes(sampleTableLayout()));
    dir.write("empty.dbf", "");
  }

  // Runs dbfview in a terminal, typing each reply once its question shows.
  RunResult converse(const std::vector<std::pair<std::string, std::string>>& dialogue) {
    TerminalSession session(DBFVIEW_PATH, dir.path());
    for (const auto& [question, reply] : dialogue) {
      // EXPECT rather than ASSERT, because this method returns a value. After a failed wait the
      // reply is typed all the same and the dialogue goes on.
      EXPECT_TRUE(session.waitFor(question)) << "waiting for " << question;
      session.type(reply);
    }
    return session.finish();
  }

  TempDir dir;
};

TEST_F(DbfviewTest, ExitWordEndsAtThePrompt) {
  for (const char* word : {"end", "End", "eNd", "END"}) {
    SCOPED_TRACE(word);
    RunResult run = converse({{kPrompt, std::string(word) + "\r"}});
    EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt + word + "\n" + kClosing);
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST_F(DbfviewTest, EmptyFileIsReportedByItsUpperCasedName) {
  RunResult run = converse({{kPrompt, "empty.dbf\r"}});
  EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt +
                            "empty.dbf\nUnable to open Dbase file EMPTY.DBF\r\n" + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DbfviewTest, TableTypedInLowerCaseShowsItsStructure) {
  RunResult run = converse({{kPrompt, "test.dbf\r"}, {kQuestion, "n\r"}});
  EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt + "test.dbf\n" + kSampleStructure +
                            kQuestion + "n\n" + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DbfviewTest, AnswersThatListTheRecords) {
  struct Case {
    const char* answer;
    bool lists;
  };
  // The first character decides: y or Y lists the records, with or without more letters, while a
  // leading blank or an empty reply declines.
  const Case cases[] = {{"y", true},  {"Y", true},  {"yes", true}, {"Yes", true},
                        {"n", false}, {"x", false}, {" y", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    RunResult run = converse({{kPrompt, "TEST.DBF\r"}, {kQuestion, std::string(c.answer) + "\r"}});
    EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt + "TEST.DBF\n" + kSampleStructure +
                              kQuestion + c.answer + "\n" + (c.lists ? kSampleDump : "") +
                              kClosing);
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST_F(DbfviewTest, MissingFileStopsWithErrorTwo) {
  TerminalSession session(DBFVIEW_PATH, dir.path());
  ASSERT_TRUE(session.waitFor(kPrompt));
  termios before{};
  // Read while the program waits at its prompt, for comparison once it has stopped with an error.
  tcgetattr(session.terminal(), &before);
  session.type("none.dbf\r");
  RunResult run = session.finish();
  expectSameSettings(before, session.terminal());
  std::string head = std::string(kClear) + kTitle + kPrompt + "none.dbf\nRuntime error 002 at ";
  EXPECT_EQ(run.output.substr(0, head.size()), head);
  // After "at " come 12 more characters: an address such as 0000:0000 takes 9, and the full stop
  // with \r\n takes 3.
  EXPECT_EQ(run.output.size(), head.size() + 12);
  EXPECT_EQ(run.output.substr(run.output.size() - 3), ".\r\n");
  EXPECT_EQ(run.exitStatus, 2);
}

TEST_F(DbfviewTest, FatalMessageGoesToStandardOutputNotTheTerminal) {
  std::string out = dir.path() + "/stdout.txt";
  // The third argument names a file for standard input, left empty here, and the fourth one for
  // standard output. The dialogue still reaches the terminal, so the two outputs can be told
  // apart.
  TerminalSession session(DBFVIEW_PATH, dir.path(), "", out);
  ASSERT_TRUE(session.waitFor(kPrompt));
  session.type("none.dbf\r");
  RunResult run = session.finish();
  EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt + "none.dbf\n");
  std::string message = readFile(out);
  EXPECT_EQ(message.substr(0, 21), "Runtime error 002 at ");
  // The 21 characters compared above and the 12 of the address and line end.
  EXPECT_EQ(message.size(), 33u);
  EXPECT_EQ(run.exitStatus, 2);
}

TEST_F(DbfviewTest, CtrlCAtThePromptShowsItOnceAndEnds) {
  TerminalSession session(DBFVIEW_PATH, dir.path());
  ASSERT_TRUE(session.waitFor(kPrompt));
  termios before{};
  tcgetattr(session.terminal(), &before);
  session.type("te");
  // Waiting for the typed letters to show fixes the order of the output: "te" stands there before
  // Ctrl-C arrives.
  ASSERT_TRUE(session.waitFor("te"));
  session.type("\x03");
  RunResult run = session.finish();
  EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt + "te^C\r\n");
  EXPECT_EQ(run.exitStatus, 255);
  expectSameSettings(before, session.terminal());
}

TEST_F(DbfviewTest, LongReplyKeeps255CharactersAndOpensBy79) {
  // The file's name is the first 79 characters of the reply. The table is found by those, while
  // the structure shows 255 of the 300 characters typed, in upper case.
  dir.write(std::string(79, 'a'), tableBytes(sampleTableLayout()));
  RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {std::string(300, 'a') + "\nn\n"});
  std::string structure = kSampleStructure;
  structure.replace(structure.find("TEST.DBF"), 8, std::string(255, 'A'));
  EXPECT_EQ(run.output, std::string(kTitle) + kPrompt + structure + kQuestion + kClosing);
}

TEST_F(DbfviewTest, WithoutTerminalTheDialogueUsesStandardStreams) {
  RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"test.dbf\r\ny\r\n"});
  // Without a terminal there is no kClear in front, and the replies are not echoed between the
  // questions.
  EXPECT_EQ(run.output,
            std::string(kTitle) + kPrompt + kSampleStructure + kQuestion + kSampleDump + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DbfviewTest, WithoutTerminalEndOfInputReadsAsAnEmptyReply) {
  // No line end follows the name, so the end of input completes the first reply and the question
  // then gets an empty one, which lists nothing.
  RunResult run = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {"TEST.DBF"});
  EXPECT_EQ(run.output, std::string(kTitle) + kPrompt + kSampleStructure + kQuestion + kClosing);
  // The empty reply names standard input, which is the console here.
  RunResult empty = runWithoutTerminal(DBFVIEW_PATH, dir.path(), {""});
  EXPECT_EQ(empty.exitStatus, 2);
  // Each sizeof counts the closing NUL of its array, hence the two subtractions; 21 is the length
  // of the error text up to the address, which is left out of the comparison.
  EXPECT_EQ(empty.output.substr(0, sizeof kTitle - 1 + sizeof kPrompt - 1 + 21),
            std::string(kTitle) + kPrompt + "Runtime error 002 at ");
}

TEST_F(DbfviewTest, EmptyReplyReadsTheTableFromStandardInput) {
  // The table arrives on standard input while the replies are typed at the terminal, so the
  // program must keep the two apart.
  TerminalSession session(DBFVIEW_PATH, dir.path(), dir.path() + "/test.dbf");
  ASSERT_TRUE(session.waitFor(kPrompt));
  session.type("\r");
  ASSERT_TRUE(session.waitFor(kQuestion));
  session.type("y\r");
  RunResult run = session.finish();
  std::string structure = kSampleStructure;
  // The reply was empty, so nothing stands between the colon and the full stop in the first line
  // of the structure.
  structure.replace(structure.find("TEST.DBF"), 8, "");
  EXPECT_EQ(run.output, std::string(kClear) + kTitle + kPrompt + "\n" + structure + kQuestion +
                            "y\n" + kSampleDump + kClosing);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DbfviewTest, EmptyReplyWithTheKeyboardAsStandardInputIsNoFile) {
  RunResult run = converse({{kPrompt, "\r"}});
  std::string head = std::string(kClear) + kTitle + kPrompt + "\nRuntime error 002 at ";
  EXPECT_EQ(run.output.substr(0, head.size()), head);
  EXPECT_EQ(run.exitStatus, 2);
}

TEST_F(DbfviewTest, InterruptSignalWithoutTerminalShowsCaretC) {
  // The program waits at its prompt on an empty pipe that stays open.
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so the program cannot open one and falls back on
    // the pipes, even when the tests themselves are started from a terminal.
    setsid();
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    close(input[1]);
    close(output[0]);
    execProgram(DBFVIEW_PATH, ".");
  }
  close(input[0]);
  // With this copy closed, the program holds the last write end of the pipe, and the read loop
  // below ends when it exits. input[1] stays open until then, or the program would see end of
  // input instead of the signal.
  close(output[1]);
  std::string seen;
  char chunk[256];
  // The prompt may arrive in parts, so the search covers all that was read so far. Sending the
  // signal before the prompt shows could catch the program while it is still starting.
  while (seen.find(kPrompt) == std::string::npos) {
    ssize_t got = read(output[0], chunk, sizeof chunk);
    ASSERT_GT(got, 0);
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  kill(pid, SIGINT);
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) {
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(input[1]);
  close(output[0]);
  EXPECT_EQ(seen, std::string(kTitle) + kPrompt + "^C\r\n");
  // The program must exit by itself with 255, not be ended by the signal.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST_F(DbfviewTest, ClosedOutputEndsWithWriteError) {
  // A reader that goes away at once: the first write fails with EPIPE.
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  // Closed before the fork, so that neither process holds a read end. If the child inherited one,
  // the write would succeed.
  close(output[0]);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(output[1], STDOUT_FILENO);
    execProgram(DBFVIEW_PATH, ".");
  }
  close(output[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // By default SIGPIPE ends a process that writes to such a pipe. A normal exit shows that the
  // program got the error back from the write and turned it into status 160.
  ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 160);
}

}  // namespace
