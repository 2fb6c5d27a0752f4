// The fatal stop made survivable for in-process fuzz targets, and a scratch
// tree of folders and files for them to name.
#include "tests/fuzz/caught_stop.h"

#include <fcntl.h>
#include <setjmp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

// The process end of the fatal stop, wrapped by the link
// (-Wl,--wrap=dbfread_end_process).
extern "C" [[noreturn]] void __real_dbfread_end_process(int status);
extern "C" [[noreturn]] void __wrap_dbfread_end_process(int status);

namespace {

// Deeper than a name of 79 bytes can climb: each step up costs at least
// three of them ("../", or the link "UP/").
constexpr int kCushionDepth = 40;

sigjmp_buf landing;
bool armed = false;
int stopStatus = 0;
std::string root;
std::string closedFolder;  // made unreadable; opened again for the removal

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz harness: %s\n", what);
  std::abort();
}

void writeFile(const char* name, const std::string& bytes, mode_t mode = 0644) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      close(fd) != 0) {
    fail("cannot write the scratch tree");
  }
}

// A table of one character field of `width` and one record of `fill`.
std::string oneRecordTable(int width, char fill) {
  std::string bytes(32, '\0');
  bytes[0] = 3;
  bytes[4] = 1;                              // one record
  bytes[8] = 32 + 32 + 1;                    // header length
  bytes[10] = static_cast<char>(width + 1);  // record length
  std::string descriptor(32, '\0');
  descriptor.replace(0, 4, "NAME");
  descriptor[11] = 'C';
  descriptor[16] = static_cast<char>(width);
  return bytes + descriptor + '\x0D' + ' ' + std::string(static_cast<std::size_t>(width), fill);
}

void makeDirectory(const char* name) {
  if (mkdir(name, 0755) != 0) {
    fail("cannot make the scratch tree");
  }
}

void makeLink(const char* target, const char* name) {
  if (symlink(target, name) != 0) {
    fail("cannot make the scratch tree");
  }
}

// Folders and files of mixed case, a folder and a file whose names differ in
// case only, symbolic links (to a file, to a folder, dangling, to itself, to
// the parent), a FIFO, an empty and a short file, a folder no one may read.
void makeScratchTree() {
  writeFile("TEST.DBF", oneRecordTable(8, 'U'));
  writeFile("test.dbf", oneRecordTable(8, 'l'));
  writeFile("Mixed.Dbf", oneRecordTable(3, 'm'));
  writeFile("EMPTY.DBF", "");
  writeFile("short.dbf", std::string("\x03\x5a\x01\x02\x05", 5));
  writeFile("ReadOnly.dbf", oneRecordTable(1, 'r'), 0444);
  writeFile("a b.DBF", oneRecordTable(2, 'b'));
  writeFile("\xC4\xD6.dbf", oneRecordTable(2, 'x'));
  makeDirectory("Data");
  writeFile("Data/stock.DBF", oneRecordTable(5, 's'));
  makeDirectory("Data/Sub");
  writeFile("Data/Sub/Deep.dbf", oneRecordTable(4, 'd'));
  writeFile("data", "a file beside the folder Data");
  makeDirectory("Closed");
  writeFile("Closed/inside.dbf", oneRecordTable(1, 'c'));
  chmod("Closed", 0);
  makeDirectory("dir.dbf");
  if (mkfifo("Pipe.DBF", 0644) != 0) {
    fail("cannot make the FIFO");
  }
  makeLink("TEST.DBF", "Link.dbf");
  makeLink("Data", "DirLink");
  makeLink("nowhere.dbf", "Dangling.dbf");
  makeLink("Loop", "Loop");
  makeLink("..", "UP");
}

void removeScratchTree() {
  chmod(closedFolder.c_str(), 0755);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

void moveToStandard(int fd, int standard) {
  if (fd < 0 || dup2(fd, standard) != standard) {
    fail("cannot set up the standard streams");
  }
  close(fd);
}

void checkNoTerminal() {
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    return;
  }
  // A process that is no session leader gives up its terminal alone.
  ioctl(terminal, TIOCNOTTY);
  close(terminal);
  terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    fail("the process keeps a controlling terminal; run it under setsid");
  }
}

