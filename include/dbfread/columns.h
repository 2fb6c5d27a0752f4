// The columns of a table, for the faces that show its values under names: a
// unique name for each field, cut to a limit at a character boundary, and
// its kind and SQL type. A small part of its own beside the library
// (dbfread::columns), since it allocates the names: a failed allocation is a
// false return, never an end of the process.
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

// True when a text value of `column` is bytes rather than text.
inline bool holdsBytes(const Column& column, const Value& value) {
  return value.Type == ValueType::Bytes ||
         (value.Type == ValueType::Text && (value.Binary || column.Kind == ColumnKind::Bytes));
}

// U+FFFD, written for the NUL character, which PostgreSQL cannot hold in a
// text; every face writes it so, for the same values everywhere.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The name of the table in a file: the file name of `path` without its
// folders ('/' or '\\' before it) and its last extension, as bytes of `path`;
// a leading dot belongs to the name ("archive/PEOPLE.DBF" is "PEOPLE").
std::string_view tableStem(std::string_view path);

}  // namespace dbfread

#endif
