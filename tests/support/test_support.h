// Shared test helpers: scratch folders, captured console output, the library
// state reset between tests.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbfread/dbtypes.h"

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` to the file `name` inside the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// Binds the console to in-memory files: input holds `input`, output is
// collected for output().
class CapturedConsole {
 public:
  explicit CapturedConsole(const std::string& input = "");
  ~CapturedConsole();
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  // Everything written so far, pending output flushed first.
  std::string output() const;

 private:
  std::intptr_t input_;  // a descriptor or a handle, as the platform has them
  std::intptr_t output_;
};

// Closes the library's table if one is open, so each test starts alike.
void closeTableIfOpen();

// A text of the given bytes.
DbText text(const std::string& bytes);

// The whole contents of a file.
std::string readFile(const std::string& path);

// Waits until the folders changed so far count as settled for the kept
// listings of their names (FolderListings): their last change lies before
// the present step of the clock that stamps changes, 50 ms at most.
void waitForSettledFolders();

// How a piece of code run in a child process ended: its standard output and
// exit status (-1 when it died of a signal). For the fatal stop, which ends
// the process.
struct ChildOutcome {
  std::string output;
  int exitStatus;
};
ChildOutcome runInChild(const std::function<void()>& body);

// A new empty file that has no name, read and written through the returned
// descriptor (close-on-exec when `closeOnExec`); -1 on failure.
int anonymousFile(bool closeOnExec);

// The folder of the shared real-world tables, or "" when it is absent.
std::string sharedCorpusDir();

// The tables (.dbf, .DBF) in that folder, in no particular order; none when
// it is absent.
std::vector<std::filesystem::path> sharedCorpusTables();

#endif
