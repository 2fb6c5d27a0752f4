// The columns of an open table, copied from the library's set into the
// server's memory.
#include "postgresql/src/table_columns.h"

namespace dbf_fdw {

TableColumns tableColumns(const OpenedTable* table, bool withDeleted) {
  dbfread::ColumnSet built;
  if (!dbfread::buildTableColumns(*table->Table, withDeleted, built)) {
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
  }
  if (!dbfread::limitColumnNames(built, dbfread::kPostgreSqlNameBytes)) {
    dbfread::freeColumns(built);
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
  }
  // The set is the library's, on its heap: freed whether the copy succeeds
  // or palloc fails.
  TableColumns columns{nullptr, built.Count};
  PG_TRY();
  {
    columns.Columns = static_cast<TableColumn*>(
        palloc(sizeof(TableColumn) * static_cast<std::size_t>(Max(built.Count, 1))));
    for (int c = 0; c < built.Count; ++c) {
      const dbfread::Column& from = built.Columns[c];
      char* name = pnstrdup(from.Name.data(), from.Name.size());
      TableColumn& column = columns.Columns[c];
      column.Name = name;
      column.Column = from;
      column.Column.Name = std::string_view(name, from.Name.size());
      column.Field = withDeleted ? c - 1 : c;
    }
  }
  PG_FINALLY();
  { dbfread::freeColumns(built); }
  PG_END_TRY();
  return columns;
}

const char* columnNameList(const TableColumns& columns) {
  StringInfoData list;
  initStringInfo(&list);
  for (int c = 0; c < columns.Count; ++c) {
    appendStringInfo(&list, "%s%s", c == 0 ? "" : ", ", columns.Columns[c].Name);
  }
  return list.data;
}

}  // namespace dbf_fdw
