// Which field each column of a foreign table reads, and how its values
// become the column's type: directly where the column has the type that
// carries them, else through their text and the column type's input.
#ifndef POSTGRESQL_SRC_COLUMN_BINDING_H
#define POSTGRESQL_SRC_COLUMN_BINDING_H

#include "postgresql/src/datums.h"
#include "postgresql/src/table_columns.h"

namespace dbf_fdw {

struct ColumnBinding {
  int Attribute;  // 0-based, in the foreign table's tuple
  int Field;      // or kDeletedFlag
  const char* AttributeName;
  dbfread::Column Column;
  DatumType Carried;  // the type the column's values come in
  Oid Type;
  int32 Typmod;
  bool TakesCarried;  // the column's type takes the carried values as they are
  FmgrInfo Input;     // of the column's type, for values of another type
  Oid InputParameter;
};

struct Bindings {
  ColumnBinding* Columns;  // the columns the scan reads, in attribute order
  int Count;
  MemoryContext Context;          // of the scan: the functions' state lives there
  FmgrInfo Outputs[kDatumTypes];  // of the carried types, looked up when first needed
  bool HasOutput[kDatumTypes];
};

DBF_FDW_NO_DESTRUCTOR(Bindings);

// Binds every column of `relation` to a field of `table` by its name (or
// its option field): the same name, else the same name in another ASCII
// case, else `_deleted` for the deletion flag. A column that no field has is
// an error naming the fields there are. Only the attributes in `used`
// (1-based attribute numbers) are kept for the scan.
Bindings bindColumns(Relation relation, const OpenedTable* table, DeletedRecords deleted,
                     const List* used);

// The value of `binding` in `record` as the column's datum; false for null.
bool columnDatum(Bindings& bindings, const ColumnBinding& binding, const OpenedTable* table,
                 const dbfread::Record& record, Datum& datum);

}  // namespace dbf_fdw

#endif
