// The columns of a foreign table bound to the table's fields.
#include "postgresql/src/column_binding.h"

#include <cstring>

namespace dbf_fdw {

namespace {

constexpr char kDeletedName[] = "_deleted";

// The column of `columns` that a declared name reads: the same name, else
// the same in another ASCII case (the names are unique in that sense), else
// -1.
int findColumn(const TableColumns& columns, std::string_view name) {
  for (int c = 0; c < columns.Count; ++c) {
    if (columns.Columns[c].Column.Name == name) {
      return c;
    }
  }
  for (int c = 0; c < columns.Count; ++c) {
    if (dbfread::sameColumnName(columns.Columns[c].Column.Name, name)) {
      return c;
    }
  }
  return -1;
}

// Whether a column of `type` and `typmod` holds the values of `carried`
// as they come: the same type, or text for varchar, without a typmod that
// would have to be applied (a number's typmod is applied as it is read).
bool takesAsCarried(DatumType carried, Oid type, int32 typmod, const dbfread::Column& column) {
  switch (carried) {
    case DatumType::Text:
      // A C or V field's text has no more characters than the field bytes.
      return type == TEXTOID ||
             (type == VARCHAROID &&
              (typmod < 0 || (column.Kind == dbfread::ColumnKind::Text &&
                              typmod - VARHDRSZ >= static_cast<int32>(column.Width))));
    case DatumType::Numeric:
      return type == NUMERICOID;
    case DatumType::Timestamp:
      return type == TIMESTAMPOID && typmod < 0;
    default:
      return type == typeOid(carried);
  }
}

bool isUsed(const List* used, AttrNumber attribute) { return list_member_int(used, attribute); }

}  // namespace

Bindings bindColumns(Relation relation, const OpenedTable* table, DeletedRecords deleted,
                     const List* used) {
  TableColumns columns = tableColumns(table, deleted != DeletedRecords::Skip);
  TupleDesc descriptor = RelationGetDescr(relation);
  Bindings bindings{};
  bindings.Context = CurrentMemoryContext;
  bindings.Columns = static_cast<ColumnBinding*>(
      palloc0(sizeof(ColumnBinding) * static_cast<std::size_t>(Max(descriptor->natts, 1))));
  for (int a = 0; a < descriptor->natts; ++a) {
    Form_pg_attribute attribute = TupleDescAttr(descriptor, a);
    if (attribute->attisdropped) {
      continue;
    }
    const char* declared = columnFieldOption(RelationGetRelid(relation), attribute->attnum);
    if (declared == nullptr) {
      declared = NameStr(attribute->attname);
    }
    // Declared names are in the server's encoding, the fields' in UTF-8.
    const char* name = pg_server_to_any(declared, static_cast<int>(strlen(declared)), PG_UTF8);
    int found = findColumn(columns, name);
    int field = found >= 0 ? columns.Columns[found].Field : kDeletedFlag;
    if (found < 0 && !dbfread::sameColumnName(name, kDeletedName)) {
      ereport(ERROR, (errcode(ERRCODE_FDW_COLUMN_NAME_NOT_FOUND),
                      errmsg("column \"%s\" of foreign table \"%s\" matches no field of DBF "
                             "file \"%s\"",
                             declared, RelationGetRelationName(relation), table->Path),
                      errdetail("Its fields are: %s.", columnNameList(columns)),
                      errhint("Name the field with the column option field, or make the table "
                              "with IMPORT FOREIGN SCHEMA.")));
    }
    if (!isUsed(used, attribute->attnum)) {
      continue;
    }
    ColumnBinding& binding = bindings.Columns[bindings.Count++];
    binding.Attribute = a;
    binding.Field = field;
    binding.AttributeName = NameStr(attribute->attname);
    if (found >= 0) {
      binding.Column = columns.Columns[found].Column;
    } else {
      binding.Column = dbfread::Column{kDeletedName, dbfread::ColumnKind::Deleted, 0, 1, 0};
    }
    binding.Carried = columnDatumType(binding.Column.Kind);
    binding.Type = attribute->atttypid;
    binding.Typmod = attribute->atttypmod;
    binding.TakesCarried =
        takesAsCarried(binding.Carried, binding.Type, binding.Typmod, binding.Column);
    Oid input = InvalidOid;
    getTypeInputInfo(binding.Type, &input, &binding.InputParameter);
    fmgr_info_cxt(input, &binding.Input, bindings.Context);
  }
  return bindings;
}

bool columnDatum(Bindings& bindings, const ColumnBinding& binding, const OpenedTable* table,
                 const dbfread::Record& record, Datum& datum) {
  DatumType type = DatumType::Bool;
  if (binding.Field == kDeletedFlag) {
    datum = BoolGetDatum(record.Deleted);
  } else {
    dbfread::Value value;
    dbfread::Error error;  // filled by the reader when it fails
    dbfread::Status status =
        dbfread::readValue(*table->Table, *table->Decoder, record, binding.Field, value, error);
    if (status != dbfread::Status::Ok) {
      error.Code = status;
      reportReadFailure(table, error, "read");
    }
    int32 typmod = binding.Type == NUMERICOID ? binding.Typmod : -1;
    if (!valueDatum(table, record, binding.Field, binding.Column, value, typmod, datum, type)) {
      return false;
    }
  }
  if ((type == binding.Carried && binding.TakesCarried) ||
      (typeOid(type) == binding.Type && binding.Typmod < 0)) {
    return true;
  }
  // Another type: the value's text through the column type's input.
  int index = static_cast<int>(type);
  if (!bindings.HasOutput[index]) {
    Oid output = InvalidOid;
    bool varlena = false;
    getTypeOutputInfo(typeOid(type), &output, &varlena);
    fmgr_info_cxt(output, &bindings.Outputs[index], bindings.Context);
    bindings.HasOutput[index] = true;
  }
  char* text = OutputFunctionCall(&bindings.Outputs[index], datum);
  datum = InputFunctionCall(const_cast<FmgrInfo*>(&binding.Input), text, binding.InputParameter,
                            binding.Typmod);
  return true;
}

}  // namespace dbf_fdw
