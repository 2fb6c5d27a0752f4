// The value reader on the shared real-world tables, when they are there:
// every table read to its end, the same way twice, and the values of a
// handful of them against the hand-checked ones in data/corpus_values.tsv.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dbfread/code_pages/code_page.h"
#include "dbfread/values.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

// Escapes the backslash as well as the line breaks and the tab, so a backslash followed by n in a
// value stays distinct from a line feed. The result fits one line of a tab-separated file: a, line
// feed, b becomes the four characters a\nb.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isAscii(const std::string& text) {
  // The loop variable is unsigned so that bytes from 0x80 up compare as 128 to 255. As a signed
  // char they would be negative and pass for ASCII. An empty text counts as ASCII.
  for (unsigned char c : text) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}

// The lines of a table read with nextRecords, or with nextRecordsInto into
// a block of the caller's, as FixtureReader::readAll gives them.
std::vector<std::string> readInBlocks(FixtureReader& reader, bool into) {
  std::vector<std::string> lines;
  RecordBlock block;
  Error error{};
  constexpr std::size_t kCapacity = 64;
  // The extra byte keeps the buffer non-empty even if a record length were 0.
  std::vector<unsigned char> bytes(kCapacity * describeTable(reader.table()).RecordLength + 1);
  // Any status but Ok ends the loop, an error as well as the end of the table. The caller notices
  // a failed read by the lines that are then absent.
  while ((into ? nextRecordsInto(reader.table(), bytes.data(), kCapacity, block, error)
               : nextRecords(reader.table(), kCapacity, block, error)) == Status::Ok) {
    for (std::size_t index = 0; index < block.Count; ++index) {
      Record record = blockRecord(reader.table(), block, index);
      // The deletion mark and the separator have to match readAll's character for character, since
      // the lines of both are compared directly.
      std::string line = record.Deleted ? "* " : "";
      for (int field = 0; field < fieldCount(reader.table()); ++field) {
        line += (field == 0 ? "" : " | ") + reader.show(record, field);
      }
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(ValueCorpusTest, EveryTableReadsToItsEndTheSameTwice) {
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  int tables = 0;
  for (const std::filesystem::path& path : sharedCorpusTables()) {
    SCOPED_TRACE(path.filename().string());
    FixtureReader once;
    Status status = once.open(path.string());
    if (status == Status::NotATable) {
      // A refusal is accepted only for a file too short for a table, under 68 bytes. A larger file
      // that is refused fails the test.
      EXPECT_LT(std::filesystem::file_size(path), 68u);
      continue;
    }
    ASSERT_EQ(status, Status::Ok) << once.error().Message;
    ++tables;
    std::vector<std::string> lines = once.readAll();
    const TableDescription& description = describeTable(once.table());
    EXPECT_LE(static_cast<std::int64_t>(lines.size()), description.FileRecordCount);
    EXPECT_LE(lines.size(), description.HeaderRecordCount);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("error:"), std::string::npos) << line.substr(0, 200);
    }
    for (bool into : {false, true}) {
      SCOPED_TRACE(into ? "blocks of the caller's" : "blocks");
      // A fresh reader for each way of reading starts at the first record and collects its own
      // defects, which must equal those of the record-by-record pass.
      FixtureReader twice;
      ASSERT_EQ(twice.open(path.string()), Status::Ok);
      EXPECT_EQ(readInBlocks(twice, into), lines);
      EXPECT_EQ(twice.defectNames(), once.defectNames());
    }
  }
  // A lower bound on the tables opened, so an empty or mostly refused corpus cannot pass
  // unnoticed.
  EXPECT_GT(tables, 100);
}

TEST(ValueCorpusTest, HandCheckedValuesOfSampleTables) {
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  // Without the code-page tables or the memo files of a full build, the
  // values that need them are left out.
  bool codePages = findCodePage("cp1252") != nullptr;
  std::ifstream data(std::string(DBFREAD_SOURCE_DIR) + "/tests/data/corpus_values.tsv");
  ASSERT_TRUE(data) << "tests/data/corpus_values.tsv";
  std::map<std::string, std::map<std::string, std::string>>
      shown;  // table → "record field" → value
  std::map<std::string, bool> memosRead;
  std::string line;
  int checked = 0;
  while (std::getline(data, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::vector<std::string> columns;
    std::size_t start = 0;
    // Four columns end at a tab: table, record number, field name and the way to compare. What
    // follows the fourth tab is the expected value, taken whole and possibly empty. Record 3 and
    // field NAME give the key "3 NAME".
    for (int column = 0; column < 4; ++column) {
      std::size_t tab = line.find('\t', start);
      ASSERT_NE(tab, std::string::npos) << line;
      columns.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    const std::string& table = columns[0];
    std::string key = columns[1] + " " + columns[2];
    std::string expected = line.substr(start);
    SCOPED_TRACE(table + " record " + key);
    // A table is read once, at the first line that names it, and its values are kept for the later
    // lines.
    if (shown.count(table) == 0) {
      FixtureReader reader;
      ASSERT_EQ(reader.open(sharedCorpusDir() + "/" + table), Status::Ok);
      memosRead[table] = describeTable(reader.table()).Memo != MemoKind::None;
      Record record;
      Error error{};
      std::map<std::string, std::string>& values = shown[table];
      while (nextRecord(reader.table(), record, error) == Status::Ok) {
        for (int field = 0; field < fieldCount(reader.table()); ++field) {
          values[std::to_string(record.Number) + " " + describeField(reader.table(), field).Name] =
              escaped(reader.show(record, field));
        }
      }
    }
    // rfind from position 0 matches only at the start, so this is a prefix test.
    bool memo = expected.rfind("memo:", 0) == 0 || expected.rfind("binary-memo:", 0) == 0;
    if ((!codePages && !isAscii(expected)) || (memo && !memosRead[table])) {
      continue;
    }
    // Checked before the lookup below, because operator[] would add an empty value for an unknown
    // key and hide a misspelt field or record number.
    ASSERT_EQ(shown[table].count(key), 1u);
    const std::string& actual = shown[table][key];
    // With "^" the expected value is only the beginning of the actual one, which keeps long values
    // out of the data file.
    if (columns[3] == "^") {
      EXPECT_EQ(actual.substr(0, expected.size()), expected);
    } else {
      EXPECT_EQ(actual, expected);
    }
    // Lines left out above do not count, so the bound below concerns comparisons really made.
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
