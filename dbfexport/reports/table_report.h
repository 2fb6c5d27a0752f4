// --info and --check: a table's structure, or the list of its defects,
// written to an output buffer as text or JSON.
#ifndef DBFEXPORT_REPORTS_TABLE_REPORT_H
#define DBFEXPORT_REPORTS_TABLE_REPORT_H

#include "dbfexport/options.h"
#include "dbfexport/output/buffer.h"

namespace dbfread::exporter {

// Each returns the table's exit status and reports its failures.
int describeStructure(const char* path, const Options& options, OutputBuffer& out);
int listDefects(const char* path, const Options& options, OutputBuffer& out);

}  // namespace dbfread::exporter

#endif
