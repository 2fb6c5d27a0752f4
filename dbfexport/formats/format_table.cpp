// The table of output formats.
#include "dbfexport/formats/format_table.h"

#include <cstdio>
#include <cstring>

namespace dbfread::exporter {

// The loaders' limits: PostgreSQL refuses a CREATE TABLE of more than 1600
// columns (MaxHeapAttributeNumber) and cuts a name to 63 bytes
// (NAMEDATALEN - 1); SQLite, as built by default, refuses more than 2000
// (SQLITE_MAX_COLUMN) and takes names of any length.
// clang-format off
const OutputFormat kOutputFormats[] = {
    // name    title          extension writer          --info, --check   sequential JSON keys --crlf
    //   its loader's limits by --dialect (PostgreSQL's, SQLite's): loader, columns, name bytes
    {"csv",   "CSV",         "csv",   &kCsvFormat,       ReportForm::None, false,     false,    true,
        {}},
    {"jsonl", "JSON Lines",  "jsonl", &kJsonLinesFormat, ReportForm::Json, false,     true,     false,
        {}},
    {"sql",   "SQL",         "sql",   &kSqlFormat,       ReportForm::None, false,     false,    false,
        {{"PostgreSQL", 1600, kPostgreSqlNameBytes}, {"SQLite", 2000, 0}}},
    {"text",  "a text grid", "txt",   &kTextFormat,      ReportForm::Text, true,      false,    false,
        {}},
};
// clang-format on
const std::size_t kOutputFormatCount = sizeof kOutputFormats / sizeof kOutputFormats[0];

const OutputFormat* findFormat(const char* name) {
  for (const OutputFormat& format : kOutputFormats) {
    // The match is exact and case-sensitive, so "csv" finds a format and "CSV" gives nullptr;
    // `name` must point to a string, since strcmp reads it unchecked.
    if (std::strcmp(format.Name, name) == 0) {
      return &format;
    }
  }
  return nullptr;
}

const OutputFormat& defaultFormat() { return kOutputFormats[0]; }

const OutputFormat& defaultReportFormat() {
  for (const OutputFormat& format : kOutputFormats) {
    if (format.Reports == ReportForm::Text) {
      return format;
    }
  }
  // Reached only if no entry reports as text; the first entry then keeps the returned reference
  // valid.
  return kOutputFormats[0];
}

const OutputFormat& crlfFormat() {
  for (const OutputFormat& format : kOutputFormats) {
    if (format.TakesCrlf) {
      return format;
    }
  }
  return kOutputFormats[0];
}

const LoaderLimits& loaderLimits(const OutputFormat& format, SqlDialect dialect) {
  return format.Limits[static_cast<int>(dialect)];
}

void listFormats(FormatList list, char* text, std::size_t size) {
  const OutputFormat* listed[kOutputFormatCount];
  std::size_t count = 0;
  bool reportsOnly = list == FormatList::ReportNames;
  if (reportsOnly) {
    listed[count++] = &defaultReportFormat();
  }
  for (const OutputFormat& format : kOutputFormats) {
    if (!reportsOnly || (format.Reports != ReportForm::None && &format != listed[0])) {
      listed[count++] = &format;
    }
  }
  std::size_t used = 0;
  text[0] = '\0';
  for (std::size_t i = 0; i < count && used < size; ++i) {
    const OutputFormat& format = *listed[i];
    const char* joint = i == 0                           ? ""
                        : list == FormatList::Extensions ? "|"
                        : i + 1 == count                 ? " or "
                                                         : ", ";
    const char* word = list == FormatList::Titles       ? format.Title
                       : list == FormatList::Extensions ? format.Extension
                                                        : format.Name;
    const char* mark =
        list == FormatList::NamesAndDefault && &format == &defaultFormat() ? " (the default)" : "";
    int written = std::snprintf(text + used, size - used, "%s%s%s", joint, word, mark);
    used += written > 0 ? static_cast<std::size_t>(written) : 0;
  }
}

}  // namespace dbfread::exporter
