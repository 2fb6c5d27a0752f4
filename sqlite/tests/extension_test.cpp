// The SQLite extension through the real SQLite library: loaded as a program
// loads it, each field type to its SQLite value, the hidden columns, the
// deleted records, projection, rowid lookups and ranges, joins, growth while
// open, the errors, and hostile bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

namespace {

// A row's values as text: "int:5", "real:1.5", "text:abc", "blob:4142", "null".
using Rows = std::vector<std::vector<std::string>>;

std::string hex(const void* data, int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string shown(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return "int:" + std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      char text[40];
      std::snprintf(text, sizeof text, "real:%.17g", sqlite3_column_double(statement, column));
      return text;
    }
    case SQLITE_TEXT:
      return "text:" +
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
      return "blob:" +
             hex(sqlite3_column_blob(statement, column), sqlite3_column_bytes(statement, column));
    default:
      return "null";
  }
}

// An in-memory database with the extension loaded.
class Database {
 public:
  Database() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_enable_load_extension(db_, 1);
    char* message = nullptr;
    int rc = sqlite3_load_extension(db_, DBFREAD_SQLITE_EXTENSION, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
    sqlite3_free(message);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() { return db_; }

  // Runs `sql`; the rows it gave, or the error as the one value of one row
  // ("error:...").
  Rows query(const std::string& sql) {
    Rows rows;
    const char* tail = sql.c_str();
    while (*tail != '\0') {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db_, tail, -1, &statement, &tail) != SQLITE_OK) {
        return {{"error:" + std::string(sqlite3_errmsg(db_))}};
      }
      if (statement == nullptr) {
        break;
      }
      int rc;
      while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
          row.push_back(shown(statement, c));
        }
        rows.push_back(row);
      }
      sqlite3_finalize(statement);
      if (rc != SQLITE_DONE) {
        return {{"error:" + std::string(sqlite3_errmsg(db_))}};
      }
    }
    return rows;
  }

  // The error `sql` ends with, or "" when it succeeds.
  std::string error(const std::string& sql) {
    Rows rows = query(sql);
    if (rows.size() == 1 && rows[0].size() == 1 && rows[0][0].rfind("error:", 0) == 0) {
      return rows[0][0].substr(6);
    }
    return "";
  }

  // CREATE VIRTUAL TABLE temp.NAME USING dbf('PATH'ARGUMENTS).
  std::string create(const std::string& name, const std::string& path,
                     const std::string& arguments = "") {
    return error("CREATE VIRTUAL TABLE temp." + name + " USING dbf('" + path + "'" + arguments +
                 ")");
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string pad(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

std::string padLeft(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// A dBASE III table of a name, a quantity and a price; record n is "ITEMn",
// n, n.25, and every fifth one deleted.
FixtureTable stockTable(int records) {
  FixtureTable table;
  table.fields = {{"NAME", 'C', 8}, {"QTY", 'N', 6}, {"PRICE", 'N', 8, 2}};
  for (int n = 1; n <= records; ++n) {
    table.records.push_back(std::string(n % 5 == 0 ? "*" : " ") +
                            pad("ITEM" + std::to_string(n), 8) + padLeft(std::to_string(n), 6) +
                            padLeft(std::to_string(n) + ".25", 8));
  }
  return table;
}

TEST(SqliteExtensionTest, EachFieldTypeGivesTheValueOfTheExport) {
  TempDir dir;
  FixtureTable table;
  table.version = 0x30;  // Visual FoxPro: every type at once
  table.fields = {{"C", 'C', 6}, {"N", 'N', 8, 2}, {"BIG", 'N', 22}, {"F", 'F', 8, 3},
                  {"D", 'D', 8}, {"L", 'L', 1},    {"I", 'I', 4},    {"B", 'B', 8},
                  {"Y", 'Y', 8}, {"T", 'T', 8},    {"Q", 'Q', 4},    {"V", 'V', 4}};
  std::string record = std::string(" ") + "caf\x82  " + "   -1.50" + "12345678901234567890.5" +
                       "  12.000" + "20240229" + "T" + bytesLe(static_cast<std::uint32_t>(-7), 4) +
                       bytesLe(0x3FF8000000000000u, 8) + bytesLe(123456, 8) + bytesLe(2460000, 4) +
                       bytesLe(45296007, 4) + std::string("\x01\x02\0\x03", 4) +
                       std::string("ab\0c", 4);
  table.records = {record, " " + std::string(6, ' ') + std::string(8, ' ') + std::string(22, ' ') +
                               std::string(8, ' ') + std::string(8, ' ') + "?" +
                               std::string(4, '\0') + std::string(8, '\0') + std::string(8, '\0') +
                               std::string(8, '\0') + std::string(4, '\0') + std::string(4, '\0')};
  table.fields.push_back({"_NullFlags", '0', 1, 0, 0x05});
  table.records[0] += std::string(1, '\0');
  table.records[1] += std::string(1, '\0');
  std::string path = dir.write("types.dbf", fixtureBytes(table));
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  Rows rows = db.query("SELECT * FROM t");
  // Text in UTF-8 (an undeclared page: cp437), numbers as SQLite reads their
  // literals into a NUMERIC column (12.000 an INTEGER, a REAL where 64 bits
  // do not hold the integer), dates as ISO text, logicals 0 and 1, bytes as
  // a BLOB, a NUL in a text as U+FFFD; blanks are NULL.
  const Rows expected = {
      {"text:caf\xc3\xa9", "real:-1.5", "real:1.2345678901234567e+19", "int:12", "text:2024-02-29",
       "int:1", "int:-7", "real:1.5", "real:12.345599999999999", "text:2023-02-24T12:34:56.007",
       "blob:01020003",
       "text:ab\xef\xbf\xbd"
       "c"},
      {"text:", "null", "null", "null", "null", "null", "int:0", "real:0", "int:0", "null",
       "blob:00000000", "text:\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}};
  EXPECT_EQ(rows, expected);
}

}  // namespace

namespace {

TEST(SqliteExtensionTest, ScanGivesLiveRecordsByNumberWithHiddenColumns) {
  TempDir dir;
  std::string path = dir.write("stock.dbf", fixtureBytes(stockTable(6)));
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  EXPECT_EQ(db.query("SELECT rowid, * FROM t"),
            (Rows{{"int:1", "text:ITEM1", "int:1", "real:1.25"},
                  {"int:2", "text:ITEM2", "int:2", "real:2.25"},
                  {"int:3", "text:ITEM3", "int:3", "real:3.25"},
                  {"int:4", "text:ITEM4", "int:4", "real:4.25"},
                  {"int:6", "text:ITEM6", "int:6", "real:6.25"}}));
  EXPECT_EQ(db.query("SELECT _deleted, _defects FROM t WHERE rowid = 4"),
            (Rows{{"int:0", "int:0"}}));
  EXPECT_EQ(db.query("SELECT name, type FROM pragma_table_xinfo('t')"),
            (Rows{{"text:NAME", "text:TEXT"},
                  {"text:QTY", "text:NUMERIC"},
                  {"text:PRICE", "text:NUMERIC"},
                  {"text:_deleted", "text:BOOLEAN"},
                  {"text:_defects", "text:INTEGER"}}));
}

}  // namespace
