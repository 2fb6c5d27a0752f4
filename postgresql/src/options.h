// The wrapper's options: where each may stand, what it takes, who may set
// it, and the options of a foreign table with its server's beneath them.
#ifndef POSTGRESQL_SRC_OPTIONS_H
#define POSTGRESQL_SRC_OPTIONS_H

#include "postgresql/src/server_headers.h"

namespace dbf_fdw {

enum class DeletedRecords : uint8 { Skip, Include, Only };
enum class DefectLevel : uint8 { Notice, Warning };

struct TableOptions {
  const char* Filename = nullptr;
  const char* Memo = nullptr;      // nullptr: the memo file beside the table
  const char* Encoding = nullptr;  // nullptr: the table's own code page
  DeletedRecords Deleted = DeletedRecords::Skip;
  DefectLevel Defects = DefectLevel::Notice;
  int ParallelWorkers = -1;  // -1: as many as the table's size calls for
};

DBF_FDW_NO_DESTRUCTOR(TableOptions);

// Where an option of IMPORT FOREIGN SCHEMA stands, beside the catalogs.
inline constexpr Oid kImportContext = InvalidOid;

// Checks the options given for `catalog` (the wrapper, a server, a user
// mapping, a foreign table or a column; kImportContext for IMPORT FOREIGN
// SCHEMA): names, values, and the right to name a file. ereports the first
// fault.
void validateOptions(List* options, Oid catalog);

// Stops with an error unless the current user may read the server's files:
// a superuser, or a member of pg_read_server_files. `what` says what needed
// it ("the filename option", "IMPORT FOREIGN SCHEMA").
void requireServerFileReader(const char* what);

// Takes one option already validated into `options`.
void applyOption(const DefElem* option, TableOptions& options);

// The options of foreign table `relation`: its server's, then its own.
TableOptions foreignTableOptions(Oid relation);

// The field a column reads: its option field, or nullptr for its own name.
const char* columnFieldOption(Oid relation, AttrNumber column);

const char* deletedRecordsName(DeletedRecords deleted);

}  // namespace dbf_fdw

#endif
