// What every format needs to know of a table: its columns, their names and
// kinds, the table's name and the options that shape the output.
#ifndef DBFEXPORT_EXPORT_SHAPE_H
#define DBFEXPORT_EXPORT_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbfread/values.h"

namespace dbfread::exporter {

// What a column holds, for the SQL type and the grid's alignment.
enum class ColumnKind : std::uint8_t {
  Deleted,   // the `_deleted` column
  Text,      // C, V, text memos
  LongText,  // text memos and unknown types: no width
  Number,    // N, F, Y
  Integer,   // I, +
  Real,      // B (Visual FoxPro), O
  Logical,
  Date,
  Timestamp,  // T, @
  Bytes,      // binary memos, Q, binary C and V
};

struct Column {
  std::string_view Name;  // UTF-8, unique among the columns without regard to ASCII case
  ColumnKind Kind;
  char Type;  // the field's type byte; 0 for `_deleted`
  std::uint16_t Width;
  std::uint8_t Decimals;
};

enum class SqlDialect : std::uint8_t { PostgreSql, Sqlite };

class TextGrid;

struct ExportShape {
  const Column* Columns = nullptr;
  int ColumnCount = 0;         // `_deleted` included
  int FirstField = 0;          // the column of field 0: 1 with `_deleted`
  std::string_view TableName;  // UTF-8
  SqlDialect Dialect = SqlDialect::PostgreSql;
  bool Crlf = false;
  TextGrid* Grid = nullptr;  // the text format's rows held for measuring
  // JSON Lines: each column's key as written, `"NAME":` (`,"NAME":` after
  // the first), escaped once rather than in every record; nullptr to escape
  // as they come.
  const std::string_view* JsonKeys = nullptr;
};

}  // namespace dbfread::exporter

#endif
