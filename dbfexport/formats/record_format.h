// The formats as one interface: each writes a table's head, its records value
// by value and its tail into an output buffer, from the values alone.
#ifndef DBFEXPORT_FORMATS_RECORD_FORMAT_H
#define DBFEXPORT_FORMATS_RECORD_FORMAT_H

#include "dbfexport/output/buffer.h"
#include "dbfexport/table/export_shape.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

// A value's column is `column` of shape.Columns. Memo values come resolved:
// Text for a text memo, Bytes for a binary one; in pieces when large. A record's cells come in
// column order, `_deleted` (by beginRecord) first.
struct RecordFormat {
  void (*Begin)(const ExportShape& shape, OutputBuffer& out);
  void (*BeginRecord)(const ExportShape& shape, OutputBuffer& out, bool deleted);
  void (*Cell)(const ExportShape& shape, OutputBuffer& out, int column, const Value& value);
  void (*EndRecord)(const ExportShape& shape, OutputBuffer& out);
  void (*End)(const ExportShape& shape, OutputBuffer& out);
  // A memo too large to hold whole, written in place of Cell: opened, its
  // contents in pieces (text in whole UTF-8 characters; bytes in whole
  // groups of three but for the last piece), closed.
  void (*BeginPieces)(const ExportShape& shape, OutputBuffer& out, int column, bool bytes);
  void (*Piece)(const ExportShape& shape, OutputBuffer& out, std::string_view piece, bool bytes);
  void (*EndPieces)(const ExportShape& shape, OutputBuffer& out, bool bytes);
  // A whole record of a table without memos, as BeginRecord, Cell for each
  // of the `count` values and EndRecord write it, in one call; nullptr
  // where the format has none.
  void (*Row)(const ExportShape& shape, OutputBuffer& out, bool deleted, const Value* values,
              int count);
};

extern const RecordFormat kCsvFormat;
extern const RecordFormat kJsonLinesFormat;
extern const RecordFormat kSqlFormat;   // the dialect is the shape's
extern const RecordFormat kTextFormat;  // needs shape.Grid

// The most columns a table of `dialect` may have, `database` set to the
// dialect's name: PostgreSQL refuses a CREATE TABLE of more than 1600,
// SQLite (as built by default) of more than 2000.
int sqlColumnLimit(SqlDialect dialect, const char*& database);

}  // namespace dbfread::exporter

#endif
