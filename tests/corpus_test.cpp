// Real-world tables written by other programs, when the shared folder of
// them is there: each opens, and its report and dump follow from its header.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The bytes dbdump writes for a file of `size` bytes with this header: one
// line per record that is at least partly there, then the message when the
// count promises more.
std::int64_t expectedDumpSize(std::int64_t size, std::int32_t count, int headerLength,
                              int recordLength) {
  constexpr std::int64_t kMessageLine = 24;  // "Error reading record.." CR LF
  if (count <= 0) {
    return 0;
  }
  if (recordLength <= 0 || headerLength < 0 || headerLength >= size) {
    return kMessageLine;
  }
  std::int64_t present = (size - headerLength + recordLength - 1) / recordLength;
  std::int64_t dumped = count < present ? count : present;
  return dumped * (recordLength + 4) + (count > dumped ? kMessageLine : 0);
}

TEST(CorpusTest, EveryTableOpensReportsAndDumps) {
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  TempDir scratch;
  int tables = 0;
  for (const std::filesystem::path& path : sharedCorpusTables()) {
    SCOPED_TRACE(path.filename().string());
    // Copied under a short name: some names pass the 79 characters used.
    std::string bytes = readFile(path.string());
    std::string copy = scratch.write("T.DBF", bytes);
    CapturedConsole console;
    DbStatus status = dbopen(text(copy));
    dbstructure();
    std::string report = console.output();
    dbdump();
    std::string dump = console.output().substr(report.size());
    dbclose();
    ++tables;
    if (bytes.empty()) {
      EXPECT_EQ(status, 2);
      continue;
    }
    int fields = Table.FieldCount > 0 ? Table.FieldCount : 0;
    EXPECT_EQ(countOf(report, "\r\n"), 8 + fields);
    EXPECT_EQ(static_cast<std::int64_t>(dump.size()),
              expectedDumpSize(static_cast<std::int64_t>(bytes.size()), Table.Header.RecordCount,
                               Table.Header.HeaderLength, Table.Header.RecordLength));
  }
  EXPECT_GT(tables, 0);
}

}  // namespace
