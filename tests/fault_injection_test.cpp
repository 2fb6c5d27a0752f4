// Both programs with system calls that fail or deliver less, through the
// fault shim loaded with LD_PRELOAD: a fault the system lets a program ride
// out changes no byte of the output and not the exit status; a real failure
// of any one call gives its run-time error, its line written on standard
// output after what was written before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/program_texts.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

namespace {

#ifdef DBFREAD_FAULT_SHIM
constexpr const char* kShim = DBFREAD_FAULT_SHIM;
#else
constexpr const char* kShim = nullptr;
#endif

// LD_PRELOAD reaches the program only when nothing runs it: under an
// emulator the shim would go into the emulator instead.
#define SKIP_WITHOUT_SHIM()                                                    \
  if (kShim == nullptr) {                                                      \
    GTEST_SKIP() << "the fault shim needs the GNU C library and no sanitizer"; \
  }                                                                            \
  if (std::getenv("DBFREAD_PROGRAM_WRAPPER") != nullptr) {                     \
    GTEST_SKIP() << "the programs run under DBFREAD_PROGRAM_WRAPPER";          \
  }

const char kEveryCall[] = "open,read,pread,write,close,getdents64,poll";

// Faults a program rides out: each rule of the shim's language.
struct Fault {
  const char* name;
  std::string rules;
};

const Fault kTransparentFaults[] = {
    {"EINTR before every call", std::string("EINTR alternate ") + kEveryCall},
    {"reads of one byte", "short every read,pread"},
    {"writes of one byte", "short every write"},
    {"reads of half the bytes asked", "half every pread"},
    {"EAGAIN before every console call", "EAGAIN alternate read,write;EINTR alternate poll"},
};

// A program, the table it finds in its folder, and what it is given.
struct Scenario {
  const char* name;
  const char* program;
  const char* tableName;
  std::string table;
  std::string input;
};

std::string sampleTable() { return tableBytes(sampleTableLayout()); }

// 300 records, so a read gone wrong early would shift every later line, and
// a dump of more than a pipe holds.
std::string longTable() {
  TableLayout layout;
  layout.fields = {{"NUMBER", 'N', 6, 0}, {"TEXT", 'C', 230, 0}};
  for (int i = 1; i <= 300; ++i) {
    std::string number = std::to_string(i);
    layout.records.push_back(" " + std::string(6 - number.size(), ' ') + number +
                             std::string(230, static_cast<char>('a' + i % 26)));
  }
  return tableBytes(layout);
}

// Indices into scenarios().
enum { kNamedInAnotherCase, kLongDump, kDeclined, kMissingFolder, kDemo, kDemoInLowerCase };

std::vector<Scenario> scenarios() {
  return {
      {"viewer dumps a table named in another case", DBFVIEW_PATH, "test.dbf", sampleTable(),
       "test.dbf\ny\n"},
      {"viewer dumps 300 records", DBFVIEW_PATH, "LONG.DBF", longTable(), "long.dbf\r\nY\r\n"},
      {"viewer declines the dump", DBFVIEW_PATH, "TEST.DBF", sampleTable(), "TEST.DBF\nn\n"},
      {"viewer meets a missing folder", DBFVIEW_PATH, "TEST.DBF", sampleTable(),
       "nodir/test.dbf\n"},
      {"demo on its table", DBFDEMO_PATH, "TEST.DBF", sampleTable(), ""},
      {"demo finds its table in lower case", DBFDEMO_PATH, "test.dbf", sampleTable(), ""},
  };
}

// Equal bytes, or where they first differ: outputs run long.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return ::testing::AssertionSuccess();
  }
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes against " << expected.size() << ", first differing at " << at
         << ":\n  got      " << ::testing::PrintToString(actual.substr(from, 80)) << "\n  expected "
         << ::testing::PrintToString(expected.substr(from, 80));
}

std::vector<std::string> shimEnvironment(const std::string& rules, const std::string& trace = "") {
  std::vector<std::string> environment = {std::string("LD_PRELOAD=") + kShim,
                                          "DBFREAD_FAULTS=" + rules};
  if (!trace.empty()) {
    environment.push_back("DBFREAD_FAULT_TRACE=" + trace);
  }
  return environment;
}

// One intercepted call: its name and its descriptor, or the path opened.
struct Call {
  std::string name;
  std::string subject;
};

