// One table exported in the chosen format, to standard output or to a file
// that appears only when complete.
#ifndef DBFEXPORT_RUNS_TABLE_EXPORT_H
#define DBFEXPORT_RUNS_TABLE_EXPORT_H

#include <cstdint>

#include "dbfexport/options.h"
#include "dbfexport/output/buffer.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

struct ExportRequest {
  const char* Table;        // as given
  const char* Destination;  // nullptr: standard output
  const Options* Settings;
  int Threads;  // formatting threads for this table
  bool ShowProgress;
};

// Returns the exit status of this table alone; every failure is reported.
int exportTable(const ExportRequest& request);

// An open table in the options' format into `out`: the head, every record
// up to the limit, the tail.
struct FormattedTable {
  Status Read = Status::Ok;  // Ok, or why the records stopped
  Error Failure{};
  std::uint64_t ValueDefects = 0;
  std::uint64_t Exported = 0;  // records written
  DecoderCounts Texts{};       // how the text values decoded
};
FormattedTable formatTable(Table& table, const char* path, const Options& options, int threads,
                           bool showProgress, OutputBuffer& out);

}  // namespace dbfread::exporter

#endif