// Aborts unless descriptor `fd` is a file inside the scratch tree.
void checkInsideTree(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) {
    fail("cannot see what the table is");
  }
  target[length] = '\0';
  if (std::strncmp(target, root.c_str(), root.size()) != 0) {
    std::fprintf(stderr, "fuzz harness: opened %s outside the scratch tree\n", target);
    std::abort();
  }
}

}  // namespace

extern "C" void __wrap_dbfread_end_process(int status) {
  if (!armed) {
    __real_dbfread_end_process(status);
  }
  armed = false;
  stopStatus = status;
  siglongjmp(landing, 1);
}

void prepareFuzzProcess() {
  if (!root.empty()) {
    return;
  }
  checkNoTerminal();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/dbfread-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    fail("cannot make the scratch folder");
  }
  char resolved[4096];
  if (realpath(pattern.c_str(), resolved) == nullptr) {
    fail("cannot resolve the scratch folder");
  }
  root = resolved;
  std::atexit(removeScratchTree);
  for (int i = 0; i < kCushionDepth; ++i) {
    if (mkdir("d", 0755) != 0 || chdir("d") != 0) {
      fail("cannot make the scratch folder");
    }
  }
  makeScratchTree();
  closedFolder = (std::filesystem::current_path() / "Closed").string();
  restoreStandardInput();
  moveToStandard(memfd_create("standard-output", MFD_CLOEXEC), STDOUT_FILENO);
}

namespace {

int lowestFreeDescriptor() {
  int probe = dup(STDIN_FILENO);
  close(probe);
  return probe;
}

}  // namespace

int runCatchingStop(void (*body)()) {
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    fail("cannot reset standard output");
  }
  int freeBefore = lowestFreeDescriptor();
  int status = -1;
  if (sigsetjmp(landing, 0) == 0) {
    armed = true;
    body();
    armed = false;
  } else {
    status = stopStatus;
  }
  if (Table.DbfFile.IsOpen) {
    if (!Table.DbfFile.IsStandardInput) {
      checkInsideTree(Table.DbfFile.Descriptor);
    }
    dbclose();
  }
  if (lowestFreeDescriptor() != freeBefore) {
    fail("a descriptor leaked");
  }
  return status;
}

std::string standardOutputOfLastRun() {
  std::string bytes;
  char chunk[4096];
  off_t at = 0;
  for (ssize_t got; (got = pread(STDOUT_FILENO, chunk, sizeof chunk, at)) > 0; at += got) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

void checkStopLine(const std::string& output, int errorNumber) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", errorNumber % 1000);
  const std::string head = std::string("Runtime error ") + number + " at ";
  constexpr std::size_t kLineLength = 33;  // "Runtime error NNN at HHHH:LLLL." CR LF
  if (output.size() < kLineLength) {
    fail("no fatal stop line");
  }
  std::string line = output.substr(output.size() - kLineLength);
  bool formed = line.compare(0, head.size(), head) == 0 && line[25] == ':' &&
                line.compare(30, 3, ".\r\n") == 0;
  for (std::size_t i : {21, 22, 23, 24, 26, 27, 28, 29}) {
    formed = formed && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F'));
  }
  if (!formed) {
    fail("the fatal stop line is malformed");
  }
}

void checkNameStop(const std::string& output, int errorNumber) {
  if (errorNumber != 2 && errorNumber != 3 && errorNumber != 5 && errorNumber != 156) {
    std::fprintf(stderr, "fuzz harness: a name stopped with error %d\n", errorNumber);
    std::abort();
  }
  checkStopLine(output, errorNumber);
}

void restoreStandardInput() {
  moveToStandard(open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
}

bool leavesScratchTree(const unsigned char* name, int length) {
  return length > 0 && name[0] == '/';
}
