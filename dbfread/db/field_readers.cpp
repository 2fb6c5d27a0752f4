// Field access: fields found by name and read from the current record.
#include "dbfread/db/module_state.h"
#include "dbfread/db/text_conversions.h"
#include "dbfread/dbfread.h"

using namespace dbfread;

namespace {

// The field entry of `field`, or null for a number outside 1 to FieldCount.
const FieldEntry* entryOf(DbFieldNumber field) {
  if (field < 1 || field > Table.FieldCount) {
    return nullptr;
  }
  return &Table.FieldTable[field - 1];
}

// The field's bytes in RecordBuffer when it lies wholly inside; else null.
const unsigned char* fieldBytes(const FieldEntry* entry) {
  if (entry == nullptr || entry->Offset < 1 ||
      entry->Offset + entry->Width - 1 > kRecordBufferSize) {
    return nullptr;
  }
  return Table.RecordBuffer + (entry->Offset - 1);
}

}  // namespace

DbFieldNumber dbfieldno(DbText name) {
  DbFieldNumber found = 0;
  for (int i = 0; i < Table.FieldCount; ++i) {
    const FieldName& candidate = Table.FieldTable[i].Name;
    bool same = candidate.Length == name.Length;
    for (int j = 0; same && j < name.Length; ++j) {
      same = candidate.Chars[j] == name.Chars[j];
    }
    if (same) {
      found = static_cast<DbFieldNumber>(i + 1);  // the highest number wins
    }
  }
  return found;
}

DbText dbgetstr(DbFieldNumber field) {
  DbText text{};
  const FieldEntry* entry = entryOf(field);
  const unsigned char* bytes = fieldBytes(entry);
  if (bytes != nullptr) {
    text.Length = entry->Width;
    for (int i = 0; i < entry->Width; ++i) {
      text.Chars[i] = bytes[i];
    }
  }
  return text;
}

std::int16_t dbgetint(DbFieldNumber field) {
  const FieldEntry* entry = entryOf(field);
  const unsigned char* bytes = fieldBytes(entry);
  std::int32_t value = 0;
  if (bytes == nullptr || !parseInteger(bytes, entry->Width, value) || value < INT16_MIN ||
      value > INT16_MAX) {
    return 0;
  }
  return static_cast<std::int16_t>(value);
}

DbReal dbgetreal(DbFieldNumber field) {
  const FieldEntry* entry = entryOf(field);
  const unsigned char* bytes = fieldBytes(entry);
  double value = 0;
  if (bytes == nullptr || !parseReal(bytes, entry->Width, value)) {
    return 0;
  }
  return value;
}

bool dbgetbool(DbFieldNumber field) {
  // Only the first byte counts, so a field of width 0 is judged by the byte
  // at its offset.
  const FieldEntry* entry = entryOf(field);
  if (entry == nullptr || entry->Offset < 1 || entry->Offset > kRecordBufferSize) {
    return false;
  }
  unsigned char first = Table.RecordBuffer[entry->Offset - 1];
  return first == 'T' || first == 't' || first == 'Y' || first == 'y';
}
