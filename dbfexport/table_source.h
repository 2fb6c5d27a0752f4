// Opening a table as the options say, with the failure reported, and the
// decoders of its values.
#ifndef DBFEXPORT_TABLE_SOURCE_H
#define DBFEXPORT_TABLE_SOURCE_H

#include "dbfexport/options.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

// Opens `path` into a table of its own (allocated; closeSource frees it),
// structure and record defects going to `onDefect`. Null after writing
// "dbfexport: NAME: reason".
Table* openSource(const char* path, const Options& options, DefectHandler onDefect, void* context);
void closeSource(Table* table);

// A decoder of its own (allocated; std::free frees it), its defects going to
// `onDefect`, which may be nullptr.
Decoder* newDecoder(DefectHandler onDefect, void* context);

// Reports a reader failure on `path` as its message says.
void reportReadFailure(const char* path, const Error& error);

}  // namespace dbfread::exporter

#endif
