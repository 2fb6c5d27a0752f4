// The columns of a table: unique names from the field names, and each
// field's kind.
#ifndef DBFEXPORT_COLUMN_NAMES_H
#define DBFEXPORT_COLUMN_NAMES_H

#include <cstddef>
#include <string_view>

#include "dbfexport/export_shape.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

// The columns of `fieldCount` fields, `_deleted` first when asked for. A
// later duplicate name (ASCII case ignored, as SQLite compares them) becomes
// NAME_2, NAME_3, ..., the first one unused; an empty name FIELD_n, n its
// 1-based position. The names live in `names`, which the caller frees with
// freeColumns. Returns the column count.
struct ColumnSet {
  Column* Columns = nullptr;
  char* Names = nullptr;
  int Count = 0;
};
void buildColumns(const FieldDescription* fields, int fieldCount, bool withDeleted,
                  ColumnSet& columns);
void freeColumns(ColumnSet& columns);
// The same of an open table's fields.
void buildTableColumns(const Table& table, bool withDeleted, ColumnSet& columns);

// The bytes PostgreSQL keeps of a name; it cuts longer ones silently.
inline constexpr std::size_t kPostgreSqlNameBytes = 63;

// The bytes of `name` (UTF-8) up to `limit`, cut where a character begins.
std::size_t cutAtCharacter(std::string_view name, std::size_t limit);

// Cuts each column's name to `limit` bytes at a character boundary; a name
// that then equals an earlier one (ASCII case ignored) becomes NAME_2,
// NAME_3, ..., cut further to keep the suffix within the limit.
void limitColumnNames(ColumnSet& columns, std::size_t limit);

// The kind of values a field holds.
ColumnKind kindOfField(const FieldDescription& field);

// Appends `bytes` to `out` as UTF-8: kept when they are UTF-8 already, each
// byte read as code page 437 otherwise (names and file names in old tables
// are ASCII nearly always). Returns the bytes written; `out` holds 3 per
// input byte.
std::size_t namesAsUtf8(std::string_view bytes, char* out);

// A name (a field's NameUtf8, a column's name) or a type byte as a person
// sees them in the reports and the grid's header: UTF-8, its control
// characters escaped (Escape::Name). `out` holds kShownNameSize bytes; a name
// longer than any column's is cut.
inline constexpr std::size_t kShownNameSize = (kMaxFieldNameUtf8 + 16) * 4 + 1;
std::string_view shownName(std::string_view utf8, char* out);
std::string_view shownType(char type, char* out);

}  // namespace dbfread::exporter

#endif
