// Column names from a table's fields: unique, and cut within a limit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfread/columns.h"
#include "dbfread/util/ascii.h"

namespace dbfread {

namespace {

constexpr char kDeletedName[] = "_deleted";
constexpr std::size_t kSuffixRoom = 16;  // "_" and a count, or "FIELD_" and a position

// The column of that name, or -1.
int columnNamed(const Column* columns, int count, std::string_view name) {
  for (int i = 0; i < count; ++i) {
    if (sameColumnName(columns[i].Name, name)) {
      return i;
    }
  }
  return -1;
}

}  // namespace

bool sameColumnName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && equalIgnoringAsciiCase(a.data(), b.data(), a.size());
}

bool buildColumns(const FieldDescription* fields, int fieldCount, bool withDeleted,
                  ColumnSet& columns) {
  int count = fieldCount + (withDeleted ? 1 : 0);
  static_assert(kMaxColumnNameBytes >= kMaxFieldNameUtf8 + kSuffixRoom);
  std::size_t perName = kMaxColumnNameBytes;
  columns.Columns = static_cast<Column*>(std::malloc(sizeof(Column) * (count > 0 ? count : 1)));
  columns.Names = static_cast<char*>(std::malloc(perName * (count > 0 ? count : 1)));
  // Per column, the suffix its name's next duplicate tries first: those
  // below were taken when tried, and columns are never taken away, so that
  // 2,000 equal names cost no more than 2,000 searches.
  int* nextSuffix = static_cast<int*>(std::malloc(sizeof(int) * (count > 0 ? count : 1)));
  if (columns.Columns == nullptr || columns.Names == nullptr || nextSuffix == nullptr) {
    std::free(nextSuffix);
    freeColumns(columns);
    return false;
  }
  for (int c = 0; c < count; ++c) {
    nextSuffix[c] = 2;
  }
  columns.Count = 0;
  char* next = columns.Names;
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
    while (length > 0 && field.NameUtf8[length - 1] == ' ') {
      --length;
    }
    std::memcpy(next, field.NameUtf8, length);
    if (length == 0) {
      length = static_cast<std::size_t>(std::snprintf(next, kSuffixRoom, "FIELD_%d", f + 1));
    }
    int first = columnNamed(columns.Columns, columns.Count, std::string_view(next, length));
    if (first >= 0) {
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
    columns.Columns[columns.Count++] = {std::string_view(next, length), field.Kind, field.Type,
                                        field.Width, field.Decimals};
    next += perName;
  }
  std::free(nextSuffix);
  return true;
}

bool buildTableColumns(const Table& table, bool withDeleted, ColumnSet& columns) {
  int count = fieldCount(table);
  FieldDescription* fields = static_cast<FieldDescription*>(
      std::malloc(sizeof(FieldDescription) * static_cast<std::size_t>(count > 0 ? count : 1)));
  if (fields == nullptr) {
    columns = ColumnSet{};
    return false;
  }
  for (int f = 0; f < count; ++f) {
    fields[f] = describeField(table, f);
  }
  bool built = buildColumns(fields, count, withDeleted, columns);
  std::free(fields);
  return built;
}

std::size_t cutAtCharacter(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) {
    return name.size();
  }
  std::size_t length = limit;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
    --length;
  }
  return length;
}

bool limitColumnNames(ColumnSet& columns, std::size_t limit) {
  // As in buildColumns: the suffix the next name cut to the same one tries
  // first, those below having been taken.
  int* nextSuffix =
      static_cast<int*>(std::malloc(sizeof(int) * (columns.Count > 0 ? columns.Count : 1)));
  if (nextSuffix == nullptr) {
    return false;
  }
  for (int c = 0; c < columns.Count; ++c) {
    nextSuffix[c] = 2;
    Column& column = columns.Columns[c];
    // The names are the set's own bytes, written here in place.
    char* name = columns.Names + (column.Name.data() - columns.Names);
    std::size_t length = cutAtCharacter(column.Name, limit);
    column.Name = std::string_view(name, length);
    int first = columnNamed(columns.Columns, c, column.Name);
    if (first < 0) {
      continue;
    }
    for (int suffix = nextSuffix[first];; ++suffix) {
      char text[kSuffixRoom];
      std::size_t digits =
          static_cast<std::size_t>(std::snprintf(text, sizeof text, "_%d", suffix));
      // The bytes before `length` that no suffix has overwritten yet.
      length = cutAtCharacter(std::string_view(name, length), limit - digits);
      std::memcpy(name + length, text, digits);
      column.Name = std::string_view(name, length + digits);
      if (columnNamed(columns.Columns, c, column.Name) < 0) {
        nextSuffix[first] = suffix + 1;
        break;
      }
    }
  }
  std::free(nextSuffix);
  return true;
}

std::string_view tableStem(std::string_view path) {
  std::size_t start = path.find_last_of("/\\");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view name(path.data() + start, path.size() - start);
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 ? std::string_view(name.data(), dot) : name;
}

void freeColumns(ColumnSet& columns) {
  std::free(columns.Columns);
  std::free(columns.Names);
  columns = ColumnSet{};
}

}  // namespace dbfread
