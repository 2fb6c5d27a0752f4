// The virtual table module `dbf`, which CREATE VIRTUAL TABLE ... USING dbf(...)
// names.
#ifndef DBFREAD_SQLITE_VIRTUAL_TABLE_H
#define DBFREAD_SQLITE_VIRTUAL_TABLE_H

#include "sqlite/sqlite_api.h"

namespace dbfread::sqlite {

// Registers the module with the connection: SQLITE_OK or SQLite's error.
int registerModule(sqlite3* db);

}  // namespace dbfread::sqlite

#endif
