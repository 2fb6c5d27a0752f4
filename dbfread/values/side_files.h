// The files beside a table: its memo file and its .cpg, found by the table's
// name.
#ifndef DBFREAD_VALUES_SIDE_FILES_H
#define DBFREAD_VALUES_SIDE_FILES_H

#include "dbfread/values/state.h"

namespace dbfread::reader {

// The code page that decodes the table's text: `chosen` (the caller's), else
// the language driver's, else the .cpg file's; nullptr when none is declared.
// `tablePath` is nullptr or "-" for standard input, which has nothing beside it.
// A memo file or .cpg beside the table that is there and cannot be read is a
// SystemError that names it; one that is no regular file (a FIFO, a device,
// a folder) is not taken.
// `listings` (nullptr for none) keeps the folders listed in the search.
Status chooseCodePage(TableState& state, const char* tablePath, const CodePage* chosen,
                      FolderListings* listings, Error& error);
// Opens `memoPath`, or else the memo file found beside the table when it has
// memo fields (`compressed`: the table is a compressed one).
Status openMemo(TableState& state, const char* tablePath, const char* memoPath, bool compressed,
                FolderListings* listings, Error& error);

}  // namespace dbfread::reader

#endif
