// Runs the real programs as a user would: in a pseudo-terminal, or with no
// terminal at all and standard streams redirected.
#ifndef TESTS_PROGRAM_RUNNER_H
#define TESTS_PROGRAM_RUNNER_H

#include <sys/types.h>

#include <string>
#include <vector>

struct RunResult {
  std::string output;  // everything the program wrote, in order
  int exitStatus;      // -1 when it died of a signal
};

struct StreamRun {
  std::string stdinBytes;
  bool stdinIsPipe = false;  // a pipe rather than a seekable file
  bool stdinClosed = false;
  // Standard input (when a pipe) and output left non-blocking, as a careless
  // parent may leave them.
  bool nonBlocking = false;
  int stdinDelayMs = 0;                       // the pipe's bytes arrive this late
  int stdoutDelayMs = 0;                      // standard output is read only after this long
  std::vector<std::string> environment = {};  // NAME=VALUE, added for the program
};

// Replaces the process with `program` run with `arguments` in `workDir`,
// `environment` (NAME=VALUE entries) added to its own. When
// DBFREAD_PROGRAM_WRAPPER is set, its words, separated by blanks, come first:
// the program runs under valgrind or an emulator.
[[noreturn]] void execProgram(const std::string& program, const std::string& workDir,
                              const std::vector<std::string>& arguments = {},
                              const std::vector<std::string>& environment = {});

// Runs `program` with `arguments` in `workDir` in a new session without a
// controlling terminal, standard input as `streams` says, standard output
// collected.
RunResult runWithoutTerminal(const std::string& program, const std::string& workDir,
                             const StreamRun& streams = {},
                             const std::vector<std::string>& arguments = {});

// A program running in a fresh pseudo-terminal whose output is not
// translated (no CR added before LF), so its bytes compare exactly.
class TerminalSession {
 public:
  // `stdinFile` and `stdoutFile`, when given, become standard input and
  // output instead of the terminal.
  // `environment` holds NAME=VALUE entries added for the program.
  TerminalSession(const std::string& program, const std::string& workDir,
                  const std::string& stdinFile = "", const std::string& stdoutFile = "",
                  const std::vector<std::string>& environment = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads output until it ends with `text`; false after a few seconds.
  bool waitFor(const std::string& text);
  // Types `keys`.
  void type(const std::string& keys);
  // Reads the rest of the output and waits for the program to end.
  RunResult finish();

  int terminal() const { return master_; }
  pid_t pid() const { return pid_; }

 private:
  bool readSome(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

#endif
