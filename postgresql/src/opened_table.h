// A table opened for the server: the reader's state in a memory context,
// closed when the context goes, whether the query ends or fails, and every
// failure of the reader an error that names the file.
#ifndef POSTGRESQL_SRC_OPENED_TABLE_H
#define POSTGRESQL_SRC_OPENED_TABLE_H

#include "dbfread/values.h"
//
#include "postgresql/src/options.h"

namespace dbf_fdw {

struct OpenedTable {
  dbfread::Table* Table;
  dbfread::OpenOptions Open;  // as it was opened, for a stream read again
  dbfread::Decoder* Decoder;
  const char* Path;
  uint64 RecordDefects;  // of the structure and the records; the decoder counts the values'
  bool IsOpen;
  MemoryContextCallback Closing;
};

// A failure to open a table, not yet reported: the system's error number,
// or else an SQLSTATE; the message names the file.
struct OpenFailure {
  int SystemError;
  int Code;
  const char* Message;
};

DBF_FDW_NO_DESTRUCTOR(OpenedTable);
DBF_FDW_NO_DESTRUCTOR(OpenFailure);

// Opens the table that `options` name, its state allocated in `context`.
// ereports a file that is missing, unreadable, no regular file or no table,
// an unreadable memo file and an encoding the reader does not know.
OpenedTable* openTable(const TableOptions& options, MemoryContext context);
// The same, but nullptr and `failure` rather than an error.
OpenedTable* tryOpenTable(const TableOptions& options, MemoryContext context, OpenFailure& failure);

// Closes the table now rather than when its context goes.
void closeTable(OpenedTable* table);

// Records to read: those the file held at the open, up to the header's
// count; the header's count for a compressed table, a stream whose records
// are counted only at its end.
uint64 recordsToRead(const OpenedTable* table);

// Whether the table's records can be read from any of them on (a file),
// rather than in one pass from the first (a compressed table).
bool isPositioned(const OpenedTable* table);

// Makes the first record the next to read: by its position in a file, by
// opening a stream again. ereports a failure.
void restartTable(OpenedTable* table);

// Stops with the reader's failure, named by the file (or the memo file) and
// `doing` ("read", "position in").
[[noreturn]] void reportReadFailure(const OpenedTable* table, const dbfread::Error& error,
                                    const char* doing);

}  // namespace dbf_fdw

#endif
