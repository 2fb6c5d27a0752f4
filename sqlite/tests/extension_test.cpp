// The SQLite extension through the real SQLite library: loaded as a program
// loads it, each field type to its SQLite value, the hidden columns, the
// deleted records, projection, rowid lookups and ranges, joins, growth while
// open, the errors, and hostile bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/support/implode_encoder.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

namespace {

// A row's values as text: "int:5", "real:1.5", "text:abc", "blob:4142", "null".
using Rows = std::vector<std::vector<std::string>>;

// Writes the high half of each byte first, so "AB" gives 4142; a size of 0 gives an empty string.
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

// Asks for the type before any value, since reading a column as another type may convert it. The
// prefix keeps the integer 1, the real 1 and the text 1 apart in a comparison.
std::string shown(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return "int:" + std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      char text[40];
      // Seventeen significant digits tell any two doubles apart, which is why 12.3456 is shown as
      // 12.345599999999999.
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

// SQLite's log, from the first connection on.
std::mutex logLock;
// Shared by all connections of the process and touched only under logLock.
std::vector<std::string> logLines;

// Copies the line, because SQLite's message does not outlast the call. It must not call SQLite
// itself, as SQLite forbids that in a log callback.
void collectLog(void*, int, const char* line) {
  std::lock_guard<std::mutex> hold(logLock);
  logLines.emplace_back(line);
}

// Empties the log as it returns it. A test calls it once to drop earlier lines, runs its query,
// then calls it again for the lines of that query alone.
std::vector<std::string> takeLog() {
  std::lock_guard<std::mutex> hold(logLock);
  std::vector<std::string> lines;
  lines.swap(logLines);
  return lines;
}

// An in-memory database with the extension loaded.
class Database {
 public:
  Database() {
    // Runs once per process, at the first Database. SQLite accepts a log callback only while it is
    // not initialised, so the library is shut down first, which has to happen before any
    // connection is open.
    static const bool logging = [] {
      sqlite3_shutdown();
      sqlite3_config(SQLITE_CONFIG_LOG, collectLog, nullptr);
      return sqlite3_initialize() == SQLITE_OK;
    }();
    EXPECT_TRUE(logging);
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Loading extensions is off by default on a new connection.
    sqlite3_enable_load_extension(db_, 1);
    char* message = nullptr;
    // With no entry point named, SQLite derives it from the file's name, so this also tests that
    // the exported name fits.
    int rc = sqlite3_load_extension(db_, DBFREAD_SQLITE_EXTENSION, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
    sqlite3_free(message);
  }
  // sqlite3_close refuses while a statement is still open, so a test that prepares its own through
  // handle() must finalize it first.
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() { return db_; }

  // Runs `sql`; the rows it gave, or the error as the one value of one row
  // ("error:...").
  Rows query(const std::string& sql) {
    Rows rows;
    const char* tail = sql.c_str();
    // Each prepare moves `tail` past one statement, so several in one string run in turn and their
    // rows are joined. An error discards the rows gathered so far.
    while (*tail != '\0') {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db_, tail, -1, &statement, &tail) != SQLITE_OK) {
        return {{"error:" + std::string(sqlite3_errmsg(db_))}};
      }
      // Only blanks or a comment were left.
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
      // Finalizing reports the failed step's error again, so sqlite3_errmsg below still describes
      // it.
      sqlite3_finalize(statement);
      if (rc != SQLITE_DONE) {
        return {{"error:" + std::string(sqlite3_errmsg(db_))}};
      }
    }
    return rows;
  }

  // The error `sql` ends with, or "" when it succeeds.
  std::string error(const std::string& sql) {
    // No value from shown() begins with "error:", so a table's own text, which carries "text:",
    // cannot be mistaken for a failure.
    Rows rows = query(sql);
    if (rows.size() == 1 && rows[0].size() == 1 && rows[0][0].rfind("error:", 0) == 0) {
      return rows[0][0].substr(6);
    }
    return "";
  }

  // CREATE VIRTUAL TABLE temp.NAME USING dbf('PATH'ARGUMENTS).
  std::string create(const std::string& name, const std::string& path,
                     const std::string& arguments = "") {
    // The path stands between single quotes without escaping, so it must not contain one.
    // `arguments` brings its own leading comma, as in ", deleted=only".
    return error("CREATE VIRTUAL TABLE temp." + name + " USING dbf('" + path + "'" + arguments +
                 ")");
  }

 private:
  sqlite3* db_ = nullptr;
};

// The text must not be longer than `width`: the subtraction is unsigned and would wrap to a huge
// count. The same holds for padLeft.
std::string pad(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

std::string padLeft(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// A dBASE III table of a name, a quantity and a price; record n is "ITEMn",
// n, n.25, and every fifth one deleted.
FixtureTable stockTable(int records) {
  // A record is 23 bytes: the deletion mark, then 8, 6 and 8 for the fields. The widths must agree
  // with those given to pad and padLeft, or the later fields shift.
  FixtureTable table;
  table.fields = {{"NAME", 'C', 8}, {"QTY", 'N', 6}, {"PRICE", 'N', 8, 2}};
  for (int n = 1; n <= records; ++n) {
    // Record 5 begins with '*' and is deleted; record 6 is live again and keeps the number 6.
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
  // One piece per field, in field order. The byte 0x82 is é in cp437, 0x3FF8000000000000 is the
  // double 1.5, and 123456 is a currency amount in ten-thousandths, 12.3456. The timestamp is a
  // Julian day number, 2460000 for 2023-02-24, followed by 45296007 milliseconds, which is
  // 12:34:56.007. Strings with a NUL inside need their length given, or they would end at it.
  std::string record = std::string(" ") + "caf\x82  " + "   -1.50" + "12345678901234567890.5" +
                       "  12.000" + "20240229" + "T" + bytesLe(static_cast<std::uint32_t>(-7), 4) +
                       bytesLe(0x3FF8000000000000u, 8) + bytesLe(123456, 8) + bytesLe(2460000, 4) +
                       bytesLe(45296007, 4) + std::string("\x01\x02\0\x03", 4) +
                       std::string("ab\0c", 4);
  // The second record is blank in its text fields and zero in its binary ones. '?' is a logical
  // that was never set, and a timestamp of zeros is NULL, whereas zero numbers stay numbers.
  table.records = {record, " " + std::string(6, ' ') + std::string(8, ' ') + std::string(22, ' ') +
                               std::string(8, ' ') + std::string(8, ' ') + "?" +
                               std::string(4, '\0') + std::string(8, '\0') + std::string(8, '\0') +
                               std::string(8, '\0') + std::string(4, '\0') + std::string(4, '\0')};
  // Added after the records were built, so each of them gets one more byte below. That byte is
  // zero and marks nothing as null, and the field does not appear among the twelve columns of
  // SELECT *.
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
  // Compares types as well as values: 12.000 must arrive as int:12, and the zero of B as real:0.
  EXPECT_EQ(rows, expected);
}

}  // namespace

namespace {

// Record 5 of the six is deleted. The rowids therefore jump from 4 to 6: a rowid is the record's
// place in the file, not a count of the rows given. SELECT * must leave out _deleted and _defects,
// which can still be named.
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
  // table_xinfo lists hidden columns too, which table_info does not.
  EXPECT_EQ(db.query("SELECT name, type FROM pragma_table_xinfo('t')"),
            (Rows{{"text:NAME", "text:TEXT"},
                  {"text:QTY", "text:NUMERIC"},
                  {"text:PRICE", "text:NUMERIC"},
                  {"text:_deleted", "text:BOOLEAN"},
                  {"text:_defects", "text:INTEGER"}}));
}

}  // namespace

namespace {

// Appends `records` to a table file and sets its header's count, as the
// program that owns it does.
void appendRecords(const std::string& path, const std::vector<std::string>& records,
                   std::uint32_t count) {
  // Opened for reading and writing, which keeps the contents; opening for writing alone would
  // empty the file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(-1, std::ios::end);
  if (file.get() == '\x1A') {
    file.seekp(-1, std::ios::end);  // over the end-of-file mark
  } else {
    file.seekp(0, std::ios::end);
  }
  for (const std::string& record : records) {
    file.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  file.put('\x1A');
  // The record count is the 32-bit little-endian number at offset 4 of the header. `count` is the
  // new total, not the number of records added.
  file.seekp(4);
  std::string bytes = bytesLe(count, 4);
  file.write(bytes.data(), 4);
}

// Has the layout of stockTable's records, but is live for every n, multiples of five included.
std::string stockRecord(int n) {
  return " " + pad("ITEM" + std::to_string(n), 8) + padLeft(std::to_string(n), 6) +
         padLeft(std::to_string(n) + ".25", 8);
}

// Rowids 4 to 6 surround the deleted record 5, so each setting shows a different set of rows. The
// last case also covers an upper-case key, blanks around '=' and a quoted value.
TEST(SqliteExtensionTest, DeletedOptionChoosesTheRecords) {
  TempDir dir;
  std::string path = dir.write("stock.dbf", fixtureBytes(stockTable(10)));
  struct Case {
    const char* argument;
    Rows rows;
  };
  const Case cases[] = {
      {"", {{"int:4", "int:0"}, {"int:6", "int:0"}}},
      {", deleted=skip", {{"int:4", "int:0"}, {"int:6", "int:0"}}},
      {", deleted=include", {{"int:4", "int:0"}, {"int:5", "int:1"}, {"int:6", "int:0"}}},
      {", DELETED = 'only'", {{"int:5", "int:1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // A fresh database for each case leaves the name t free.
    Database db;
    ASSERT_EQ(db.create("t", path, c.argument), "");
    EXPECT_EQ(db.query("SELECT rowid, _deleted FROM t WHERE rowid BETWEEN 4 AND 6"), c.rows);
  }
}

// Each condition on the rowid gives the records a full scan gives, and the
// plan goes to them: an equality reads one record, a range from its first.
TEST(SqliteExtensionTest, RowidLookupsAndRangesGiveWhatAScanGives) {
  TempDir dir;
  std::string path = dir.write("stock.dbf", fixtureBytes(stockTable(40)));
  Database db;
  ASSERT_EQ(db.create("t", path, ", deleted=include"), "");
  // An ordinary table with the same numbers serves as the yardstick: SQLite itself decides there
  // what a condition on r selects. Deleted records are included, so the numbers run from 1 to 40
  // without gaps.
  ASSERT_EQ(db.error("CREATE TABLE copy AS SELECT rowid AS r FROM t"), "");
  // The values lie at and beyond both ends of the table and between its numbers, and some are not
  // numbers at all. 3.0 and '12' equal integers and must find their record, while 2.5 and NULL
  // must find none. The doubled 9 in the list must give one row. The largest and smallest 64-bit
  // integers are there because stepping one past such a bound would overflow.
  const char* conditions[] = {
      "= 7",
      "= 40",
      "= 41",
      "= 0",
      "= -3",
      "= 2.5",
      "= 3.0",
      "= '12'",
      "= 'x'",
      "= NULL",
      "IN (3, 9, 9, 77, 1)",
      "IN (SELECT 5 UNION SELECT 2)",
      "> 37",
      ">= 37",
      "< 3",
      "<= 3",
      "> 2.5",
      "< 2.5",
      "> 39.5",
      "BETWEEN 10 AND 12",
      "BETWEEN 12 AND 10",
      "> 5 AND < 9",
      "> 'a'",
      "< 'a'",
      "> NULL",
      "> -1e300",
      "< 1e300",
      "> 9223372036854775807",
      "<= -9223372036854775808",
      "> 3 AND > 30",
      "= 8 AND > 5",
  };
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    // Rows are compared in order, so a lookup that finds the right records in another sequence
    // fails as well.
    EXPECT_EQ(db.query(std::string("SELECT rowid FROM t WHERE rowid ") + condition),
              db.query(std::string("SELECT r FROM copy WHERE r ") + condition));
  }
  // The plans: 1 an equality, 2 | 4 | 8 a lower bound, exclusive, and an
  // upper one, 32 every field; in rowid order, which needs no sorting.
  EXPECT_EQ(db.query("EXPLAIN QUERY PLAN SELECT * FROM t WHERE rowid = 7")[0].back(),
            "text:SCAN t VIRTUAL TABLE INDEX 33:");
  // 46 is 2 + 4 + 8 + 32: a lower bound, exclusive because of '>', an upper bound, and every
  // field.
  EXPECT_EQ(db.query("EXPLAIN QUERY PLAN SELECT * FROM t WHERE rowid > 7 AND rowid <= 9")[0].back(),
            "text:SCAN t VIRTUAL TABLE INDEX 46:");
  // A separate sort would add a second row to the plan.
  EXPECT_EQ(db.query("EXPLAIN QUERY PLAN SELECT QTY FROM t ORDER BY rowid").size(), 1u);
}

// Only the fields a query uses are decoded: the bad dates of D cost nothing
// to a query of N alone.
TEST(SqliteExtensionTest, ProjectionDecodesOnlyTheColumnsUsed) {
  TempDir dir;
  FixtureTable table;
  table.fields = {{"N", 'N', 4}, {"D", 'D', 8}};
  // A mark, four characters of N and eight of D. The X's are no date, so the first and third
  // records each have one defect, but only for a query that reads D.
  table.records = {"    1XXXXXXXX", "    220240102", "    3XXXXXXXX"};
  std::string path = dir.write("dates.dbf", fixtureBytes(table));
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  // Drops what was logged before, so that the next check sees this query's lines alone.
  takeLog();
  EXPECT_EQ(db.query("SELECT sum(N) FROM t"), (Rows{{"int:6"}}));
  EXPECT_EQ(takeLog(), std::vector<std::string>{});
  // Naming D brings its defects out: a NULL and a count of 1 in the affected records, then one
  // summary line for the whole scan.
  EXPECT_EQ(db.query("SELECT D, _defects FROM t"),
            (Rows{{"null", "int:1"}, {"text:2024-01-02", "int:0"}, {"null", "int:1"}}));
  EXPECT_EQ(takeLog(),
            std::vector<std::string>{"dbf: " + path +
                                     ": 2 defects in 3 records read (defective values are NULL; "
                                     "the hidden column _defects counts each record's)"});
}

TEST(SqliteExtensionTest, JoinsOfTwoTables) {
  TempDir dir;
  // Of the nine stock records number 5 is deleted, which is why the order for ITEM5 finds no
  // partner.
  std::string stock = dir.write("stock.dbf", fixtureBytes(stockTable(9)));
  FixtureTable orders;
  orders.fields = {{"ITEM", 'C', 8}, {"STOCKNO", 'N', 3}, {"COUNT", 'N', 3}};
  orders.records = {" ITEM3     3  2", " ITEM7     7  1", " ITEM3     3  5", " ITEM5     5  1"};
  std::string ordersPath = dir.write("orders.dbf", fixtureBytes(orders));
  Database db;
  ASSERT_EQ(db.create("stock", stock), "");
  ASSERT_EQ(db.create("orders", ordersPath), "");
  // By a field, and by the rowid the other table's field names (ITEM5 is
  // deleted: the inner join drops it).
  const Rows expected = {{"text:ITEM3", "int:7", "real:22.75"},
                         {"text:ITEM7", "int:1", "real:7.25"}};
  EXPECT_EQ(db.query("SELECT o.ITEM, sum(o.COUNT), sum(o.COUNT * s.PRICE) FROM orders o JOIN "
                     "stock s ON s.NAME = o.ITEM GROUP BY o.ITEM ORDER BY o.ITEM"),
            expected);
  // Gives the same result through the rowid. It holds because stockTable gives ITEMn the record
  // number n.
  EXPECT_EQ(db.query("SELECT o.ITEM, sum(o.COUNT), sum(o.COUNT * s.PRICE) FROM orders o JOIN "
                     "stock s ON s.rowid = o.STOCKNO GROUP BY o.ITEM ORDER BY o.ITEM"),
            expected);
  // The last row of the plan is the inner table. Index 33 shows that each order looks up one stock
  // record instead of scanning the table.
  EXPECT_NE(db.query("EXPLAIN QUERY PLAN SELECT * FROM orders o JOIN stock s ON s.rowid = "
                     "o.STOCKNO")
                .back()
                .back()
                .find("SCAN s VIRTUAL TABLE INDEX 33:"),
            std::string::npos);
}

TEST(SqliteExtensionTest, EveryChangeIsRefused) {
  TempDir dir;
  std::string path = dir.write("stock.dbf", fixtureBytes(stockTable(3)));
  // The file's bytes are kept to prove that neither the refused statements nor DROP TABLE alters
  // them.
  std::string before = readFile(path);
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  std::string refusal =
      "dbf: " + path + ": the table is read-only: this module never writes a table";
  EXPECT_EQ(db.error("INSERT INTO t(NAME) VALUES ('X')"), refusal);
  EXPECT_EQ(db.error("UPDATE t SET QTY = 0"), refusal);
  EXPECT_EQ(db.error("DELETE FROM t"), refusal);
  EXPECT_EQ(readFile(path), before);
  // Dropping removes the virtual table from the database and leaves the file in place.
  EXPECT_EQ(db.error("DROP TABLE t"), "");
  EXPECT_EQ(readFile(path), before);
}

// Each statement reads the records the file holds when it starts; one
// under way keeps to the count it started with.
TEST(SqliteExtensionTest, TableThatGrowsIsReadToItsCountAtEachStatement) {
  TempDir dir;
  std::string path = dir.write("stock.dbf", fixtureBytes(stockTable(3)));
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  EXPECT_EQ(db.query("SELECT count(*) FROM t"), (Rows{{"int:3"}}));
  sqlite3_stmt* running = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT rowid FROM t", -1, &running, nullptr),
            SQLITE_OK);
  // The first step starts the scan, and with it fixes the count of 3, before the file grows.
  ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
  // Two records are added and 5 is the new total. The fifth record is named ITEM6, so the lookup
  // below shows that a rowid follows the position in the file and not the name.
  appendRecords(path, {stockRecord(4), stockRecord(6)}, 5);
  // Begins at 1 for the row already stepped to above.
  int rows = 1;
  while (sqlite3_step(running) == SQLITE_ROW) {
    ++rows;
  }
  sqlite3_finalize(running);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(db.query("SELECT count(*), max(rowid) FROM t"), (Rows{{"int:5", "int:5"}}));
  EXPECT_EQ(db.query("SELECT NAME FROM t WHERE rowid = 5"), (Rows{{"text:ITEM6"}}));
  // Fields that are no longer those of the virtual table are an error.
  FixtureTable other = stockTable(3);
  // QTY becomes one wider. Offset 9 is where it starts, after the mark and the eight bytes of
  // NAME, so a blank there keeps each record in line with the new header.
  other.fields[1].width = 7;
  for (std::string& record : other.records) {
    record.insert(9, " ");
  }
  dir.write("stock.dbf", fixtureBytes(other));
  // The virtual table's columns were declared from the old header, so the next statement has to
  // notice the difference and not read the records with the wrong widths.
  EXPECT_EQ(db.error("SELECT * FROM t"),
            "dbf: " + path +
                ": its fields have changed since the virtual table was created: drop the table "
                "and create it again");
}

TEST(SqliteExtensionTest, ErrorsNameTheFileAndSayWhatIsWrong) {
  TempDir dir;
  std::string path = dir.write("stock.dbf", fixtureBytes(stockTable(3)));
  // Its first byte is 'n', 0x6E, which is the version byte named in the expected error.
  std::string text = dir.write("notes.txt", "no table at all, only some words of text\n");
  FixtureTable memoTable;
  memoTable.version = 0x83;
  memoTable.fields = {{"M", 'M', 10}};
  memoTable.records = {"          1"};
  std::string memoPath = dir.write("memo.dbf", fixtureBytes(memoTable));
  struct Case {
    std::string arguments;
    std::string error;
  };
  // Some cases fail in the arguments and name no file; others fail on opening the table or its
  // memo file and name its path. A message may go on beyond the text given here.
  const Case cases[] = {
      {"'" + dir.path() + "/missing.dbf'",
       "dbf: " + dir.path() + "/missing.dbf: No such file or directory"},
      {"'" + text + "'", "dbf: " + text + ": not a dBASE table: version byte 0x6E, "},
      {"'" + dir.path() + "'", "dbf: " + dir.path() + ": Is a directory"},
      {"'" + path + "', encoding=klingon", "dbf: " + path + ": unknown encoding 'klingon'"},
      {"'" + path + "', deleted=all", "dbf: deleted= takes include, only or skip, not 'all'"},
      {"'" + path + "', binary=hex", "dbf: binary= takes bytes or text, not 'hex'"},
      {"'" + path + "', colour=red",
       "dbf: unknown option colour: encoding=, memo=, deleted= and binary= are known"},
      {"'" + path + "', memo=a, memo=b", "dbf: the option memo is given twice"},
      {"'" + path + "', cp1252", "dbf: cp1252 is no option: the path comes first, then key=value"},
      {"'" + path + "', encoding='cp1252'1252",
       "dbf: the value 'cp1252'1252 has a quote that is not closed, or text after it"},
      {"''", "dbf: the path is empty"},
      {"",
       "dbf: no table: USING dbf(path [, encoding=NAME] [, memo=PATH] "
       "[, deleted=include|only|skip] [, binary=bytes|text])"},
      {"'" + memoPath + "', memo='" + dir.path() + "/none.dbt'",
       "dbf: " + memoPath + ": memo file " + dir.path() + "/none.dbt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Database db;
    std::string error = db.error("CREATE VIRTUAL TABLE temp.t USING dbf(" + c.arguments + ")");
    // Compares only the beginning, as long as the expected text. A success gives "" and so fails
    // the check.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
  // A table that goes missing after its creation.
  Database db;
  // The table is sound when created, so the missing file can only show at the query.
  ASSERT_EQ(db.create("t", path), "");
  std::remove(path.c_str());
  EXPECT_EQ(db.error("SELECT * FROM t"), "dbf: " + path + ": No such file or directory");
}

}  // namespace

namespace {

TEST(SqliteExtensionTest, MemosAreTextOrBlobWhole) {
  TempDir dir;
  FixtureTable table;
  table.version = 0x83;
  table.languageDriver = 0x57;  // cp1252
  table.fields = {{"ID", 'N', 2}, {"NOTES", 'M', 10}};
  // The memo field holds a block number: 1 and 2 exist, blanks mean no memo, and 999 lies beyond
  // the file.
  table.records = {"  1         1", "  2          ", "  3         2", "  4       999"};
  std::string path = dir.write("notes.dbf", fixtureBytes(table));
  std::string longText(70000, 'x');
  // Has the table's name with .dbt, so it is found without memo=. The byte 0xE9 is é in cp1252 and
  // takes two bytes in UTF-8.
  dir.write("notes.dbt", dBase3Memo({"line one\r\nline \xE9t\xE9", longText}));
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  // A blank memo is NULL without being a defect, unlike the reference to block 999 below.
  EXPECT_EQ(db.query("SELECT ID, NOTES, _defects FROM t WHERE ID < 3"),
            (Rows{{"int:1", "text:line one\r\nline \xC3\xA9t\xC3\xA9", "int:0"},
                  {"int:2", "null", "int:0"}}));
  EXPECT_EQ(db.query("SELECT length(NOTES), _defects FROM t WHERE ID >= 3"),
            (Rows{{"int:70000", "int:0"}, {"null", "int:1"}}));
  // Longer than SQLite's limit: an error, not a cut text.
  sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1000);
  EXPECT_EQ(db.error("SELECT NOTES FROM t WHERE ID = 3"), "string or blob too big");

  // A FoxPro memo file of text and a picture, named by memo=.
  FixtureTable fox;
  fox.version = 0xF5;
  fox.fields = {{"TEXT", 'M', 10}, {"PICTURE", 'P', 10}};
  // The references are 8 and 9, the blocks where foxProMemo's two memos are expected to start.
  fox.records = {"          8         9"};
  std::string foxPath = dir.write("fox.dbf", fixtureBytes(fox));
  // The length is given so that the NUL stays inside the text; it must come back as U+FFFD. The
  // picture's bytes must come back unchanged, as a BLOB.
  std::string memo = foxProMemo({std::string("a\0b", 3), "\x89PNG"});
  // Its name differs from the table's, so only memo= leads to it. Table g below relies on the same
  // fact to have no memo file.
  std::string named = dir.write("elsewhere.fpt", memo);
  ASSERT_EQ(db.create("f", foxPath, ", memo='" + named + "'"), "");
  EXPECT_EQ(db.query("SELECT * FROM f"), (Rows{{"text:a\xEF\xBF\xBD"
                                                "b",
                                                "blob:89504e47"}}));
  // Without its memo file the memos are NULL, the table's defect in the log.
  ASSERT_EQ(db.create("g", foxPath), "");
  takeLog();
  // The missing file counts as a defect of the table and not of a record, so _defects stays 0
  // while the log reports one.
  EXPECT_EQ(db.query("SELECT *, _defects FROM g"), (Rows{{"null", "null", "int:0"}}));
  EXPECT_EQ(takeLog(), std::vector<std::string>{
                           "dbf: " + foxPath +
                           ": 1 defect in 1 record read (defective values are NULL; the hidden "
                           "column _defects counts each record's)"});
}

TEST(SqliteExtensionTest, CodePageFromTheTableTheCpgFileOrTheArgument) {
  TempDir dir;
  FixtureTable table;
  table.fields = {{"NAME", 'C', 4}};
  // The same three bytes are valid in all four code pages but mean different letters, so the text
  // shows which page was used: 0xE9 is Θ in cp437, é in cp1252, й in cp1251 and Ú in cp850.
  table.records = {" \x80\xE9\xF1 "};
  std::string undeclared = dir.write("plain.dbf", fixtureBytes(table));
  table.languageDriver = 0x57;  // cp1252
  std::string declared = dir.write("declared.dbf", fixtureBytes(table));
  // Set back to none, so that the .cpg file is the only source of the page for this table.
  table.languageDriver = 0;
  std::string withCpg = dir.write("cpg.dbf", fixtureBytes(table));
  dir.write("cpg.cpg", "1251");
  Database db;
  ASSERT_EQ(db.create("u", undeclared), "");
  ASSERT_EQ(db.create("d", declared), "");
  ASSERT_EQ(db.create("c", withCpg), "");
  ASSERT_EQ(db.create("e", undeclared, ", encoding=cp850"), "");
  takeLog();
  // One statement reads all four tables. Only the one without any declared page may add a line to
  // the log; the argument encoding=cp850 spares the same file that line.
  EXPECT_EQ(db.query("SELECT (SELECT NAME FROM u), (SELECT NAME FROM d), (SELECT NAME FROM c), "
                     "(SELECT NAME FROM e)"),
            (Rows{{"text:\xC3\x87\xCE\x98\xC2\xB1", "text:\xE2\x82\xAC\xC3\xA9\xC3\xB1",
                   "text:\xD0\x82\xD0\xB9\xD1\x81", "text:\xC3\x87\xC3\x9A\xC2\xB1"}}));
  // The undeclared table's text fell back to cp437: the log says which
  // pages to name.
  EXPECT_EQ(takeLog(), std::vector<std::string>{
                           "dbf: " + undeclared +
                           ": 1 text value is not UTF-8 and read as cp437, since the table "
                           "declares no code page: name its page, such as encoding=cp1252 "
                           "(Windows) or encoding=cp850 (DOS)"});
}

TEST(SqliteExtensionTest, ColumnsAreNamedAsTheExportNamesThem) {
  TempDir dir;
  FixtureTable table;
  // SQLite compares column names without regard to case, so CODE collides with code and becomes
  // CODE_2. An empty name becomes FIELD_3 after its position. The last two take the names of the
  // hidden columns, which then have to give way.
  table.fields = {
      {"code", 'C', 2}, {"CODE", 'C', 2}, {"", 'C', 2}, {"_deleted", 'C', 2}, {"_DEFECTS", 'C', 2}};
  table.records = {" aabbccddee"};
  std::string path = dir.write("names.dbf", fixtureBytes(table));
  Database db;
  ASSERT_EQ(db.create("t", path), "");
  EXPECT_EQ(db.query("SELECT name, hidden FROM pragma_table_xinfo('t')"),
            (Rows{{"text:code", "int:0"},
                  {"text:CODE_2", "int:0"},
                  {"text:FIELD_3", "int:0"},
                  {"text:_deleted", "int:0"},
                  {"text:_DEFECTS", "int:0"},
                  {"text:_deleted_2", "int:1"},
                  {"text:_defects_2", "int:1"}}));
  // The table's own _deleted is an ordinary column with the text dd; the mark is reached as
  // _deleted_2.
  EXPECT_EQ(db.query("SELECT *, _deleted_2, _defects_2 FROM t"),
            (Rows{{"text:aa", "text:bb", "text:cc", "text:dd", "text:ee", "int:0", "int:0"}}));

  // A table of no fields has a column of a null, as the export's has.
  FixtureTable empty;
  // Each record is just its deletion mark.
  empty.records = {" ", " "};
  ASSERT_EQ(db.create("e", dir.write("empty.dbf", fixtureBytes(empty))), "");
  EXPECT_EQ(db.query("SELECT rowid, * FROM e"), (Rows{{"int:1", "null"}, {"int:2", "null"}}));

  // Beyond the 63 columns colUsed names one by one, and beyond SQLite's
  // column limit.
  FixtureTable wide;
  std::string record = " ";
  // Field n holds the number n, so a value read from the wrong column shows at once.
  for (int f = 1; f <= 80; ++f) {
    wide.fields.push_back({"F" + std::to_string(f), 'N', 3});
    record += padLeft(std::to_string(f), 3);
  }
  wide.records = {record};
  std::string widePath = dir.write("wide.dbf", fixtureBytes(wide));
  ASSERT_EQ(db.create("w", widePath), "");
  EXPECT_EQ(db.query("SELECT F2, F70, F80 FROM w"), (Rows{{"int:2", "int:70", "int:80"}}));
  // colUsed has 64 bits, and the last stands for column 63 and all after it. Counting from 0, F63
  // is column 62, the last with a bit of its own, and F64 is the first to share one.
  EXPECT_EQ(db.query("SELECT F62, F63, F64 FROM w"), (Rows{{"int:62", "int:63", "int:64"}}));
  // Lowered only after w exists. The 80 fields and 2 hidden columns make 82, over the limit of 50.
  sqlite3_limit(db.handle(), SQLITE_LIMIT_COLUMN, 50);
  EXPECT_EQ(
      db.create("x", widePath),
      "dbf: " + widePath + ": 80 fields and 2 hidden columns, more than the 50 of an SQLite table");
}

// Whatever the bytes, a query ends with rows or an error: tables cut short
// anywhere and tables with bytes changed at random, every column, the
// hidden ones and lookups, under the sanitizers when the build has them.
TEST(SqliteExtensionTest, HostileBytesGiveRowsOrAnErrorNeverACrash) {
  TempDir dir;
  FixtureTable table;
  table.version = 0x30;
  table.fields = {{"C", 'C', 5}, {"N", 'N', 6, 2}, {"D", 'D', 8}, {"M", 'M', 4},
                  {"I", 'I', 4}, {"T", 'T', 8},    {"Y", 'Y', 8}, {"V", 'V', 6}};
  // M holds block 8, where the first memo starts, so the undamaged record leads into the memo file
  // as well.
  std::string record = std::string(" abcde 12.50") + "20240102" + bytesLe(8, 4) + bytesLe(9, 4) +
                       bytesLe(2460000, 4) + bytesLe(0, 4) + bytesLe(12345, 8) + "xyz   ";
  table.records = {record, record, record};
  std::string good = fixtureBytes(table);
  std::string memo = foxProMemo({"hello", "world"});
  // The fixed seed makes each run try the same variants, so a failure can be repeated by its
  // number.
  std::mt19937 random(33);
  Database db;
  for (int variant = 0; variant < 400; ++variant) {
    std::string bytes = good;
    std::string memoBytes = memo;
    // The first variants cut the table to 0, 4, 8 and so on bytes, up to nearly its full size. The
    // others keep the length and overwrite one to five places, in the memo file for every third
    // variant and in the table otherwise.
    if (variant < static_cast<int>(good.size()) / 4) {
      bytes.resize(static_cast<std::size_t>(variant) * 4);
    } else {
      std::string& target = variant % 3 == 0 ? memoBytes : bytes;
      for (int change = 0; change < 1 + variant % 5; ++change) {
        target[random() % target.size()] = static_cast<char>(random());
      }
    }
    // A name of its own for each variant keeps its table and memo file together and apart from
    // those of the others.
    std::string name = "h" + std::to_string(variant);
    std::string path = dir.write(name + ".dbf", bytes);
    dir.write(name + ".fpt", memoBytes);
    // Refusing the table is a valid outcome, so there is nothing further to query.
    if (db.create(name, path) != "") {
      continue;
    }
    // The results are not checked; what counts is that each query returns. Between them they read
    // all columns, the hidden ones, and the memo alone.
    for (const char* query : {"SELECT *, _deleted, _defects FROM ", "SELECT count(*), sum(N) FROM ",
                              "SELECT M, length(M) FROM ", "SELECT * FROM "}) {
      db.query(query + name);
    }
    // 4000000000 does not fit in a signed 32-bit number and tests a lookup far beyond the records.
    db.query("SELECT * FROM " + name + " WHERE rowid IN (2, 3, 4000000000)");
    // Keeps the single connection from gathering hundreds of tables.
    db.error("DROP TABLE " + name);
  }
}

}  // namespace

namespace {

// A compressed table reads as its plain one: a lookup before the last
// record read, and a second scan in the same statement, read it again from
// its start.
TEST(SqliteExtensionTest, CompressedTableReadsAsItsPlainOne) {
  TempDir dir;
  std::string plain = fixtureBytes(stockTable(9));
  std::string plainPath = dir.write("stock.dbf", plain);
  std::string packedPath = dir.write("stock.dbc", compressedTable(plain));
  FixtureTable orders;
  orders.fields = {{"STOCKNO", 'N', 3}};
  // The order goes back twice, from 7 to 3 and from 8 to 1, which compressed data cannot do
  // without starting over.
  orders.records = {"   7", "   3", "   8", "   1"};
  std::string ordersPath = dir.write("orders.dbf", fixtureBytes(orders));
  Database db;
  ASSERT_EQ(db.create("p", plainPath), "");
  ASSERT_EQ(db.create("c", packedPath), "");
  ASSERT_EQ(db.create("o", ordersPath), "");
  EXPECT_EQ(db.query("SELECT * FROM c"), db.query("SELECT * FROM p"));
  EXPECT_EQ(db.query("SELECT c.NAME FROM o JOIN c ON c.rowid = o.STOCKNO"),
            (Rows{{"text:ITEM7"}, {"text:ITEM3"}, {"text:ITEM8"}, {"text:ITEM1"}}));
  // The table is joined with itself on QTY, which differs in every record. Each of the eight live
  // records therefore meets only itself, and record 5, deleted, is absent from both sides.
  EXPECT_EQ(db.query("SELECT count(*) FROM c AS a JOIN c AS b ON a.QTY = b.QTY"),
            (Rows{{"int:8"}}));
}

}  // namespace
