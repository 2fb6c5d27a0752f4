// Column names and kinds from a table's fields.
#include "dbfexport/column_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/formats/value_text.h"
#include "dbfexport/output_buffer.h"

namespace dbfread::exporter {

namespace {

constexpr char kDeletedName[] = "_deleted";
constexpr std::size_t kSuffixRoom = 16;  // "_" and a count, or "FIELD_" and a position

// Code page 437's upper half, 0x80 to 0xFF.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The length of the UTF-8 sequence at `p`, or 0 when none starts there.
std::size_t sequenceLength(const unsigned char* p, std::size_t left) {
  unsigned char c = p[0];
  std::size_t length;
  std::uint32_t lowest;
  if (c < 0x80) {
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    length = 2, lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) {
    return 0;
  }
  std::uint32_t point = c & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      return 0;
    }
    point = (point << 6) | (p[i] & 0x3F);
  }
  bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  return point < lowest || point > 0x10FFFF || surrogate ? 0 : length;
}

bool isUtf8(std::string_view bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t length = sequenceLength(p, left);
    if (length == 0) {
      return false;
    }
    p += length;
    left -= length;
  }
  return true;
}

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

bool taken(const Column* columns, int count, std::string_view name) {
  for (int i = 0; i < count; ++i) {
    if (sameName(columns[i].Name, name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::size_t namesAsUtf8(std::string_view bytes, char* out) {
  if (isUtf8(bytes)) {
    std::memcpy(out, bytes.data(), bytes.size());
    return bytes.size();
  }
  char* start = out;
  for (unsigned char c : bytes) {
    std::uint32_t point = c < 0x80 ? c : kCp437High[c - 0x80];
    if (point < 0x80) {
      *out++ = static_cast<char>(point);
    } else if (point < 0x800) {
      *out++ = static_cast<char>(0xC0 | (point >> 6));
      *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (point >> 12));
      *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return static_cast<std::size_t>(out - start);
}

std::string_view shownName(std::string_view bytes, char* out) {
  char utf8[kMaxFieldNameBytes * 3];
  std::size_t length = namesAsUtf8(bytes.substr(0, kMaxFieldNameBytes), utf8);
  static_assert(kShownNameSize > sizeof utf8 * kMostEscapedBytes);
  return std::string_view(
      out, static_cast<std::size_t>(
               writeEscaped(out, std::string_view(utf8, length), Escape::Name) - out));
}

ColumnKind kindOfField(const FieldDescription& field) {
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

void buildColumns(const FieldDescription* fields, int fieldCount, bool withDeleted,
                  ColumnSet& columns) {
  int count = fieldCount + (withDeleted ? 1 : 0);
  std::size_t perName = kMaxFieldNameBytes * 3 + kSuffixRoom;
  columns.Columns = static_cast<Column*>(std::malloc(sizeof(Column) * (count > 0 ? count : 1)));
  columns.Names = static_cast<char*>(std::malloc(perName * (count > 0 ? count : 1)));
  if (columns.Columns == nullptr || columns.Names == nullptr) {
    outOfMemory();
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
    std::size_t stored = std::strlen(field.Name);
    while (stored > 0 && field.Name[stored - 1] == ' ') {
      --stored;
    }
    std::size_t length = namesAsUtf8(std::string_view(field.Name, stored), next);
    if (length == 0) {
      length = static_cast<std::size_t>(std::snprintf(next, kSuffixRoom, "FIELD_%d", f + 1));
    }
    if (taken(columns.Columns, columns.Count, std::string_view(next, length))) {
      for (int suffix = 2;; ++suffix) {
        std::size_t total = length + static_cast<std::size_t>(
                                         std::snprintf(next + length, kSuffixRoom, "_%d", suffix));
        if (!taken(columns.Columns, columns.Count, std::string_view(next, total))) {
          length = total;
          break;
        }
      }
    }
    columns.Columns[columns.Count++] = {std::string_view(next, length), kindOfField(field),
                                        field.Type, field.Width, field.Decimals};
    next += perName;
  }
}

void freeColumns(ColumnSet& columns) {
  std::free(columns.Columns);
  std::free(columns.Names);
  columns = ColumnSet{};
}

}  // namespace dbfread::exporter
