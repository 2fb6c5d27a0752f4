// What a program may learn of the table last opened: its counts, its date,
// its fields and the current record. Reads the state only.
#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

namespace {

constexpr unsigned char kDeletedFlag = '*';

}  // namespace

DbRecordNumber dbreccount() { return Table.Header.RecordCount; }

DbRecordNumber dbrecno() { return Table.CurrentRecord; }

DbFieldNumber dbfieldcount() { return Table.FieldCount > 0 ? Table.FieldCount : 0; }

bool dbfieldinfo(DbFieldNumber field, DbFieldInfo& info) {
  if (field < 1 || field > dbfieldcount()) {
    return false;
  }
  const FieldEntry& entry = Table.FieldTable[field - 1];
  info.Name = DbText{};
  info.Name.Length = entry.Name.Length;
  for (int i = 0; i < entry.Name.Length; ++i) {
    info.Name.Chars[i] = entry.Name.Chars[i];
  }
  info.FieldType = entry.FieldType;
  info.Width = entry.Width;
  info.Decimals = entry.Decimals;
  info.Offset = entry.Offset;
  return true;
}

bool dbdeleted() { return Table.RecordBuffer[0] == kDeletedFlag; }

DbDate dblastupdate() { return DbDate{Table.Header.Year, Table.Header.Month, Table.Header.Day}; }
