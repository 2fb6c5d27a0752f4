// The folders listed in the search for the files beside a table, kept in a
// caller's FolderListings: the names of the memo and .cpg files in each,
// keyed by the folder's stamp.
#ifndef DBFREAD_VALUES_FOLDER_LISTINGS_H
#define DBFREAD_VALUES_FOLDER_LISTINGS_H

#include <cstddef>

#include "dbfread/values.h"
#include "platform/files.h"

namespace dbfread::reader {

// Whether `name` (NUL-terminated) is one the search beside a table may look
// for: it ends in ".cpg", ".dbt" or ".fpt" in any case.
bool isBesideFileName(const char* name, std::size_t length);

enum class KeptAnswer {
  Answered,  // every entry equal to the name was visited
  Unknown,   // the folder could not be listed, or not every such name was kept
};

// Visits each entry of `directory` whose name equals `name` (`length`
// bytes, a name isBesideFileName takes) without regard to ASCII case, from
// the listing kept in `listings` for the folder of `stamp`; lists the
// folder first when none is kept that is current. Threads sharing
// `listings` take their turns.
KeptAnswer visitKeptNames(FolderListings& listings, const char* directory,
                          const platform::FolderStamp& stamp, const char* name, std::size_t length,
                          platform::DirectoryVisitor visit, void* context);

}  // namespace dbfread::reader

#endif
