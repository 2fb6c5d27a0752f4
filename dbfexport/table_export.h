// One table exported in the chosen format, to standard output or to a file
// that appears only when complete.
#ifndef DBFEXPORT_TABLE_EXPORT_H
#define DBFEXPORT_TABLE_EXPORT_H

#include "dbfexport/options.h"

namespace dbfread::exporter {

struct ExportRequest {
  const char* Table;        // as given
  const char* Destination;  // nullptr: standard output
  const Options* Settings;
  int Threads;              // formatting threads for this table
  bool ShowProgress;
};

// Returns the exit status of this table alone; every failure is reported.
int exportTable(const ExportRequest& request);

// The file extension of a format: csv, jsonl, sql, txt.
const char* formatExtension(OutputFormat format);

}  // namespace dbfread::exporter

#endif
