// The columns of a table, for the faces that show its values under names: a
// unique name for each field, cut to a limit at a character boundary, its
// kind and SQL type, and the rules by which a value becomes a database's
// value. A small part of its own beside the library (dbfread::columns), since
// it allocates the names: a failed allocation is a false return, never an
// end of the process.
#ifndef DBFREAD_COLUMNS_H
#define DBFREAD_COLUMNS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbfread/values.h"

namespace dbfread {

struct Column {
  std::string_view Name;  // UTF-8, unique among the columns without regard to ASCII case
  ColumnKind Kind;
  char Type;  // the field's type byte; 0 for `_deleted`
  std::uint16_t Width;
  std::uint8_t Decimals;
};

// Whether two column names are the same, ASCII case ignored: the sense in
// which the names of a set are unique.
bool sameColumnName(std::string_view a, std::string_view b);

// The columns of `fieldCount` fields, `_deleted` first when asked for: each
// field's NameUtf8 without trailing blanks. A later duplicate name (ASCII
// case ignored, as SQLite and most file systems compare them) becomes
// NAME_2, NAME_3, ..., the first one unused; an empty name FIELD_n, n its
// 1-based position. The set owns its memory: freeColumns frees it. Returns
// false, with an empty set, when an allocation fails.
inline constexpr std::size_t kMaxColumnNameBytes = kMaxFieldNameUtf8 + 16;  // a name, a suffix
struct ColumnSet {
  Column* Columns = nullptr;
  char* Names = nullptr;
  int Count = 0;
};
[[nodiscard]] bool buildColumns(const FieldDescription* fields, int fieldCount, bool withDeleted,
                                ColumnSet& columns);
// The same of an open table's fields.
[[nodiscard]] bool buildTableColumns(const Table& table, bool withDeleted, ColumnSet& columns);
void freeColumns(ColumnSet& columns);

// The bytes PostgreSQL keeps of a name; it cuts longer ones silently.
inline constexpr std::size_t kPostgreSqlNameBytes = 63;

// The bytes of `name` (UTF-8) up to `limit`, cut where a character begins.
std::size_t cutAtCharacter(std::string_view name, std::size_t limit);

// Cuts each column's name to `limit` bytes at a character boundary; a name
// that then equals an earlier one (ASCII case ignored) becomes NAME_2,
// NAME_3, ..., cut further to keep the suffix within the limit. False, the
// set as it was, when an allocation fails.
[[nodiscard]] bool limitColumnNames(ColumnSet& columns, std::size_t limit);

// The SQL type of a column: exact NUMERIC for N and F, NUMERIC(19,4) for Y,
// VARCHAR(width) for text of a width in PostgreSQL, BYTEA or BLOB, ...
enum class SqlDialect : std::uint8_t { PostgreSql, Sqlite };
inline constexpr std::size_t kSqlTypeSize = 40;  // bytes of the longest, "VARCHAR(65535)"
std::string_view sqlTypeOf(const Column& column, SqlDialect dialect, char* text);

// True when a text value of `column` is bytes rather than text: a Bytes
// value, a memo or varchar that holds bytes, or any text of a Bytes column.
inline bool holdsBytes(const Column& column, const Value& value) {
  return value.Type == ValueType::Bytes ||
         (value.Type == ValueType::Text && (value.Binary || column.Kind == ColumnKind::Bytes));
}

// U+FFFD, which every face gives for a NUL in a text: PostgreSQL cannot hold
// the NUL character in a text, and so the same values come everywhere.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The ISO 8601 text of a date, YYYY-MM-DD, and of a timestamp,
// YYYY-MM-DDTHH:MM:SS then .mmm when the milliseconds are not 0. Each writes
// at most kDateTextSize bytes at `out` and returns the end of what it wrote.
inline constexpr std::size_t kDateTextSize = 23;
char* writeDate(char* out, const Date& date);
char* writeTimestamp(char* out, const Date& date, std::uint32_t millisecond);

// The double nearest to a number's exact decimal text (a Number value's, or
// any [-+]?digits[.digits][e[+-]digits]), correctly rounded whatever the
// locale and the machine. False for other text, and for a number no double
// holds: from 2^1024 up, or so small that it rounds to 0 while its digits
// are not all 0.
bool realOfNumber(std::string_view text, double& real);

// A Number value as SQLite holds the SQL literal of its text in a NUMERIC
// column: an INTEGER when the text is an integer that 64 bits hold, or when
// its nearest double is an integer strictly inside them (NUMERIC affinity
// makes one of such a REAL); else that double as a REAL; None when no double
// holds the number (realOfNumber is false) and SQLite would read it as an
// infinity or 0.
enum class SqliteNumberType : std::uint8_t { Integer, Real, None };
struct SqliteNumber {
  SqliteNumberType Type;
  std::int64_t Integer;
  double Real;
};
SqliteNumber sqliteNumberOf(std::string_view text);

// The name of the table in a file: the file name of `path` without its
// folders ('/' or '\\' before it) and its last extension, as bytes of `path`;
// a leading dot belongs to the name ("archive/PEOPLE.DBF" is "PEOPLE").
std::string_view tableStem(std::string_view path);

}  // namespace dbfread

#endif
