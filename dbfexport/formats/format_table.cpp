// The table of output formats.
#include "dbfexport/formats/format_table.h"

#include <cstdio>
#include <cstring>

namespace dbfread::exporter {

// clang-format off
const OutputFormat kOutputFormats[] = {
    // name   extension writer             --info, --check   sequential JSON keys --crlf most columns
    {"csv",   "csv",    &kCsvFormat,       ReportForm::None, false,     false,    true,  nullptr},
    {"jsonl", "jsonl",  &kJsonLinesFormat, ReportForm::Json, false,     true,     false, nullptr},
    {"sql",   "sql",    &kSqlFormat,       ReportForm::None, false,     false,    false, sqlColumnLimit},
    {"text",  "txt",    &kTextFormat,      ReportForm::Text, true,      false,    false, nullptr},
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

// With `reportsOnly` the default is put in front and the loop passes over it by address, giving
// "text or jsonl"; otherwise table order gives "csv, jsonl, sql or text".
void listFormatNames(bool reportsOnly, char* text, std::size_t size) {
  const OutputFormat* listed[kOutputFormatCount];
  std::size_t count = 0;
  if (reportsOnly) {
    listed[count++] = &defaultReportFormat();
  }
  for (const OutputFormat& format : kOutputFormats) {
    // `listed[0]` is read only when `reportsOnly` is true, and by then it has been filled above.
    if (!reportsOnly || (format.Reports != ReportForm::None && &format != listed[0])) {
      listed[count++] = &format;
    }
  }
  std::size_t used = 0;
  // Needs a `size` of at least 1.
  text[0] = '\0';
  for (std::size_t i = 0; i < count && used < size; ++i) {
    const char* joint = i == 0 ? "" : i + 1 == count ? " or " : ", ";
    int written = std::snprintf(text + used, size - used, "%s%s", joint, listed[i]->Name);
    // snprintf returns the length the whole text would have had, so a cut name takes `used` to
    // `size` or beyond; the loop condition then stops before `size - used` can wrap.
    used += written > 0 ? static_cast<std::size_t>(written) : 0;
  }
}

}  // namespace dbfread::exporter
