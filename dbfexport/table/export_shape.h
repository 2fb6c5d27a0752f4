// What every format needs to know of a table: its columns, their names and
// kinds, the table's name and the options that shape the output.
#ifndef DBFEXPORT_TABLE_EXPORT_SHAPE_H
#define DBFEXPORT_TABLE_EXPORT_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbfread/columns.h"

namespace dbfread::exporter {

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
