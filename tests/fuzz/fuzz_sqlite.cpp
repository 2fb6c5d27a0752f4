// Fuzz target: the SQLite module on fuzzed arguments, table and memo bytes.
// The input is a byte N, N bytes of module arguments after the path, a
// 2-byte little-endian length, that many table bytes, and the memo file's
// bytes after them. The arguments are also parsed on their own, split at
// commas; the table and memo are written beside each other in a scratch
// folder and read through SQLite: every column and hidden column, counts and
// sums, rowid lookups and ranges, a self-join.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sqlite/arguments.h"
#include "sqlite/virtual_table.h"

namespace {

std::string scratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz-sqlite-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  return pattern;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
    std::abort();
  }
  std::fclose(file);
}

// Parses the arguments split at commas, as SQLite would hand them over.
void parseAlone(const std::string& path, const std::string& text) {
  std::vector<std::string> pieces{"'" + path + "'"};
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    pieces.push_back(text.substr(start, comma - start));
  }
  pieces.push_back(text.substr(start));
  std::vector<const char*> arguments;
  for (const std::string& piece : pieces) {
    arguments.push_back(piece.c_str());
  }
  int count = static_cast<int>(arguments.size());
  std::vector<char> storage(dbfread::sqlite::argumentStorageSize(count, arguments.data()) + 1);
  dbfread::sqlite::ModuleArguments parsed;
  char message[dbfread::sqlite::kArgumentMessageSize];
  if (!dbfread::sqlite::parseArguments(count, arguments.data(), storage.data(), parsed, message) &&
      std::strlen(message) == 0) {
    std::abort();  // a refusal always says why
  }
}

void run(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return;
  }
  int rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW && ++rows < 100000) {
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      sqlite3_column_blob(statement, c);
      sqlite3_column_bytes(statement, c);
    }
  }
  sqlite3_finalize(statement);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  std::size_t argumentBytes = data[0];
  if (1 + argumentBytes + 2 > size) {
    return 0;
  }
  std::string arguments(reinterpret_cast<const char*>(data + 1), argumentBytes);
  const std::uint8_t* rest = data + 1 + argumentBytes;
  std::size_t restSize = size - 1 - argumentBytes;
  std::size_t tableSize = rest[0] | static_cast<std::size_t>(rest[1]) << 8;
  if (tableSize > restSize - 2) {
    tableSize = restSize - 2;
  }
  static const std::string folder = scratchFolder();
  std::string table = folder + "/t.dbf";
  writeFile(table, rest + 2, tableSize);
  writeFile(folder + "/t.fpt", rest + 2 + tableSize, restSize - 2 - tableSize);
  std::remove((folder + "/t.dbt").c_str());
  parseAlone(table, arguments);

  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      dbfread::sqlite::registerModule(db) != SQLITE_OK) {
    std::abort();
  }
  // Arguments that are not one SQL expression list make the statement
  // fail to parse, which is SQLite's own affair.
  for (char& c : arguments) {
    c = c == ';' || c == ')' || c == '\0' ? ' ' : c;
  }
  std::string create = "CREATE VIRTUAL TABLE temp.t USING dbf('" + table + "'" +
                       (arguments.empty() ? "" : ", " + arguments) + ")";
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    create = "CREATE VIRTUAL TABLE temp.t USING dbf('" + table + "', deleted=include)";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  }
  unsigned pick = argumentBytes > 0 ? data[1] : 0;
  run(db, "SELECT *, _deleted, _defects FROM t");
  run(db, "SELECT count(*), sum(_defects) FROM t");
  run(db, "SELECT * FROM t WHERE rowid IN (" + std::to_string(pick % 7) + ", 1, " +
              std::to_string(pick) + ", 2, 4294967297)");
  run(db, "SELECT rowid FROM t WHERE rowid > " + std::to_string(pick % 5) +
              " AND rowid <= " + std::to_string(pick));
  run(db, "SELECT count(*) FROM t AS a JOIN t AS b ON b.rowid = a.rowid + 1");
  sqlite3_close(db);
  return 0;
}
