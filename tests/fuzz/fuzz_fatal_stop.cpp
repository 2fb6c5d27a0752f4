// Fuzz target: the fatal stop in a child process, with pending console
// output, on a standard output that may be a non-blocking pipe read slowly
// or a pipe nobody reads. The child ends with the error number as its status
// (or 160, when pending output that nobody reads overflows the console's
// buffer) and, where the pipe is read, its output is exactly the pending
// bytes and then the stop's line with that number and the call's offset in
// the image.
//
// Input: byte 0 the error number, bytes 1 to 4 the call site's offset,
// byte 5 how standard output behaves, the rest the pending output.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "platform/console.h"

using namespace dbfread;

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kMaxPending = 16384;    // several console buffers
constexpr int kSmallPipe = 4096;              // bytes; fills after a few writes
constexpr std::size_t kConsoleBuffer = 1024;  // what the console holds back
enum OutputMode { kBlocking, kNonBlockingSlowReader, kNobodyReads, kModeCount };

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_fatal_stop: %s\n", what);
  std::abort();
}

std::string expectedLine(int number, std::uint32_t offset) {
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", number,
                static_cast<unsigned>(offset >> 16), static_cast<unsigned>(offset & 0xFFFF));
  return line;
}

[[noreturn]] void stopInChild(int output, OutputMode mode, int number, const void* callSite,
                              const std::string& pending) {
  signal(SIGPIPE, SIG_IGN);  // as the programs have it: a failed write, no signal
  dup2(output, STDOUT_FILENO);
  close(output);
  if (mode == kNonBlockingSlowReader) {
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
  }
  Console::bind(-1, STDOUT_FILENO);
  Console::writeText(pending);
  fatalStop(number, callSite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes || size > kHeaderBytes + kMaxPending) {
    return 0;
  }
  int number = data[0];
  std::uint32_t offset =
      static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
      static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
  auto mode = static_cast<OutputMode>(data[5] % kModeCount);
  std::string pending(reinterpret_cast<const char*>(data + kHeaderBytes), size - kHeaderBytes);
  // The call site whose offset in the image is `offset`: one byte behind it.
  const void* callSite = reinterpret_cast<const void*>(platform::programImageBase() +
                                                       static_cast<std::uintptr_t>(offset) + 1);

  int ends[2];
  if (pipe(ends) != 0) {
    fail("no pipe");
  }
  fcntl(ends[0], F_SETPIPE_SZ, kSmallPipe);
  if (mode == kNobodyReads) {
    close(ends[0]);
  }
  pid_t child = fork();
  if (child < 0) {
    fail("no fork");
  }
  if (child == 0) {
    stopInChild(ends[1], mode, number, callSite, pending);
  }
  close(ends[1]);
  std::string output;
  if (mode != kNobodyReads) {
    if (mode == kNonBlockingSlowReader) {
      usleep(1000);
    }
    // libFuzzer's own timer signals interrupt the reads and the wait.
    char chunk[4096];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno != EINTR) {
        fail("cannot read the child's output");
      }
      if (got > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
      }
    }
    close(ends[0]);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child || !WIFEXITED(status)) {
    std::fprintf(stderr, "fuzz_fatal_stop: the child ended by signal %d\n",
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    std::abort();
  }
  // Pending output beyond the console's buffer is written before the stop; with
  // nobody reading, that write fails first.
  int expected =
      mode == kNobodyReads && pending.size() > kConsoleBuffer ? kErrorDeviceWrite : number;
  if (WEXITSTATUS(status) != expected) {
    fail("wrong exit status");
  }
  if (mode != kNobodyReads && output != pending + expectedLine(number, offset)) {
    fail("wrong output");
  }
  return 0;
}
