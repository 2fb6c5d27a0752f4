// The table reader: one open table file at a time, read only.
//
// The library keeps a single open table in module-level state. dbopen fills
// it, dbgoto and dbtop read one record into the 4096-byte record buffer, the
// listings write to the console, and the field readers convert the fields of
// the record that was read last. No operation allocates, throws or writes to
// the table file. A file operation that the operating system refuses ends the
// run with a numbered run-time error (see the README); only the outcomes that
// a table's contents can cause come back as statuses.
#ifndef DBFREAD_DBFREAD_H
#define DBFREAD_DBFREAD_H

#include "dbfread/dbtypes.h"

// Statuses of dbopen, dbgoto and dbtop. Besides these, dbgoto returns the
// record count when it clamped a request beyond the last record; a count that
// does not fit in 16 bits reads as 32767 or -32768. Callers test for non-zero.
namespace dbfread {
inline constexpr DbStatus kStatusSuccess = 0;
inline constexpr DbStatus kStatusBelowFirstRecord = -1;
inline constexpr DbStatus kStatusReadNothing = 2;
}  // namespace dbfread

// Opens the table `name` and reads its header, its field descriptors and
// record 1. The whole name is kept for the structure report; the file opened
// is the one named by its first 79 characters. When no file of that name
// exists, each path component is matched against its directory without regard
// to ASCII case, the first match in byte order winning. The empty name reads
// the table from standard input. A table that is already open is closed first.
//
// Returns 0, or 2 when the header or a field descriptor read delivered no
// bytes (an empty file, a descriptor area cut short), or the status of
// dbgoto(1). The file stays open whatever the status. A header that announces
// more than 50 fields keeps the first 50. A file that cannot be opened ends
// the run: 2 when it does not exist, 3 for a missing directory, 5 when it may
// not be opened for reading and writing, 156 when it cannot be positioned.
DbStatus dbopen(DbText name);

// Reads record `record` into the record buffer and makes it current. A number
// below 1 reads record 1 and returns -1; a number above the record count reads
// the last record and returns the count (so a table without records returns 0
// and reads the bytes just before its first record). A read that delivers no
// bytes returns 2 and leaves the buffer as it was; a short read replaces only
// the bytes delivered. Records longer than 4096 bytes fill the buffer with
// their first 4096 bytes; a negative record length reads nothing. On a closed
// table the run ends with error 103.
DbStatus dbgoto(DbRecordNumber record);

// dbgoto(1).
DbStatus dbtop();

// Closes the table and returns 0; the header, fields and record buffer still
// describe it afterwards. Standard input stays open when the table came from
// it. Closing a closed table ends the run with error 103.
DbStatus dbclose();

// "MERLAN V2.0". Needs no open table.
DbText dbversion();

// Writes the structure report of the last table opened to the console: its
// name, last-update date, record count, one line per field and the record
// length. Reads the state only; works after dbclose too.
void dbstructure();

// Writes every record of the open table as one console line: "!", the record's
// bytes unchanged, "!", flushing after each character. Starts at record 1
// whatever the current record is, leaves the current record number alone and
// the last record read in the buffer. Stops at the first record that cannot
// be read, after the line "Error reading record..". Error 103 on a closed
// table.
void dbdump();

// The highest field number whose name equals `name` byte for byte; 0 if none.
DbFieldNumber dbfieldno(DbText name);

// The field readers work on the record in the buffer. For a field number
// outside 1 to the field count, or a field that does not lie wholly inside the
// record buffer, they give the empty text, 0, 0 and false.

// The field's bytes exactly as stored, padding included.
DbText dbgetstr(DbFieldNumber field);

// The field read as a decimal or "$" hexadecimal 32-bit integer: leading
// blanks, an optional sign, digits, nothing after them. 0 for a text that
// breaks these rules or a value outside -32768 to 32767.
std::int16_t dbgetint(DbFieldNumber field);

// The field read as a decimal real with an optional exponent, correctly
// rounded. 0 for a text that breaks the rules or lies beyond the largest real
// (about 1.7E38); a value below 2^-128 reads as 0. Never a negative zero.
DbReal dbgetreal(DbFieldNumber field);

// True when the field's first byte is T, t, Y or y.
bool dbgetbool(DbFieldNumber field);

#endif
