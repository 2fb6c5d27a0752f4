// IMPORT FOREIGN SCHEMA "/folder": one foreign table for each table of the
// folder, named, typed and valued as `dbfexport -f sql` names, types and
// values it for PostgreSQL.
#ifndef POSTGRESQL_SRC_IMPORT_H
#define POSTGRESQL_SRC_IMPORT_H

#include "postgresql/src/server_headers.h"

namespace dbf_fdw {

List* importFolder(ImportForeignSchemaStmt* statement, Oid server);

}  // namespace dbf_fdw

#endif
