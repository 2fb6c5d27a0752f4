// SQLite's interface as a loadable extension sees it: every sqlite3_ call
// goes through the table of routines the loading SQLite hands over. Built
// into a program of its own (SQLITE_CORE: the fuzz target), the calls are
// direct.
#ifndef DBFREAD_SQLITE_SQLITE_API_H
#define DBFREAD_SQLITE_SQLITE_API_H

#include <sqlite3ext.h>

#ifndef SQLITE_CORE
SQLITE_EXTENSION_INIT3
#endif

#endif
