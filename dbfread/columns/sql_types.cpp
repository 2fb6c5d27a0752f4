// The SQL type of each column kind, in PostgreSQL and in SQLite.
#include <cstdio>

#include "dbfread/columns.h"

namespace dbfread {

std::string_view sqlTypeOf(const Column& column, SqlDialect dialect, char* text) {
  bool postgres = dialect == SqlDialect::PostgreSql;
  switch (column.Kind) {
    case ColumnKind::Deleted:
    case ColumnKind::Logical:
      return "BOOLEAN";
    case ColumnKind::Text: {
      if (!postgres) {
        return "TEXT";
      }
      int length =
          std::snprintf(text, kSqlTypeSize, "VARCHAR(%d)", column.Width > 0 ? column.Width : 1);
      return std::string_view(text, static_cast<std::size_t>(length));
    }
    case ColumnKind::LongText:
      return "TEXT";
    case ColumnKind::Number:
      if (column.Type == 'Y') {
        return "NUMERIC(19,4)";
      }
      // A number is what its digits say, whatever the field's width and
      // decimals: a NUMERIC without a precision holds each one exactly.
      return "NUMERIC";
    case ColumnKind::Integer:
      return "INTEGER";
    case ColumnKind::Real:
      return postgres ? "DOUBLE PRECISION" : "REAL";
    case ColumnKind::Date:
      return "DATE";
    case ColumnKind::Timestamp:
      return "TIMESTAMP";
    case ColumnKind::Bytes:
      return postgres ? "BYTEA" : "BLOB";
  }
  return "TEXT";
}

}  // namespace dbfread
