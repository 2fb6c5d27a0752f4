// The table reader: one open table file at a time, read only.
//
// The library keeps a single open table in module-level state. dbopen fills
// it, dbgoto and dbtop read one record into the 4096-byte record buffer, the
// listings write to the console, and the field readers convert the fields of
// the record that was read last. No operation allocates, throws or writes to
// the table file. A file operation that the operating system refuses ends the
// run with a numbered run-time error (see dbfread(3)), after the process's C
// streams and the console's pending output are flushed; only the outcomes
// that a table's contents can cause come back as statuses.
#ifndef DBFREAD_DBFREAD_H
#define DBFREAD_DBFREAD_H

#include "dbfread/dbtypes.h"
#include "dbfread/version.h"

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
// the table from standard input, unless standard input is a terminal or the
// console's own input (error 2). A table that is already open is closed first.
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

// The table's structure and the current record, read from what dbopen,
// dbgoto and dbtop left behind. These operations change nothing, need no open
// file and so work after dbclose too; after a dbopen that returned 2 they tell
// what it read (an empty file leaves everything as the table before left it,
// which in a fresh run is all zero).
//
// A loop over every record asks for the count first, since dbgoto never fails
// past the end but clamps to the last record:
//
//   for (DbRecordNumber r = 1; r <= dbreccount(); ++r) {
//     if (dbgoto(r) != 0) break;  // 2: the file ends before record r
//     if (!dbdeleted()) { /* dbgetstr, dbgetreal, ... */ }
//   }
//
// A table without records runs no pass. It opens with 0 and its record buffer
// holds the last header bytes, or, when its record length exceeds its header
// length, it opens with 2; dbfieldcount and dbfieldinfo describe its fields
// either way.

// The record count from the header, all 32 bits as stored; a negative count
// reads as negative.
DbRecordNumber dbreccount();

// The number of the record last positioned on: the one dbgoto or dbtop chose
// after clamping (0 for a table without records), also when its read then
// delivered nothing. dbdump leaves it alone. 0 before the first dbopen.
DbRecordNumber dbrecno();

// The number of fields in the field table, 1 to 50; 0 when the header
// announces none, or a negative number.
DbFieldNumber dbfieldcount();

// One field of the table as its descriptor gave it.
struct DbFieldInfo {
  DbText Name;              // the name bytes up to the first NUL, at most 10
  unsigned char FieldType;  // the type byte (C, N, D, L, M in dBASE III+), any value
  std::uint8_t Width;       // bytes in the record
  std::uint8_t Decimals;    // digits after the point
  std::int16_t Offset;      // index of the first byte, the deletion flag being 1
};

// Fills `info` with field `field` and returns true; returns false and leaves
// `info` as it was for a number outside 1 to dbfieldcount().
bool dbfieldinfo(DbFieldNumber field, DbFieldInfo& info);

// True when the first byte of the record buffer, the deletion flag of the
// record read last, is "*"; after dbdump that is the last record it read. The
// library skips no record itself: deleted records are read like any other.
bool dbdeleted();

// The date of the last update as the header stores it, unchecked.
struct DbDate {
  std::uint8_t Year;   // years since 1900
  std::uint8_t Month;  // 1 to 12 in a well-formed table
  std::uint8_t Day;    // 1 to 31 in a well-formed table
};

DbDate dblastupdate();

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
