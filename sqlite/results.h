// A value of a table as SQLite's value: the one dbfexport's SQL for SQLite
// loads into its table.
#ifndef DBFREAD_SQLITE_RESULTS_H
#define DBFREAD_SQLITE_RESULTS_H

#include <cstddef>
#include <cstdint>

#include "dbfread/columns.h"
#include "dbfread/values.h"
#include "sqlite/sqlite_api.h"

namespace dbfread::sqlite {

// Room for a text that has to be changed or gathered before SQLite takes its
// copy: a text with a NUL, a memo's pieces. Grows with sqlite3_realloc64;
// zero-initialised it is empty.
struct ResultBuffer {
  char* Bytes;
  std::size_t Size;
  std::size_t Capacity;
};
void freeResultBuffer(ResultBuffer& buffer);

// Sets the result of `context` to `value` of `column`: NULL; an INTEGER or a
// REAL for numbers, by the rule SQLite reads their SQL literals with (TEXT,
// the exact digits, for a number no double holds); 0 or 1 for logicals; ISO
// 8601 TEXT for dates and timestamps; TEXT in UTF-8 with each NUL as U+FFFD;
// a BLOB for bytes. A memo is read to its end first: a text longer than
// SQLite's length limit is SQLITE_TOOBIG. False, with the error set on
// `context` (and `error` filled from the reader's), when reading a memo
// failed.
bool giveValue(sqlite3_context* context, const Column& column, const Value& value,
               const Table& table, Decoder& decoder, const Record& record, int field,
               ResultBuffer& buffer, Error& error);

}  // namespace dbfread::sqlite

#endif
