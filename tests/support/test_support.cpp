// The test helpers every platform shares: removing scratch folders, reading
// files, the library state reset between tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/test_support.h"

using namespace dbfread;

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps remove_all from throwing, which in a destructor would end the test
  // program; a folder that cannot be removed stays behind.
  std::filesystem::remove_all(path_, ignored);
}

void closeTableIfOpen() {
  if (Table.DbfFile.IsOpen) {
    dbclose();
  }
}

DbText text(const std::string& bytes) { return makeText(bytes); }

std::string readFile(const std::string& path) {
  // Binary mode keeps CR LF and 0x1A as stored on Windows too. A file that does not open
  // contributes nothing, so the result is then "".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Ten milliseconds more than the longest clock step named in the header.
void waitForSettledFolders() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

std::string sharedCorpusDir() {
  std::filesystem::path dir(DBFREAD_CORPUS_DIR);
  return std::filesystem::is_directory(dir) ? dir.string() : "";
}

std::vector<std::filesystem::path> sharedCorpusTables() {
  std::vector<std::filesystem::path> tables;
  std::string dir = sharedCorpusDir();
  if (dir.empty()) {
    return tables;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    // Compared exactly, so a name ending in .Dbf is passed over.
    if (ext == ".dbf" || ext == ".DBF") {
      tables.push_back(entry.path());
    }
  }
  return tables;
}
