// The tables of a run, one after another on standard output or in parallel
// into a folder, and the run's exit status.
#ifndef DBFEXPORT_RUNS_TABLE_RUNS_H
#define DBFEXPORT_RUNS_TABLE_RUNS_H

#include "dbfexport/options.h"

namespace dbfread::exporter {

// Exports every table; the highest status of any table.
int exportTables(const Options& options);

// --info or --check of every table, to standard output or --output.
int reportTables(const Options& options);

}  // namespace dbfread::exporter

#endif