std::vector<Call> readTrace(const std::string& path) {
  std::istringstream lines(readFile(path));
  std::vector<Call> calls;
  for (std::string line; std::getline(lines, line);) {
    std::string::size_type blank = line.find(' ');
    calls.push_back({line.substr(0, blank), line.substr(blank + 1)});
  }
  return calls;
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  RunResult run(const Scenario& scenario, const std::vector<std::string>& environment = {},
                StreamRun streams = {}) {
    TempDir dir;
    dir.write(scenario.tableName, scenario.table);
    streams.stdinBytes = scenario.input;
    streams.environment = environment;
    return runWithoutTerminal(scenario.program, dir.path(), streams);
  }

  // The calls of a run under the shim that changes nothing; checks that the
  // shim saw the table and the console.
  std::vector<Call> trace(const Scenario& scenario, const RunResult& clean) {
    TempDir traceDir;
    std::string path = traceDir.path() + "/trace";
    RunResult traced = run(scenario, shimEnvironment("", path));
    EXPECT_TRUE(sameBytes(traced.output, clean.output));
    std::vector<Call> calls = readTrace(path);
    auto has = [&](const char* name) {
      for (const Call& call : calls) {
        if (call.name == name) {
          return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(has("write") && has("open")) << "the shim saw no calls";
    return calls;
  }
};

TEST_F(FaultInjectionTest, TransparentFaultsChangeNoByteAndNotTheStatus) {
  SKIP_WITHOUT_SHIM();
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    RunResult clean = run(scenario);
    ASSERT_NE(clean.exitStatus, -1);
    for (const Fault& fault : kTransparentFaults) {
      SCOPED_TRACE(fault.name);
      RunResult faulted = run(scenario, shimEnvironment(fault.rules));
      EXPECT_TRUE(sameBytes(faulted.output, clean.output));
      EXPECT_EQ(faulted.exitStatus, clean.exitStatus);
    }
  }
}

TEST_F(FaultInjectionTest, OneShortReadInTheMiddleOfADumpChangesNothing) {
  SKIP_WITHOUT_SHIM();
  const Scenario scenario = scenarios()[kLongDump];
  RunResult clean = run(scenario);
  ASSERT_EQ(clean.exitStatus, 0);
  int reads = 0;
  for (const Call& call : trace(scenario, clean)) {
    reads += call.name == "pread";
  }
  ASSERT_GT(reads, 300);
  for (const char* action : {"short", "half"}) {
    SCOPED_TRACE(action);
    RunResult faulted = run(scenario, shimEnvironment(std::string(action) + " " +
                                                      std::to_string(reads / 2) + " pread"));
    EXPECT_TRUE(sameBytes(faulted.output, clean.output));
    EXPECT_EQ(faulted.exitStatus, 0);
  }
}

// The run-time error that a failure of `call` with `error` gives, or 0 when
// the program goes on: without its terminal the console is the standard
// streams, whatever kept the terminal from opening.
int expectedErrorNumber(const Call& call, const char* error) {
  if (call.name == "open" && call.subject == "/dev/tty") {
    return 0;
  }
  if (call.name == "read") {
    return 161;
  }
  if (call.name == "write") {
    return 160;
  }
  const std::pair<const char*, int> fileErrors[] = {{"EIO", 162},  {"ENOSPC", 162}, {"EPIPE", 162},
                                                    {"EMFILE", 4}, {"EACCES", 5},   {"EBADF", 6}};
  for (const auto& [name, number] : fileErrors) {
    if (std::string(name) == error) {
      return number;
    }
  }
  return -1;
}

TEST_F(FaultInjectionTest, EachCallFailingGivesItsErrorNumberAndLine) {
  SKIP_WITHOUT_SHIM();
  const std::regex errorLine("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
  const char* errors[] = {"EIO", "ENOSPC", "EPIPE", "EMFILE", "EACCES", "EBADF"};
  std::vector<Scenario> all = scenarios();
  for (const Scenario& scenario :
       {all[kNamedInAnotherCase], all[kDeclined], all[kDemoInLowerCase]}) {
    SCOPED_TRACE(scenario.name);
    RunResult clean = run(scenario);
    ASSERT_EQ(clean.exitStatus, 0);
    std::vector<Call> calls = trace(scenario, clean);
    // What follows the closing line is the run time's own work at exit (such
    // as a coverage build writing its counts), not the program's.
    while (!calls.empty() && !(calls.back().name == "write" && calls.back().subject == "1")) {
      calls.pop_back();
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& call = calls[i];
      // The shim counts calls of one name.
      int ordinal = 0;
      for (std::size_t j = 0; j <= i; ++j) {
        ordinal += calls[j].name == call.name;
      }
      for (const char* error : errors) {
        SCOPED_TRACE(call.name + " " + call.subject + " #" + std::to_string(ordinal) + " " + error);
        RunResult faulted = run(
            scenario,
            shimEnvironment(std::string(error) + " " + std::to_string(ordinal) + " " + call.name));
        int expected = expectedErrorNumber(call, error);
        if (expected == 0) {
          EXPECT_TRUE(sameBytes(faulted.output, clean.output));
          EXPECT_EQ(faulted.exitStatus, 0);
          continue;
        }
        EXPECT_EQ(faulted.exitStatus, expected);
        std::smatch match;
        if (!std::regex_search(faulted.output, match, errorLine)) {
          ADD_FAILURE() << "no error line at the end: " << faulted.exitStatus << ", "
                        << sameBytes(faulted.output, clean.output).message();
          continue;
        }
        EXPECT_EQ(std::stoi(match[1]), expected);
        std::string before = faulted.output.substr(0, static_cast<std::size_t>(match.position(0)));
        EXPECT_TRUE(sameBytes(before, clean.output.substr(0, before.size())))
            << "not what the run had written so far";
      }
    }
  }
}

TEST_F(FaultInjectionTest, NonBlockingPipesWorkLikeBlockingOnes) {
  // A parent left both pipes non-blocking; the reply comes late, and the
  // reader of 300 records' dump (more than a pipe holds) starts late.
  const Scenario scenario = scenarios()[kLongDump];
  StreamRun blocking;
  blocking.stdinIsPipe = true;
  RunResult clean = run(scenario, {}, blocking);
  ASSERT_EQ(clean.exitStatus, 0);
  ASSERT_GT(clean.output.size(), 65536u);
  StreamRun late = blocking;
  late.nonBlocking = true;
  late.stdinDelayMs = 500;
  late.stdoutDelayMs = 500;
  RunResult faulted = run(scenario, {}, late);
  EXPECT_TRUE(sameBytes(faulted.output, clean.output));
  EXPECT_EQ(faulted.exitStatus, 0);
}

TEST_F(FaultInjectionTest, ErrorLineReachesASlowNonBlockingReader) {
  SKIP_WITHOUT_SHIM();
  // The table's close fails after a dump that fills the pipe.
  const Scenario scenario = scenarios()[kLongDump];
  StreamRun late;
  late.stdinIsPipe = true;
  late.nonBlocking = true;
  late.stdoutDelayMs = 500;
  RunResult clean = run(scenario, {}, late);
  RunResult faulted = run(scenario, shimEnvironment("EIO 1 close"), late);
  EXPECT_EQ(faulted.exitStatus, 162);
  std::string closing = kClosing;
  ASSERT_GT(clean.output.size(), closing.size());
  std::string dumped = clean.output.substr(0, clean.output.size() - closing.size());
  EXPECT_TRUE(sameBytes(faulted.output.substr(0, dumped.size()), dumped));
  EXPECT_TRUE(std::regex_match(faulted.output.substr(dumped.size()),
                               std::regex("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << faulted.output.substr(dumped.size());
}

TEST_F(FaultInjectionTest, InATerminalTransparentFaultsChangeNoByte) {
  SKIP_WITHOUT_SHIM();
  TempDir dir;
  dir.write("test.dbf", sampleTable());
  auto converse = [&](const std::vector<std::string>& environment) {
    TerminalSession session(DBFVIEW_PATH, dir.path(), "", "", environment);
    EXPECT_TRUE(session.waitFor(kPrompt));
    session.type("test.dbf\r");
    EXPECT_TRUE(session.waitFor(kQuestion));
    session.type("y\r");
    return session.finish();
  };
  RunResult clean = converse({});
  ASSERT_EQ(clean.exitStatus, 0);
  for (const Fault& fault : kTransparentFaults) {
    SCOPED_TRACE(fault.name);
    RunResult faulted = converse(shimEnvironment(fault.rules));
    EXPECT_TRUE(sameBytes(faulted.output, clean.output));
    EXPECT_EQ(faulted.exitStatus, 0);
  }
}

// The real-world tables, each dumped by the viewer and shown by the demo,
// once clean and once under each transparent fault. Four tests share the
// tables out, so that they run side by side.
constexpr int kCorpusShares = 4;

void checkCorpusShare(int share) {
  SKIP_WITHOUT_SHIM();
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  // Dealt out largest first, so that the shares take about as long.
  std::vector<std::filesystem::path> tables = sharedCorpusTables();
  ASSERT_FALSE(tables.empty());
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  for (std::size_t i = static_cast<std::size_t>(share); i < tables.size(); i += kCorpusShares) {
    SCOPED_TRACE(tables[i].filename().string());
    std::string bytes = readFile(tables[i].string());
    for (const Scenario& scenario : {Scenario{"viewer", DBFVIEW_PATH, "t.dbf", bytes, "T.DBF\nY\n"},
                                     Scenario{"demo", DBFDEMO_PATH, "TEST.DBF", bytes, ""}}) {
      SCOPED_TRACE(scenario.name);
      TempDir dir;
      dir.write(scenario.tableName, scenario.table);
      StreamRun streams;
      streams.stdinBytes = scenario.input;
      RunResult clean = runWithoutTerminal(scenario.program, dir.path(), streams);
      for (const Fault& fault : kTransparentFaults) {
        SCOPED_TRACE(fault.name);
        streams.environment = shimEnvironment(fault.rules);
        RunResult faulted = runWithoutTerminal(scenario.program, dir.path(), streams);
        EXPECT_EQ(faulted.exitStatus, clean.exitStatus);
        EXPECT_TRUE(sameBytes(faulted.output, clean.output));
      }
    }
  }
}

TEST_F(FaultInjectionTest, CorpusShareOneUnderTransparentFaults) { checkCorpusShare(0); }
TEST_F(FaultInjectionTest, CorpusShareTwoUnderTransparentFaults) { checkCorpusShare(1); }
TEST_F(FaultInjectionTest, CorpusShareThreeUnderTransparentFaults) { checkCorpusShare(2); }
TEST_F(FaultInjectionTest, CorpusShareFourUnderTransparentFaults) { checkCorpusShare(3); }

}  // namespace
