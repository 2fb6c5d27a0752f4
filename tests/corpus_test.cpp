// Real-world tables written by other programs, when the shared folder of
// them is there: each opens, reports and dumps by the format's own numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbfread/dbfread.h"
#include "dbfread/table_state.h"
#include "tests/test_support.h"

using dbfread_internal::Table;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(Corpus, EveryTableOpensReportsAndDumps) {
  std::string dir = sharedCorpusDir();
  if (dir.empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  int tables = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".dbf" && ext != ".DBF") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    std::string bytes = readFile(entry.path().string());
    CapturedConsole console;
    DbStatus status = dbopen(text(entry.path().string()));
    std::int32_t count = Table.Header.RecordCount;
    int length = Table.Header.RecordLength;
    dbstructure();
    std::string report = console.output();
    dbdump();
    std::string dump = console.output().substr(report.size());
    dbclose();
    ++tables;
    // A table written by a dBASE-compatible program describes itself.
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(status, 0);
    EXPECT_GE(Table.FieldCount, 1);
    EXPECT_EQ(countOf(report, "\r\n"), 8 + Table.FieldCount);
    // Records present in full are dumped as lines of the record length.
    std::int64_t present =
        (static_cast<std::int64_t>(bytes.size()) - Table.Header.HeaderLength) / length;
    std::int64_t dumped = count < present ? count : present;
    EXPECT_EQ(dump.substr(0, 1), count > 0 ? "!" : "");
    EXPECT_GE(dump.size(), static_cast<std::size_t>(dumped * (length + 4)));
  }
  EXPECT_GT(tables, 0);
}

}  // namespace
