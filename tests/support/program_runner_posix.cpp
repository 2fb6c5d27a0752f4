// Runs the real programs as a user would: in a pseudo-terminal, or with no
// terminal at all and standard streams redirected.
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr int kWaitLimitMs = 15000;  // generous for slow machines and valgrind
constexpr int kRunLimitMs = 60000;   // longest a run without terminal may take

// WEXITSTATUS means something only after a normal exit, so a program ended by a signal gives -1.
int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

}  // namespace

// Meant for a forked child: failures end in _exit(127), which neither throws into the parent's
// copied code nor flushes its copied stdio buffers. Changing directory first makes a relative
// program path count from workDir.
[[noreturn]] void execProgram(const std::string& program, const std::string& workDir,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
  if (chdir(workDir.c_str()) != 0) {
    _exit(127);
  }
  for (const std::string& entry : environment) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c".
    std::string::size_type equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  std::vector<std::string> words;
  // Read after the entries above are set, so an entry may supply the wrapper itself.
  if (const char* wrapper = std::getenv("DBFREAD_PROGRAM_WRAPPER")) {
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) {
      words.push_back(word);
    }
  }
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings in words, which must not grow or change from here until
  // execvp.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  // A first word without a slash is looked up in PATH, so a wrapper can be given by its bare name.
  // execvp returns only on failure.
  execvp(argv[0], argv.data());
  _exit(127);
}

namespace {

void writeAll(int fd, const std::string& bytes) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("pipe write failed");
  }
}

// Standard input for the program; `writer` receives the pipe's other end when
// its bytes are to arrive late, else -1.
int stdinFor(const StreamRun& streams, int& writer) {
  writer = -1;
  if (streams.stdinIsPipe) {
    int ends[2];
    if (pipe(ends) != 0) {
      throw std::runtime_error("pipe failed");
    }
    // The bytes are not written here: the caller takes over the writer end, sends them after the
    // delay and closes it.
    if (streams.stdinDelayMs > 0) {
      writer = ends[1];
      return ends[0];
    }
    // Small inputs fit the pipe buffer; the writer end closes at once.
    writeAll(ends[1], streams.stdinBytes);
    close(ends[1]);
    return ends[0];
  }
  int fd = anonymousFile(false);
  if (fd < 0 || write(fd, streams.stdinBytes.data(), streams.stdinBytes.size()) !=
                    static_cast<ssize_t>(streams.stdinBytes.size())) {
    throw std::runtime_error("no scratch file for standard input");
  }
  // The child's duplicate shares this file offset; without the rewind the program would start at
  // the end and read nothing.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

struct PseudoTerminal {
  int Master;
  int Terminal;  // the subordinate side, held open until the child has it
};

// A pseudo-terminal with the given settings and size, by the POSIX calls.
PseudoTerminal openPseudoTerminal(const termios& settings, const winsize& size) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Closes the master when the program is executed; otherwise the program would hold its own
  // terminal's other side open.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0 || tcsetattr(terminal, TCSANOW, &settings) != 0 ||
      ioctl(terminal, TIOCSWINSZ, &size) != 0) {
    throw std::runtime_error("pseudo-terminal cannot be set up");
  }
  return {master, terminal};
}

// In the child: a new session whose controlling terminal is the
// pseudo-terminal, which becomes standard input, output and error.
void becomeTerminalSession(const PseudoTerminal& pty) {
  // Must come before the open below: only a session leader without a terminal can acquire a
  // controlling one.
  setsid();
  // The first terminal a session leader opens becomes its controlling one.
  int terminal = open(ptsname(pty.Master), O_RDWR);
  close(pty.Terminal);
  if (terminal < 0) {
    _exit(127);
  }
#ifdef TIOCSCTTY  // the BSDs make it the controlling terminal only when asked
  ioctl(terminal, TIOCSCTTY, 0);
#endif
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    dup2(terminal, stream);
  }
  // A descriptor of 0, 1 or 2 is itself one of the standard streams just set up and has to stay
  // open.
  if (terminal > STDERR_FILENO) {
    close(terminal);
  }
}

