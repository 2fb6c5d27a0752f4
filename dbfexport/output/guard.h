// The outputs a run refuses before it writes anything: one that is a table
// being read or its memo file, by any of their names.
#ifndef DBFEXPORT_OUTPUT_GUARD_H
#define DBFEXPORT_OUTPUT_GUARD_H

#include "dbfexport/options.h"

namespace dbfread::exporter {

// Reports and returns false when one of the `count` outputs (nullptr:
// standard output) is a table of `options` or that table's memo file: the
// same file, whatever name either goes by. Only outputs that exist as
// regular files can be one; devices, FIFOs and sockets are written as they
// are and hold no table.
bool outputsSpareTheTables(const Options& options, const char* const* outputs, int count);

}  // namespace dbfread::exporter

#endif
