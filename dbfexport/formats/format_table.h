// The output formats in one table: each one's name, title and extension,
// its writer, what it takes and what its loader takes, so that a format is
// added in one place; --help lists them from here.
#ifndef DBFEXPORT_FORMATS_FORMAT_TABLE_H
#define DBFEXPORT_FORMATS_FORMAT_TABLE_H

#include <cstddef>
#include <cstdint>

#include "dbfexport/formats/record_format.h"

namespace dbfread::exporter {

// What --info and --check write when a format is chosen.
enum class ReportForm : std::uint8_t { None, Text, Json };

// What the loader of a format's output takes (the database that reads an SQL
// export): a table of more columns is refused before anything is written,
// and longer names (the table's and the columns') are cut at a character
// boundary, the columns' kept unique. 0: any.
struct LoaderLimits {
  const char* Loader;  // named when a table is refused
  int MostColumns;
  std::size_t NameBytes;
};

inline constexpr int kSqlDialectCount = 2;  // the values of SqlDialect

struct OutputFormat {
  const char* Name;       // as --format takes it
  const char* Title;      // as --help's description names it
  const char* Extension;  // of the files --output-dir writes
  const RecordFormat* Writer;
  ReportForm Reports;    // None: --info and --check refuse the format
  bool Sequential;       // the rows are measured together: formatted on one thread
  bool EscapesKeysOnce;  // the JSON keys are escaped once for every record (shape.JsonKeys)
  bool TakesCrlf;        // --crlf ends its lines in CR LF; other formats refuse it
  LoaderLimits Limits[kSqlDialectCount];  // by --dialect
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

// The limits of the output of `format` in `dialect`.
const LoaderLimits& loaderLimits(const OutputFormat& format, SqlDialect dialect);

// The formats' names, titles or extensions, joined into `text` of `size`
// bytes: "a, b or c" ("|" between extensions).
enum class FormatList : std::uint8_t {
  Names,            // every format's
  NamesAndDefault,  // every format's, "(the default)" after the default's
  ReportNames,      // of those --info and --check write, their default first
  Titles,           // every format's
  Extensions,       // every format's, "a|b|c"
};
void listFormats(FormatList list, char* text, std::size_t size);

}  // namespace dbfread::exporter

#endif
