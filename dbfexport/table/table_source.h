// Opening a table as the options say, with the failure reported, and the
// decoders of its values.
#ifndef DBFEXPORT_TABLE_TABLE_SOURCE_H
#define DBFEXPORT_TABLE_TABLE_SOURCE_H

#include <cstddef>

#include "dbfexport/options.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

// Opens `path` into a table of its own (allocated; closeSource frees it),
// structure and record defects going to `onDefect`. Null after writing
// "dbfexport: NAME: reason".
Table* openSource(const char* path, const Options& options, DefectHandler onDefect, void* context);
void closeSource(Table* table);

// The folders listed in the search for the files beside the tables, kept
// for the run.
FolderListings& keptListings();

// A decoder of its own (allocated; std::free frees it), its defects going to
// `onDefect`, which may be nullptr.
Decoder* newDecoder(DefectHandler onDefect, void* context);

// Reports a reader failure on `path`, or on `memoPath` (which may be
// nullptr) when the memo file failed, as its message says.
void reportReadFailure(const char* path, const char* memoPath, const Error& error);

// Whether a table's name stands for standard input.
bool isStandardInputName(const char* path);

// What a table on standard input with memo fields and no --memo is told.
inline constexpr const char* kPipedMemoNotice =
    "the table has memo fields, and a table on standard input has no memo file beside it: "
    "name it with --memo=FILE";

// The memo file that was looked for beside the table at `path` and not
// found: its stem with the extension looked for first, into `name` (`size`
// bytes); the case of neither counts.
void memoFileLookedFor(const char* path, const TableDescription& table, char* name,
                       std::size_t size);

}  // namespace dbfread::exporter

#endif
