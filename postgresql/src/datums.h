// The reader's values as PostgreSQL's: each value in the type that carries
// its column's kind, as `dbfexport -f sql` types and writes it for
// PostgreSQL (exact NUMERIC, DATE, TIMESTAMP, BOOLEAN, text with NUL as
// U+FFFD, BYTEA), in the current memory context.
#ifndef POSTGRESQL_SRC_DATUMS_H
#define POSTGRESQL_SRC_DATUMS_H

#include "dbfread/columns.h"
//
#include "postgresql/src/opened_table.h"

namespace dbf_fdw {

// The reader's values, records and errors live on the wrapper's frames.
DBF_FDW_NO_DESTRUCTOR(dbfread::Value);
DBF_FDW_NO_DESTRUCTOR(dbfread::Record);
DBF_FDW_NO_DESTRUCTOR(dbfread::Error);
DBF_FDW_NO_DESTRUCTOR(dbfread::MemoCursor);
DBF_FDW_NO_DESTRUCTOR(dbfread::ColumnSet);

enum class DatumType : uint8 { Bool, Int4, Int8, Float8, Numeric, Text, Bytea, Date, Timestamp };
inline constexpr int kDatumTypes = 9;

Oid typeOid(DatumType type);

// The type that carries the values of a column of `kind`; the SQL type of
// the column (sqlTypeOf) is this type or one of its typmods.
DatumType columnDatumType(dbfread::ColumnKind kind);

// The value of `column`, field `field` of `record`, as a datum of the type
// it comes in (`type`); false for a null. A number takes `numericTypmod`
// (-1: none). A memo is read whole, with a check for interrupts between its
// pieces; a memo that cannot be read ereports.
bool valueDatum(const OpenedTable* table, const dbfread::Record& record, int field,
                const dbfread::Column& column, const dbfread::Value& value, int32 numericTypmod,
                Datum& datum, DatumType& type);

}  // namespace dbf_fdw

#endif
