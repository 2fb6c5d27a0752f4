// The loadable extension's entry point, by the name SQLite derives from the
// file's, dbfread_sqlite: `.load dbfread_sqlite` in the sqlite3 shell,
// load_extension() in SQL, conn.load_extension() in Python.
#include "sqlite/sqlite_api.h"
#include "sqlite/virtual_table.h"

SQLITE_EXTENSION_INIT1

#if defined(_WIN32)
#define DBFREAD_SQLITE_EXPORT __declspec(dllexport)
#else
#define DBFREAD_SQLITE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" DBFREAD_SQLITE_EXPORT int sqlite3_dbfreadsqlite_init(sqlite3* db, char** message,
                                                                const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  constexpr int kOldestVersion = 3031000;  // SQLITE_VTAB_DIRECTONLY came with 3.31
  if (sqlite3_libversion_number() < kOldestVersion) {
    *message =
        sqlite3_mprintf("dbf: SQLite 3.31 or later is needed, this is %s", sqlite3_libversion());
    return SQLITE_ERROR;
  }
  return dbfread::sqlite::registerModule(db);
}