// Adds the flag to those already set. It belongs to the open file description, so every duplicate
// of fd becomes non-blocking too.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult runWithoutTerminal(const std::string& program, const std::string& workDir,
                             const StreamRun& streams, const std::vector<std::string>& arguments) {
  int writer;
  int input = stdinFor(streams, writer);
  int output[2];
  if (pipe(output) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(input, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    // Closed after the dup2 calls, which would otherwise fill the descriptor again.
    if (streams.stdinClosed) {
      close(STDIN_FILENO);
    }
    if (streams.nonBlocking) {
      setNonBlocking(STDOUT_FILENO);
      if (streams.stdinIsPipe) {
        setNonBlocking(STDIN_FILENO);
      }
    }
    close(input);
    close(output[0]);
    close(output[1]);
    // If the child kept this end, its standard input would never reach end of file, even after the
    // parent closed its own copy.
    if (writer >= 0) {
      close(writer);
    }
    execProgram(program, workDir, arguments, streams.environment);
  }
  close(input);
  // The read loop sees end of file only when no write end is left, so the parent's copy has to go
  // before reading starts.
  close(output[1]);
  if (writer >= 0) {
    // A program that has already ended reads nothing: no SIGPIPE for that.
    usleep(static_cast<useconds_t>(streams.stdinDelayMs) * 1000);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    (void)!write(writer, streams.stdinBytes.data(), streams.stdinBytes.size());
    // The signal's handling is process-wide, so it is put back at once for the code that runs
    // afterwards.
    sigaction(SIGPIPE, &previous, nullptr);
    close(writer);
  }
  // Nothing drains the pipe during this sleep: a program that writes more than it holds blocks, or
  // gets EAGAIN when its output is non-blocking.
  usleep(static_cast<useconds_t>(streams.stdoutDelayMs) * 1000);
  RunResult result{"", -1};
  char chunk[4096];
  // One limit for the whole read loop, counted after both delays; each poll gets only the time
  // that is left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);  // a hang: the test sees status -1
      break;
    }
    ssize_t got = read(output[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means that every write end is closed, normally because the program has ended.
    if (got <= 0) {
      break;
    }
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  result.exitStatus = statusOf(waitStatus);
  return result;
}

TerminalSession::TerminalSession(const std::string& program, const std::string& workDir,
                                 const std::string& stdinFile, const std::string& stdoutFile,
                                 const std::vector<std::string>& environment) {
  termios settings{};
  // Raw mode switches off output processing, so LF passes unchanged. The lines below bring back
  // line editing, echo and signal keys, and ICRNL lets a typed CR end a line.
  cfmakeraw(&settings);
  settings.c_iflag |= ICRNL;
  settings.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ISIG | IEXTEN;
  settings.c_cc[VINTR] = 003;
  settings.c_cc[VERASE] = 0177;
  settings.c_cc[VEOF] = 004;
  settings.c_cc[VMIN] = 1;
  winsize size{24, 80, 0, 0};
  PseudoTerminal pty = openPseudoTerminal(settings, size);
  master_ = pty.Master;
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  // With the parent's copy closed, reading the master ends once the program has let go of the
  // terminal.
  if (pid_ > 0) {
    close(pty.Terminal);
  }
  if (pid_ == 0) {
    becomeTerminalSession(pty);
    // Redirection comes after the terminal is in place, so the program keeps it as controlling
    // terminal and standard error even when both files are given.
    if (!stdinFile.empty()) {
      int fd = open(stdinFile.c_str(), O_RDONLY);
      dup2(fd, STDIN_FILENO);
      close(fd);
    }
    if (!stdoutFile.empty()) {
      int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    execProgram(program, workDir, {}, environment);
  }
}

// finish sets pid_ to -1, so only a program that was not waited for is killed and reaped here.
TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  }
}

// Appends at most one chunk to output_. False stands for a timeout, an error or the end alike;
// callers cannot tell them apart.
bool TerminalSession::readSome(int timeoutMs) {
  pollfd ready{master_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) {
    return false;
  }
  char chunk[4096];
  ssize_t got = read(master_, chunk, sizeof chunk);
  if (got <= 0) {
    return false;  // EIO once the program has closed the terminal
  }
  output_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

// Compares only the tail of everything collected so far and consumes nothing. Text already at the
// end succeeds without reading, while "Name? " followed by more output in the same chunk does not
// match and the wait goes on.
bool TerminalSession::waitFor(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  while (output_.size() < text.size() ||
         output_.compare(output_.size() - text.size(), text.size(), text) != 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
      return false;
    }
  }
  return true;
}

void TerminalSession::type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("typing failed");
  }
}

RunResult TerminalSession::finish() {
  // The limit applies to each read, not to the whole loop, so a program that keeps writing is read
  // on until it ends or falls silent for 15 seconds.
  while (readSome(kWaitLimitMs)) {
  }
  // A program still waiting for input has failed the test: end it.
  int waitStatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  // WNOHANG returns 0 while the program runs, so this looks again every millisecond; one killed at
  // the limit reports -1.
  while (waitpid(pid_, &waitStatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &waitStatus, 0);
      break;
    }
    usleep(1000);
  }
  // The process is reaped and its number may be used again, so the destructor must not signal it.
  pid_ = -1;
  return {output_, statusOf(waitStatus)};
}
