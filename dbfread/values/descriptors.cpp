// The value reader's field descriptors: names, types, widths, the layout of
// the record and the bits of Visual FoxPro's _NullFlags.
#include "dbfread/values/descriptors.h"

#include <cstring>

#include "dbfread/util/ascii.h"
#include "dbfread/values/decoders.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/state.h"

namespace dbfread {

using namespace reader;

namespace {

// A field descriptor of 32 bytes (48 in dBASE 7, 16 in dBASE II). Numbers
// are little-endian.
//
//   OFFSET  SIZE  MEANING
//   0       11    name, NUL-padded (dBASE 7: 32 bytes)
//   11      1     type                                  (dBASE 7: 32)
//   12      4     offset in the record (Visual FoxPro; unused here;
//                 dBASE II: 2 bytes of an address)
//   16      1     width; a C field's low byte           (dBASE 7: 33; II: 12)
//   17      1     decimals; a C field's high width byte (dBASE 7: 34; II: 15)
//   18      1     Visual FoxPro's field flags
struct DescriptorLayout {
  std::size_t Size;
  std::size_t NameBytes;
  std::size_t TypeAt;
  std::size_t WidthAt;
  std::size_t DecimalsAt;
};
constexpr DescriptorLayout kDescriptor = {32, 11, 11, 16, 17};
constexpr DescriptorLayout kDBase7Descriptor = {48, 32, 32, 33, 34};
constexpr DescriptorLayout kDBase2Descriptor = {16, 11, 11, 12, 15};

const DescriptorLayout& layoutOf(FormatVariant variant) {
  switch (variant) {
    case FormatVariant::DBase7:
      return kDBase7Descriptor;
    case FormatVariant::DBase2:
      return kDBase2Descriptor;
    default:
      return kDescriptor;
  }
}

std::size_t firstDescriptorOf(FormatVariant variant) {
  switch (variant) {
    case FormatVariant::DBase7:
      return kDBase7HeaderSize;
    case FormatVariant::DBase2:
      return kDBase2FieldsAt;
    default:
      return kBaseHeaderSize;
  }
}
constexpr std::size_t kFieldFlagsAt = 18;
constexpr unsigned char kDescriptorEnd = 0x0D;
constexpr std::size_t kBacklinkSize = 263;  // Visual FoxPro's database path after the 0x0D
constexpr char kNullFlagsType = '0';
constexpr std::size_t kWidthHighShift = 8;

struct Widths {
  std::uint64_t Wide;    // C widths of two bytes
  std::uint64_t Narrow;  // C widths of byte 16 alone
};

std::size_t nameLength(const unsigned char* name, std::size_t bytes) {
  std::size_t length = 0;
  while (length < bytes && name[length] != 0) {
    ++length;
  }
  return length;
}

void report(const TableState& state, DefectKind kind, std::int32_t field, std::uint64_t offset,
            const unsigned char* bytes, std::size_t count) {
  reportDefect(state.OnDefect, state.DefectContext, kind, 0, field, offset, false, bytes, count);
}

// The descriptors present: they end at the 0x0D or at the header length.
std::size_t countDescriptors(const unsigned char* header, std::size_t length, std::size_t first,
                             const DescriptorLayout& layout, bool& terminated) {
  std::size_t count = 0;
  terminated = false;
  for (std::size_t at = first; at < length; at += layout.Size) {
    if (header[at] == kDescriptorEnd) {
      terminated = true;
      break;
    }
    if (at + layout.Size > length || count == static_cast<std::size_t>(kMaxValueFields)) {
      break;
    }
    ++count;
  }
  return count;
}

// The header length agrees with the descriptors when it ends after the 0x0D
// (and Visual FoxPro's backlink); a byte more, a backlink in a table of
// another variant and dBASE 7's field properties after it are as written.
bool headerLengthAgrees(const TableDescription& description, std::size_t terminatorAt) {
  std::size_t expected = terminatorAt + 1;
  bool visualFoxPro = description.Variant == FormatVariant::VisualFoxPro;
  if (visualFoxPro) {
    expected += kBacklinkSize;
  }
  std::size_t length = description.HeaderLength;
  if (description.Variant == FormatVariant::DBase2) {
    return true;  // a header of room for 32 descriptors, whatever follows the 0x0D
  }
  return length == expected || length == expected + 1 ||
         (!visualFoxPro && length == expected + kBacklinkSize) ||
         (description.Variant == FormatVariant::DBase7 && length > expected);
}

// Each V or Q field gets its length bit, then each nullable field its null
// bit, in field order.
DirectPath directPathOf(FieldKind kind, std::size_t width, bool keepPadding) {
  constexpr std::size_t kWord = 8;       // bytes tested at once
  constexpr std::size_t kTwoWords = 16;  // a number tested as two words
  constexpr std::size_t kDateWidth = 8;  // YYYYMMDD
  switch (kind) {
    case FieldKind::Character:
      if (width < kWord) {
        return DirectPath::ShortText;
      }
      return keepPadding ? DirectPath::KeptText : DirectPath::Text;
    case FieldKind::Number:
      if (width < kWord) {
        return width > 0 ? DirectPath::NarrowNumber : DirectPath::None;
      }
      return width <= kTwoWords ? DirectPath::ShortNumber : DirectPath::LongNumber;
    case FieldKind::Date:
      return width == kDateWidth ? DirectPath::Date : DirectPath::DecodeDate;
    case FieldKind::Logical:
      return width > 0 ? DirectPath::Logical : DirectPath::None;
    default:
      return DirectPath::None;
  }
}

void assignNullBits(TableState& state) {
  int next = 0;
  int capacity = state.HasNullFlags ? state.NullFlagsWidth * 8 : 0;
  for (int field = 0; field < state.FieldCount; ++field) {
    FieldLayout& fieldLayout = state.Layouts[field];
    bool varying =
        fieldLayout.Kind == FieldKind::Varchar || fieldLayout.Kind == FieldKind::Varbinary;
    bool nullable = (state.Fields[field].Flags & kFieldNullable) != 0;
    if (!varying && !nullable) {
      continue;
    }
    bool missing = false;
    if (varying) {
      missing = missing || next >= capacity;
      fieldLayout.LengthBit = next < capacity ? static_cast<std::int16_t>(next) : kNoBit;
      ++next;
    }
    if (nullable) {
      missing = missing || next >= capacity;
      fieldLayout.NullBit = next < capacity ? static_cast<std::int16_t>(next) : kNoBit;
      ++next;
    }
    if (missing) {
      report(state, DefectKind::BadNullFlags, field, 0, nullptr, 0);
    }
  }
}

void checkNames(const TableState& state, std::size_t first, std::size_t size) {
  for (int field = 0; field < state.FieldCount; ++field) {
    const char* name = state.Fields[field].Name;
    if (name[0] == '\0') {
      report(state, DefectKind::EmptyFieldName, field, first + field * size, nullptr, 0);
      continue;
    }
    for (int earlier = 0; earlier < field; ++earlier) {
      if (sameIgnoringAsciiCase(name, state.Fields[earlier].Name)) {
        report(state, DefectKind::DuplicateFieldName, field, first + field * size, nullptr, 0);
        break;
      }
    }
  }
}

}  // namespace

namespace reader {

LayoutSummary summarizeLayout(const TableState& state, const unsigned char* header,
                              std::size_t present) {
  const TableDescription& description = state.Description;
  const DescriptorLayout& layout = layoutOf(description.Variant);
  LayoutSummary summary{};
  summary.First = firstDescriptorOf(description.Variant);
  std::size_t length = present < description.HeaderLength ? present : description.HeaderLength;
  summary.Count = countDescriptors(header, length, summary.First, layout, summary.Terminated);
  summary.End = summary.First + summary.Count * layout.Size;
  summary.HeaderCut = !summary.Terminated && present < description.HeaderLength;
  summary.HeaderLengthAgrees = summary.Terminated && headerLengthAgrees(description, summary.End);

  // A C field's width takes two bytes, unless byte 16 alone agrees with the
  // record length and the two do not.
  Widths sums{1, 1};
  for (std::size_t index = 0; index < summary.Count; ++index) {
    const unsigned char* d = header + summary.First + index * layout.Size;
    std::uint64_t low = d[layout.WidthAt];
    bool character = d[layout.TypeAt] == 'C';
    sums.Narrow += low;
    sums.Wide += character ? low + (std::uint64_t{d[layout.DecimalsAt]} << kWidthHighShift) : low;
  }
  summary.NarrowCharacter =
      sums.Wide != description.RecordLength && sums.Narrow == description.RecordLength;
  summary.WidthSum = summary.NarrowCharacter ? sums.Narrow : sums.Wide;
  summary.RecordLengthAgrees = summary.WidthSum == description.RecordLength;
  return summary;
}

void readLayout(TableState& state, const unsigned char* header, const LayoutSummary& summary) {
  TableDescription& description = state.Description;
  bool visualFoxPro = description.Variant == FormatVariant::VisualFoxPro;
  const DescriptorLayout& layout = layoutOf(description.Variant);
  std::size_t first = summary.First;
  std::size_t count = summary.Count;
  bool narrowC = summary.NarrowCharacter;
  if (summary.HeaderCut) {
    // The widths of the descriptors cut off are unknown: the record length
    // is not held against those present.
    report(state, DefectKind::TruncatedHeader, kNoField, summary.End, nullptr, 0);
  } else if (!summary.Terminated) {
    report(state, DefectKind::MissingTerminator, kNoField, summary.End, nullptr, 0);
  } else if (!summary.HeaderLengthAgrees) {
    report(state, DefectKind::HeaderLengthMismatch, kNoField, 8, nullptr, 0);
  }
  if (!summary.RecordLengthAgrees && !summary.HeaderCut) {
    report(state, DefectKind::RecordLengthMismatch, kNoField, 10, nullptr, 0);
  }

  // Fields lie one after another from record byte 1, whatever offsets
  // Visual FoxPro stores.
  std::uint64_t offset = 1;
  state.FieldCount = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const unsigned char* d = header + first + index * layout.Size;
    char type = static_cast<char>(d[layout.TypeAt]);
    bool wide = type == 'C' && !narrowC;
    std::uint16_t width =
        wide ? static_cast<std::uint16_t>(d[layout.WidthAt] | (d[layout.DecimalsAt] << 8))
             : d[layout.WidthAt];
    std::uint64_t start = offset;
    offset += width;
    bool inside = start + width <= description.RecordLength;
    if (!inside) {
      // _NullFlags is no value field: the next value field has the index
      // that it would take.
      std::int32_t named =
          type == kNullFlagsType ? kNullFlagsField : static_cast<std::int32_t>(state.FieldCount);
      report(state, DefectKind::FieldOutsideRecord, named, first + index * layout.Size, d,
             layout.Size);
    }
    if (type == kNullFlagsType) {
      if (!state.HasNullFlags && inside) {
        state.HasNullFlags = true;
        state.NullFlagsOffset = static_cast<std::uint32_t>(start);
        state.NullFlagsWidth = width;
      }
      continue;
    }
    FieldDescription& field = state.Fields[state.FieldCount];
    std::size_t length = nameLength(d, layout.NameBytes);
    std::memcpy(field.Name, d, length);
    field.Name[length] = '\0';
    field.Type = type;
    field.Width = width;
    field.Decimals = wide ? 0 : d[layout.DecimalsAt];
    field.Offset = static_cast<std::uint32_t>(start);
    field.Flags = visualFoxPro ? d[kFieldFlagsAt] : 0;
    FieldLayout& fieldLayout = state.Layouts[state.FieldCount];
    fieldLayout.Kind = fieldKindOf(type, description.Variant);
    fieldLayout.Inside = inside;
    fieldLayout.Path = DirectPath::None;  // set once the null bits are known
    fieldLayout.BinaryPointer = visualFoxPro && width == 4;
    fieldLayout.LengthBit = kNoBit;
    fieldLayout.NullBit = kNoBit;
    fieldLayout.Decimals = field.Decimals;
    fieldLayout.Width = width;
    fieldLayout.Offset = static_cast<std::uint16_t>(inside ? start : 0);
    fieldLayout.Room =
        static_cast<std::uint32_t>(3 * (std::size_t{width} + 4) + field.Decimals + 32);
    field.IsMemo = fieldLayout.Kind == FieldKind::Memo;
    fieldLayout.Untranslated =
        (field.Flags & kFieldBinary) != 0 &&
        (fieldLayout.Kind == FieldKind::Character || fieldLayout.Kind == FieldKind::Varchar);
    fieldLayout.AsBytes = fieldLayout.Untranslated && state.BinaryFieldsAsBytes;
    field.IsBinary = fieldLayout.Kind == FieldKind::Varbinary || (field.IsMemo && type != 'M') ||
                     fieldLayout.AsBytes;
    field.Kind = columnKindOf(fieldLayout.Kind, field.IsBinary);
    ++state.FieldCount;
  }
  checkNames(state, first, layout.Size);
  assignNullBits(state);
  for (int field = 0; field < state.FieldCount; ++field) {
    FieldLayout& fieldLayout = state.Layouts[field];
    if (fieldLayout.Inside && fieldLayout.NullBit == kNoBit && !fieldLayout.Untranslated) {
      fieldLayout.Path = directPathOf(fieldLayout.Kind, fieldLayout.Width, state.KeepPadding);
    }
  }
}

}  // namespace reader

}  // namespace dbfread
