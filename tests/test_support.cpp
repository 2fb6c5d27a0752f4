// Shared test helpers: scratch folders, captured console output, the library
// state reset between tests.
#include "tests/test_support.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/console.h"
#include "dbfread/dbfread.h"
#include "dbfread/table_state.h"

using namespace dbfread;

// Gives the tests scratch folders, a console bound to memory files, and child processes for calls
// that end the run. A folder lives as long as its TempDir, and a console binding as long as its
// CapturedConsole, whose destructor goes back to standard input and output. The library's table is
// global, so closeTableIfOpen lets a fixture reset it between tests.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dbfread-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Replaces a file of the same name. The stream is a temporary, closed at the end of its statement,
// so the bytes are in the file before the path is returned.
std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << bytes;
  // DBFREAD_SEED_DIR collects every table the tests write, as fuzzing seeds.
  if (const char* seeds = std::getenv("DBFREAD_SEED_DIR"); seeds != nullptr && !bytes.empty()) {
    // The counter keeps names apart within a process and the process id between processes, forked
    // children included.
    static int written = 0;
    std::ofstream(std::string(seeds) + "/" + std::to_string(getpid()) + "-" +
                      std::to_string(++written) + ".dbf",
                  std::ios::binary)
        << bytes;
  }
  return file;
}

CapturedConsole::CapturedConsole(const std::string& input)
    : input_(memfd_create("console-input", MFD_CLOEXEC)),
      output_(memfd_create("console-output", MFD_CLOEXEC)) {
  // pwrite leaves the file offset at 0, so the console reads the input from its start.
  if (input_ < 0 || output_ < 0 ||
      pwrite(input_, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("memfd_create failed");
  }
  Console::bind(input_, output_);
}

CapturedConsole::~CapturedConsole() {
  // Rebinding comes before the closes, so the console is never left on a closed descriptor.
  Console::bind(STDIN_FILENO, STDOUT_FILENO);
  close(input_);
  close(output_);
}

// Flushes first, since output may still be buffered. pread starts at 0 and does not move the
// offset the console writes at, so this can be called repeatedly and returns everything so far.
std::string CapturedConsole::output() const {
  Console::flush();
  std::string bytes;
  char chunk[4096];
  off_t at = 0;
  for (ssize_t got; (got = pread(output_, chunk, sizeof chunk, at)) > 0; at += got) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The check matters: dbclose on a closed table ends the process with error 103.
void closeTableIfOpen() {
  if (Table.DbfFile.IsOpen) {
    dbclose();
  }
}

DbText text(const std::string& bytes) { return makeText(bytes); }

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string sharedCorpusDir() {
  std::filesystem::path dir = std::filesystem::path(DBFREAD_SOURCE_DIR) / ".." / "shared" / "corpus";
  return std::filesystem::is_directory(dir) ? dir.string() : "";
}

// Looks at the folder itself, not below it, and takes the two spellings .dbf and .DBF. The order
// is whatever the directory iterator gives.
std::vector<std::filesystem::path> sharedCorpusTables() {
  std::vector<std::filesystem::path> tables;
  std::string dir = sharedCorpusDir();
  if (dir.empty()) {
    return tables;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext == ".dbf" || ext == ".DBF") {
      tables.push_back(entry.path());
    }
  }
  return tables;
}

ChildOutcome runInChild(const std::function<void()>& body) {
  int output[2];
  if (pipe(output) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(output[0]);
    dup2(output[1], STDOUT_FILENO);
    close(output[1]);
    body();
    Console::flush();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  // While the parent holds the write end, its read loop would never see the end of the pipe.
  close(output[1]);
  ChildOutcome outcome{"", -1};
  char chunk[4096];
  // Draining comes before waitpid, because a child with more output than the pipe holds would
  // block and never exit.
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) {
    outcome.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and is reported as -1.
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}
