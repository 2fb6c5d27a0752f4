// Column names and kinds from a table's fields.
#include "dbfexport/column_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/formats/value_text.h"
#include "dbfexport/output_buffer.h"

namespace dbfread::exporter {

namespace {

// Turns a table's field descriptions into uniquely named, typed columns, and makes names and type
// bytes printable. buildColumns settles each name in its own fixed slot of one character block,
// compares it with the columns already built, then asks kindOfField for the kind. The columns'
// names are views into that block, so they stay valid until freeColumns releases it.
constexpr char kDeletedName[] = "_deleted";
constexpr std::size_t kSuffixRoom = 16;  // "_" and a count, or "FIELD_" and a position

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole and accented letters still
// differ by case.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// The column of that name, or -1.
int columnNamed(const Column* columns, int count, std::string_view name) {
  for (int i = 0; i < count; ++i) {
    if (sameName(columns[i].Name, name)) {
      return i;
    }
  }
  return -1;
}

}  // namespace

std::size_t namesAsUtf8(std::string_view bytes, char* out) {
  return undeclaredTextToUtf8(bytes.data(), bytes.size(), out);
}

std::string_view shownName(const FieldDescription& field, char* out) {
  // Room for the worst case, in which every byte of the longest name is escaped.
  static_assert(kShownNameSize >= kMaxFieldNameUtf8 * kMostEscapedBytes + 1);
  std::string_view name(field.NameUtf8, std::strlen(field.NameUtf8));
  return std::string_view(out,
                          static_cast<std::size_t>(writeEscaped(out, name, Escape::Name) - out));
}

std::string_view shownType(const FieldDescription& field, char* out) {
  // One byte becomes at most three bytes of UTF-8.
  char utf8[4];
  std::size_t length = namesAsUtf8(std::string_view(&field.Type, 1), utf8);
  return std::string_view(
      out, static_cast<std::size_t>(
               writeEscaped(out, std::string_view(utf8, length), Escape::Name) - out));
}

ColumnKind kindOfField(const FieldDescription& field) {
  // Memo fields are settled before the type byte is looked at, so a 'B' flagged as a memo becomes
  // Bytes or LongText, never Real.
  if (field.IsMemo) {
    return field.IsBinary ? ColumnKind::Bytes : ColumnKind::LongText;
  }
  switch (field.Type) {
    case 'C':
    case 'V':
      return field.IsBinary ? ColumnKind::Bytes : ColumnKind::Text;
    case 'N':
    case 'F':
    case 'Y':
      return ColumnKind::Number;
    case 'I':
    case '+':
      return ColumnKind::Integer;
    case 'B':
    case 'O':
      return ColumnKind::Real;
    case 'L':
      return ColumnKind::Logical;
    case 'D':
      return ColumnKind::Date;
    case 'T':
    case '@':
      return ColumnKind::Timestamp;
    case 'Q':
    case 'G':
    case 'P':
    case 'W':
      return ColumnKind::Bytes;
    default:
      return ColumnKind::LongText;
  }
}

// Whatever `columns` held before is overwritten without being freed.
void buildColumns(const FieldDescription* fields, int fieldCount, bool withDeleted,
                  ColumnSet& columns) {
  int count = fieldCount + (withDeleted ? 1 : 0);
  std::size_t perName = kMaxFieldNameUtf8 + kSuffixRoom;
  // With no columns, room for one is still requested: malloc(0) may return null, which would pass
  // for a lack of memory below.
  columns.Columns = static_cast<Column*>(std::malloc(sizeof(Column) * (count > 0 ? count : 1)));
  columns.Names = static_cast<char*>(std::malloc(perName * (count > 0 ? count : 1)));
  // Per column, the suffix its name's next duplicate tries first: those
  // below were taken when tried, and columns are never taken away, so that
  // 2,000 equal names cost no more than 2,000 searches.
  int* nextSuffix = static_cast<int*>(std::malloc(sizeof(int) * (count > 0 ? count : 1)));
  if (columns.Columns == nullptr || columns.Names == nullptr || nextSuffix == nullptr) {
    outOfMemory();
  }
  for (int c = 0; c < count; ++c) {
    nextSuffix[c] = 2;
  }
  columns.Count = 0;
  char* next = columns.Names;
  // Placed first, `_deleted` keeps its name; a field called _DELETED becomes _DELETED_2.
  if (withDeleted) {
    std::memcpy(next, kDeletedName, sizeof kDeletedName - 1);
    columns.Columns[columns.Count++] = {std::string_view(next, sizeof kDeletedName - 1),
                                        ColumnKind::Deleted, 0, 1, 0};
    next += perName;
  }
  for (int f = 0; f < fieldCount; ++f) {
    const FieldDescription& field = fields[f];
    // Names padded with blanks rather than NULs lose the padding.
    std::size_t length = std::strlen(field.NameUtf8);
    // A name of blanks alone shrinks to length 0 and so gets a FIELD_n name.
    while (length > 0 && field.NameUtf8[length - 1] == ' ') {
      --length;
    }
    std::memcpy(next, field.NameUtf8, length);
    if (length == 0) {
      length = static_cast<std::size_t>(std::snprintf(next, kSuffixRoom, "FIELD_%d", f + 1));
    }
    int first = columnNamed(columns.Columns, columns.Count, std::string_view(next, length));
    if (first >= 0) {
      // Each try overwrites the last suffix in place. Fields A, A, A_2 give A, A_2, A_2_2: the
      // second A takes suffix 2, then the real A_2 matches that column and starts its own count at
      // 2. The loop ends because only finitely many names are taken.
      for (int suffix = nextSuffix[first];; ++suffix) {
        std::size_t total = length + static_cast<std::size_t>(
                                         std::snprintf(next + length, kSuffixRoom, "_%d", suffix));
        if (columnNamed(columns.Columns, columns.Count, std::string_view(next, total)) < 0) {
          nextSuffix[first] = suffix + 1;
          length = total;
          break;
        }
      }
    }
    columns.Columns[columns.Count++] = {std::string_view(next, length), kindOfField(field),
                                        field.Type, field.Width, field.Decimals};
    next += perName;
  }
  std::free(nextSuffix);
}

void freeColumns(ColumnSet& columns) {
  std::free(columns.Columns);
  std::free(columns.Names);
  // Null pointers and a zero count make a second call harmless.
  columns = ColumnSet{};
}

}  // namespace dbfread::exporter
