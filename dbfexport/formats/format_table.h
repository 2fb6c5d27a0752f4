// The output formats in one table: each one's name, the extension of its
// files and its writer, so that a format is added in one place.
#ifndef DBFEXPORT_FORMATS_FORMAT_TABLE_H
#define DBFEXPORT_FORMATS_FORMAT_TABLE_H

#include <cstddef>
#include <cstdint>

#include "dbfexport/formats/record_format.h"

namespace dbfread::exporter {

// What --info and --check write when a format is chosen.
enum class ReportForm : std::uint8_t { None, Text, Json };

// The most columns the output's loader takes, and its name; nullptr in the
// table for any number.
using ColumnLimit = int (*)(SqlDialect dialect, const char*& loader);

struct OutputFormat {
  const char* Name;       // as --format takes it
  const char* Extension;  // of the files --output-dir writes
  const RecordFormat* Writer;
  ReportForm Reports;       // None: --info and --check refuse the format
  bool Sequential;          // the rows are measured together: formatted on one thread
  bool EscapesKeysOnce;     // the JSON keys are escaped once for every record (shape.JsonKeys)
  bool TakesCrlf;           // --crlf ends its lines in CR LF; other formats refuse it
  ColumnLimit MostColumns;  // a table of more is refused before anything is written
};

extern const OutputFormat kOutputFormats[];
extern const std::size_t kOutputFormatCount;

// The format of that name; nullptr for none.
const OutputFormat* findFormat(const char* name);

// The format an export writes when none is chosen: the table's first.
const OutputFormat& defaultFormat();

// The format --info and --check write when none is chosen: the first that
// reports as text.
const OutputFormat& defaultReportFormat();

// The format --crlf is for.
const OutputFormat& crlfFormat();

// The names of the formats, or of those --info and --check write (their
// default first), as "a, b or c" into `text` of `size` bytes.
void listFormatNames(bool reportsOnly, char* text, std::size_t size);

}  // namespace dbfread::exporter

#endif
