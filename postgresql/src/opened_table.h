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

// Opens the table that `options` name, its state allocated in `context`.
// ereports a file that is missing, unreadable, no regular file or no table,
// an unreadable memo file and an encoding the reader does not know.
OpenedTable* openTable(const TableOptions& options, MemoryContext context);
// The same, but nullptr and `failure` rather than an error.
OpenedTable* tryOpenTable(const TableOptions& options, MemoryContext context, OpenFailure& failure);

// Closes the table now rather than when its context goes.
void closeTable(OpenedTable* table);

// Records to read: those the file held at the open, up to the header's count.
uint64 recordsToRead(const OpenedTable* table);

// Stops with the reader's failure, named by the file (or the memo file) and
// `doing` ("read", "position in").
[[noreturn]] void reportReadFailure(const OpenedTable* table, const dbfread::Error& error,
                                    const char* doing);

}  // namespace dbf_fdw

#endif
