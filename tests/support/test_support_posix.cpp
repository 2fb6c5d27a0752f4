// The test helpers' POSIX side: scratch folders, captured console output in
// memory files, code run in a child process.
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "console/console.h"

using namespace dbfread;

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so after the call the same string holds the real folder
  // name.
  std::string pattern = (std::filesystem::temp_directory_path() / "dbfread-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

// The stream creates the file but no folders, so a name with a subfolder needs that folder made
// beforehand.
std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << bytes;
  // DBFREAD_SEED_DIR collects every table the tests write, as fuzzing seeds.
  if (const char* seeds = std::getenv("DBFREAD_SEED_DIR"); seeds != nullptr && !bytes.empty()) {
    // The process id and a running counter keep the seeds of parallel test processes apart, as in
    // "812-1.dbf" and "812-2.dbf".
    static int written = 0;
    std::ofstream(std::string(seeds) + "/" + std::to_string(getpid()) + "-" +
                      std::to_string(++written) + ".dbf",
                  std::ios::binary)
        << bytes;
  }
  return file;
}

CapturedConsole::CapturedConsole(const std::string& input)
    : input_(anonymousFile(true)), output_(anonymousFile(true)) {
  // pwrite leaves the descriptor's offset at 0, so reading the console input starts at its first
  // byte without a rewind.
  if (input_ < 0 || output_ < 0 ||
      pwrite(input_, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("no scratch file for the console");
  }
  Console::bind(input_, output_);
}

CapturedConsole::~CapturedConsole() {
  // The console goes back to the standard descriptors first, so that it is not left bound to
  // closed ones.
  Console::bind(STDIN_FILENO, STDOUT_FILENO);
  close(input_);
  close(output_);
}

std::string CapturedConsole::output() const {
  Console::flush();
  std::string bytes;
  char chunk[4096];
  off_t at = 0;
  // pread takes its own offset and does not move the descriptor's, so output() can be called
  // between writes and returns everything from byte 0 each time.
  for (ssize_t got; (got = pread(output_, chunk, sizeof chunk, at)) > 0; at += got) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

int anonymousFile(bool closeOnExec) {
  std::string name = (std::filesystem::temp_directory_path() / "dbfread-XXXXXX").string();
  int fd = mkstemp(name.data());
  if (fd < 0) {
    return -1;
  }
  // The name goes away at once while the open descriptor keeps the file alive. The storage is
  // freed at the last close, even when a process dies midway.
  unlink(name.c_str());
  if (closeOnExec) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return fd;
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
    // Reached only when the body returns. _exit runs no exit handlers or static destructors
    // inherited from the parent, so pending console output has to be flushed by hand. Status 0
    // therefore means that the body came back, unless it exited with 0 itself.
    Console::flush();
    _exit(0);
  }
  // The parent must drop its write end, or the read loop below would never see the end of the
  // pipe. The pipe is drained before waitpid because a child with more output than the pipe holds
  // would otherwise block for good.
  close(output[1]);
  ChildOutcome outcome{"", -1};
  char chunk[4096];
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) {
    outcome.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}
