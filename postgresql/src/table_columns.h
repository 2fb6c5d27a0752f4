// The columns of an open table as IMPORT FOREIGN SCHEMA makes them and a
// declared column finds its field: named as `dbfexport -f sql` names them for
// PostgreSQL (unique, within 63 bytes), `_deleted` first where asked.
#ifndef POSTGRESQL_SRC_TABLE_COLUMNS_H
#define POSTGRESQL_SRC_TABLE_COLUMNS_H

#include "dbfread/columns.h"
//
#include "postgresql/src/opened_table.h"

namespace dbf_fdw {

inline constexpr int kDeletedFlag = -1;  // the field of the column `_deleted`

struct TableColumn {
  const char* Name;  // UTF-8, NUL-terminated; Column.Name views it
  dbfread::Column Column;
  int Field;  // the field it reads, or kDeletedFlag
};

struct TableColumns {
  TableColumn* Columns;
  int Count;
};

DBF_FDW_NO_DESTRUCTOR(TableColumns);

// In the current memory context; ereports a failed allocation.
TableColumns tableColumns(const OpenedTable* table, bool withDeleted);

// The names of the columns, for a message: "ID, NAME, BORN".
const char* columnNameList(const TableColumns& columns);

}  // namespace dbf_fdw

#endif
