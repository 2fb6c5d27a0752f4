// The value reader's values: one field of a record by its kind, text decoded
// by the table's code page, null and length bits, memo pointers; the
// decoder's handler and counters.
#include <cstring>

#include "dbfread/util/ascii.h"
#include "dbfread/util/words.h"
#include "dbfread/values/decoders.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/named_blocks.h"
#include "dbfread/values/state.h"
#include "dbfread/values/stored_forms.h"

namespace dbfread {

using namespace reader;

namespace {

// Blank padding is long in real tables: eight bytes at a time, the last
// word's blanks counted at once.
std::size_t withoutTrailingBlanks(const unsigned char* in, std::size_t size) {
  while (size >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in + size - 8, sizeof word);
    if (word != kEightBlanks) {
      return size - 7 + lastMarked(markOther(word, kEightBlanks));
    }
    size -= 8;
  }
  while (size > 0 && in[size - 1] == ' ') {
    --size;
  }
  return size;
}

bool bitOf(const TableState& state, const Record& record, int bit) {
  const unsigned char* flags = record.Bytes + state.NullFlagsOffset;
  return (flags[bit >> 3] >> (bit & 7) & 1) != 0;
}

// Where a value's defects go, with the field's bytes.
struct ValueSite {
  DecoderState& Decoder;
  const dbfread::Record& Source;
  int Field;
  std::uint64_t Offset;
  const unsigned char* Bytes;
  std::size_t Width;

  void report(DefectKind kind) const {
    ++Decoder.Counts.Defects;
    reportDefect(Decoder.OnDefect, Decoder.DefectContext, kind, Source.Number, Field, Offset, false,
                 Bytes, Width);
  }
};

// Decodes `size` bytes of text at `in` to UTF-8 at `out` (room for
// 3 * (size + 4) bytes) by `page`, or, when it is nullptr, as UTF-8 if valid
// and else as cp437, counting the choice; sets `unmappable` to the bytes that
// became U+FFFD. Returns the bytes written.
std::size_t decodeValueText(const CodePage* page, const unsigned char* in, std::size_t size,
                            char* out, DecoderCounts& counts, std::size_t& unmappable) {
  unmappable = 0;
  if (isAscii(in, size)) {
    std::memcpy(out, in, size);
    return size;
  }
  if (page == nullptr) {
    if (isValidUtf8(in, size)) {
      ++counts.Utf8Values;
      std::memcpy(out, in, size);
      return size;
    }
    ++counts.Cp437Values;
    page = &cp437CodePage();
  }
  DecodeState state{};
  return decodeText(*page, in, size, out, state, true, unmappable);
}

// A non-ASCII value of a declared single-byte page, counted by whether it
// is valid UTF-8 too: a table whose every such value is was likely written
// in UTF-8 whatever it declares. Once one is not, the question is settled
// and the later ones are counted untested.
void countDeclaredText(const TableState& state, DecoderCounts& counts, const unsigned char* in,
                       std::size_t size) {
  if (state.SingleBytePage) {
    bool utf8 = counts.DeclaredOtherValues == 0 && isValidUtf8(in, size);
    ++(utf8 ? counts.DeclaredUtf8Values : counts.DeclaredOtherValues);
  }
}

void setText(const TableState& state, const ValueSite& site, const unsigned char* in,
             std::size_t size, char* out, Value& value) {
  value.Type = ValueType::Text;
  if (isAscii(in, size)) {
    std::memcpy(out, in, size);
    value.Text = std::string_view(out, size);
    return;
  }
  countDeclaredText(state, site.Decoder.Counts, in, size);
  std::size_t unmappable = 0;
  std::size_t written = decodeValueText(state.Page, in, size, out, site.Decoder.Counts, unmappable);
  value.Type = ValueType::Text;
  value.Text = std::string_view(out, written);
  if (unmappable > 0) {
    site.report(DefectKind::Unmappable);
  }
}

// A field flagged binary (kFieldBinary): its bytes were stored without
// translation, so they are UTF-8 where valid as such, else the table's
// code page; or, when asked for, the bytes themselves. A NUL is data.
void setUntranslated(const TableState& state, const ValueSite& site, const FieldLayout& layout,
                     const unsigned char* in, std::size_t size, char* out, Value& value) {
  if (layout.AsBytes) {
    std::memcpy(out, in, size);
    value.Type = ValueType::Bytes;
    value.Binary = true;
    value.Text = std::string_view(out, size);
    return;
  }
  if (state.Page != nullptr && !isAscii(in, size) && isValidUtf8(in, size)) {
    std::memcpy(out, in, size);
    value.Type = ValueType::Text;
    value.Text = std::string_view(out, size);
    return;
  }
  setText(state, site, in, size, out, value);  // undeclared: UTF-8 or cp437 already
}

// Tells whether `size` bytes are all ASCII and free of NULs, the common
// text, a word at a time. The field's bytes from `size` to `width` are blanks
// (or kept padding), so the last word may pass `size` inside the field.
bool isPlainText(const unsigned char* in, std::size_t size, std::size_t width) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t seen = 0;
  std::size_t at = 0;
  auto take = [&](std::size_t from) {
    std::uint64_t word;
    std::memcpy(&word, in + from, sizeof word);
    seen |= word | ((word - kOnes) & ~word);  // high bytes, and the high bit of each 0
  };
  for (; at + 8 <= size; at += 8) {
    take(at);
  }
  if (at < size) {
    if (at + 8 <= width) {
      take(at);
    } else if (size >= 8) {
      take(size - 8);
    } else {
      for (; at < size; ++at) {
        unsigned char c = in[at];
        seen |= c == 0 ? 0x80u : c;
      }
    }
  }
  return (seen & kWordHighBits) == 0;
}

// C: the text before the first NUL, trailing blanks dropped unless kept;
// a field flagged binary is all data, and as bytes keeps its whole width.
void decodeCharacter(const TableState& state, const FieldLayout& layout, const ValueSite& site,
                     char* out, Value& value) {
  const unsigned char* in = site.Bytes;
  bool keep = state.KeepPadding || layout.AsBytes;
  std::size_t size = keep ? site.Width : withoutTrailingBlanks(in, site.Width);
  if (layout.Untranslated) {
    setUntranslated(state, site, layout, in, size, out, value);
    return;
  }
  if (isPlainText(in, size, site.Width)) {
    // ASCII is itself in every code page: the record's own bytes.
    value.Type = ValueType::Text;
    value.Text = std::string_view(reinterpret_cast<const char*>(in), size);
    return;
  }
  const void* nul = std::memchr(in, 0, size);
  if (nul != nullptr) {
    size = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - in);
    for (std::size_t at = size + 1; at < site.Width; ++at) {
      if (in[at] != ' ' && in[at] != 0) {
        site.report(DefectKind::TextAfterNul);
        break;
      }
    }
    if (!state.KeepPadding) {
      size = withoutTrailingBlanks(in, size);
    }
  }
  setText(state, site, in, size, out, value);
}

// A memo value: the pointer located in the memo file.
Status decodeMemo(const TableState& state, const FieldLayout& layout, const ValueSite& site,
                  Value& value, Error& error) {
  value.Type = ValueType::Null;
  if (!state.Memo.File.IsOpen) {
    return Status::Ok;
  }
  MemoLocation location{};
  NamedBlockLookup lookup{&state, &site.Decoder};
  NamedBlocks named = namedBlocksOf(lookup);
  int failure = locateMemo(state.Memo, site.Bytes, site.Width, layout.BinaryPointer, location,
                           &site.Decoder.Memos, &named);
  if (failure != 0) {
    return memoFailure(error, failure);
  }
  if (location.Lookup == MemoLookup::Empty) {
    return Status::Ok;
  }
  if (location.HasDefect || location.Lookup == MemoLookup::Defect) {
    ++site.Decoder.Counts.Defects;
    reportDefect(
        site.Decoder.OnDefect, site.Decoder.DefectContext, location.Defect, site.Source.Number,
        site.Field,
        location.DefectInMemoFile ? location.DefectOffset : site.Offset + location.DefectOffset,
        location.DefectInMemoFile, site.Bytes, site.Width);
  }
  // A memo found with a defect still gives what the file holds of it.
  if (location.Lookup != MemoLookup::Found) {
    return Status::Ok;
  }
  value.Type = ValueType::Memo;
  value.Memo = location.Handle;
  return Status::Ok;
}

// Type tells which members hold the value; the others are left as they are.
void clearValue(Value& value) {
  value.Type = ValueType::Null;
  value.Binary = false;
  value.UnknownType = false;
  value.Text = std::string_view();
}

// The decoder's area holds the values of one record at a time.
void beginRecord(DecoderState& decoding, const Record& record) {
  if (decoding.LastRecord != record.Bytes || decoding.LastNumber != record.Number ||
      decoding.Used > kValueArea) {
    decoding.LastRecord = record.Bytes;
    decoding.LastNumber = record.Number;
    decoding.Used = 0;
  }
}

// One field of a record, by the kind its descriptor gave it at open.
Status decodeField(const TableState& state, DecoderState& decoding, const Record& record, int field,
                   Value& value, Error& error) {
  clearValue(value);
  const FieldLayout& layout = state.Layouts[field];
  if (!layout.Inside) {
    return Status::Ok;
  }
  std::size_t room = layout.Room;
  if (decoding.Used + room > kValueArea) {
    decoding.Used = 0;  // a record read many times over: its first values go
  }
  char* out = decoding.Area + decoding.Used;
  const unsigned char* bytes = record.Bytes + layout.Offset;
  ValueSite site{decoding, record, field, record.Offset + layout.Offset, bytes, layout.Width};
  if (layout.NullBit != kNoBit && bitOf(state, record, layout.NullBit)) {
    return Status::Ok;
  }
  DecodeOutcome outcome{false, DefectKind::BadNumber};
  switch (layout.Kind) {
    case FieldKind::Character:
      decodeCharacter(state, layout, site, out, value);
      break;
    case FieldKind::Number:
      outcome = decodeNumber(bytes, layout.Width, layout.Decimals, out, value);
      break;
    case FieldKind::Date:
      outcome = decodeDate(bytes, layout.Width, value);
      break;
    case FieldKind::Logical:
      outcome = decodeLogical(bytes, layout.Width, value);
      break;
    case FieldKind::Integer:
      outcome = decodeInteger(bytes, layout.Width, value);
      break;
    case FieldKind::Integer7:
      outcome = decodeInteger7(bytes, layout.Width, value);
      break;
    case FieldKind::Double:
      outcome = decodeDouble(bytes, layout.Width, value);
      break;
    case FieldKind::Double7:
      outcome = decodeDouble7(bytes, layout.Width, value);
      break;
    case FieldKind::Currency:
      outcome = decodeCurrency(bytes, layout.Width, out, value);
      break;
    case FieldKind::DateTime:
      outcome = decodeDateTime(bytes, layout.Width, value);
      break;
    case FieldKind::Timestamp7:
      outcome = decodeTimestamp7(bytes, layout.Width, value);
      break;
    case FieldKind::Varchar:
    case FieldKind::Varbinary: {
      // With its length bit set, the last byte holds the length.
      std::size_t length = layout.Width;
      if (layout.LengthBit != kNoBit && bitOf(state, record, layout.LengthBit) && length > 0) {
        length = bytes[layout.Width - 1];
        if (length >= layout.Width) {
          outcome = DecodeOutcome{true, DefectKind::BadVarLength};
          break;
        }
      }
      if (layout.Untranslated) {
        setUntranslated(state, site, layout, bytes, length, out, value);
      } else if (layout.Kind == FieldKind::Varchar) {
        setText(state, site, bytes, length, out, value);
      } else {
        std::memcpy(out, bytes, length);
        value.Type = ValueType::Bytes;
        value.Binary = true;
        value.Text = std::string_view(out, length);
      }
      break;
    }
    case FieldKind::Memo: {
      Status status = decodeMemo(state, layout, site, value, error);
      value.Binary = state.Fields[field].IsBinary;
      return status;
    }
    case FieldKind::Unknown: {
      std::size_t size = layout.Width;
      while (size > 0 && (bytes[size - 1] == ' ' || bytes[size - 1] == 0)) {
        --size;
      }
      setText(state, site, bytes, size, out, value);
      value.UnknownType = true;
      break;
    }
  }
  if (outcome.HasDefect) {
    value.Type = ValueType::Null;
    site.report(outcome.Defect);
  }
  // Text taken as the record holds it takes none of the area.
  if (value.Type != ValueType::Null && value.Text.data() == out) {
    decoding.Used += value.Text.size();
  }
  return Status::Ok;
}

// What one pass over a C field found.
enum class TextScan : std::uint8_t { Plain, HighBytes, Nul };

// A field of at least 8 bytes in one pass of words without branches, the
// last read back from the field's end: `size` becomes its length without
// trailing blanks (unless kept), and the result says whether it is all ASCII
// without NULs, has a NUL among ASCII bytes, or has bytes beyond ASCII (and
// perhaps a NUL, which decodeSingleByteText finds).
DBFREAD_INLINE TextScan scanText(const unsigned char* in, std::size_t& size, bool keepPadding) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::size_t width = size;
  std::uint64_t high = 0;
  std::uint64_t borrows = 0;  // among bytes below 0x80, a high bit here is a 0 byte
  // Where the last word but blanks ends (0 for none): selected, not branched
  // on, the word itself read again once at the end.
  std::size_t lastEnd = 0;
  auto take = [&](std::size_t from) {
    std::uint64_t word = loadWord(in + from);
    high |= word;
    borrows |= word - kOnes;
    lastEnd = word == kEightBlanks ? lastEnd : from + 8;
  };
  std::size_t at = 0;
  for (; at + 8 <= width; at += 8) {
    take(at);
  }
  if (at < width) {
    take(width - 8);
  }
  std::size_t end =
      lastEnd == 0 ? 0
                   : lastEnd - 7 + lastMarked(markOther(loadWord(in + lastEnd - 8), kEightBlanks));
  if (!keepPadding) {
    size = end;
  }
  if ((high & kWordHighBits) != 0) {
    return TextScan::HighBytes;
  }
  return (borrows & kWordHighBits) != 0 ? TextScan::Nul : TextScan::Plain;
}

// Text of a single-byte page, by the page's UTF-8 of each byte without a
// branch, eight ASCII bytes at once; false for a NUL or a byte the page
// leaves undefined, which the full decoding reports.
bool decodeSingleByteText(const TableState& state, const unsigned char* in, std::size_t size,
                          char* out, std::size_t& written) {
  char* const start = out;
  std::uint32_t missing = 0;
  // Four bytes written, as many kept as the character has: the area has
  // room for 3 * (size + 4).
  auto put = [&](unsigned char c) {
    std::memcpy(out, &state.ByteUtf8[c], sizeof state.ByteUtf8[c]);
    std::uint32_t length = state.ByteUtf8Length[c];
    missing |= length == 0 ? 1u : 0u;
    out += length;
  };
  // The ASCII bytes before the first byte beyond ASCII (or NUL) of each word
  // go at once; a 0 byte's borrow marks only bytes after it.
  std::size_t at = 0;
  while (at + 8 <= size) {
    std::uint64_t word = loadWord(in + at);
    std::uint64_t marks = (word | ((word - 0x0101010101010101u) & ~word)) & kWordHighBits;
    std::memcpy(out, &word, sizeof word);
    if (marks == 0) {
      out += 8;
      at += 8;
      continue;
    }
    std::size_t ascii = firstMarked(marks);
    out += ascii;
    at += ascii;
    put(in[at++]);
  }
  for (; at < size; ++at) {
    put(in[at]);
  }
  written = static_cast<std::size_t>(out - start);
  return missing == 0;
}

// A stored normal number as its own text, else decodeNumber's text in the
// area; false for a defect or an area without room.
DBFREAD_INLINE bool numberValue(DecoderState& decoding, const FieldLayout& layout,
                                const unsigned char* in, bool stored, std::size_t start,
                                Value& value) {
  if (stored) {
    value.Type = ValueType::Number;
    value.Text = std::string_view(reinterpret_cast<const char*>(in + start), layout.Width - start);
    return true;
  }
  // A blank number, common in real tables, is null at once.
  std::size_t padding = 0;
  while (padding < layout.Width && isPadding(in[padding])) {
    ++padding;
  }
  if (padding == layout.Width) {
    value.Type = ValueType::Null;
    value.Text = std::string_view();
    return true;
  }
  if (decoding.Used + layout.Room > kValueArea) {
    return false;
  }
  value.Text = std::string_view();
  char* out = decoding.Area + decoding.Used;
  if (decodeNumber(in, layout.Width, layout.Decimals, out, value).HasDefect) {
    return false;
  }
  if (value.Type == ValueType::Number && value.Text.data() == out) {
    decoding.Used += value.Text.size();
  }
  return true;
}

// C text found by a scan: a view of the record when plain, else a
// single-byte page's decoding in the area.
DBFREAD_INLINE bool textValue(const TableState& state, DecoderState& decoding,
                              const FieldLayout& layout, const unsigned char* in, std::size_t size,
                              TextScan scan, Value& value) {
  if (scan == TextScan::Plain) {
    value.Type = ValueType::Text;
    value.Text = std::string_view(reinterpret_cast<const char*>(in), size);
    return true;
  }
  if (scan == TextScan::Nul || !state.SingleBytePage || decoding.Used + layout.Room > kValueArea) {
    return false;
  }
  char* out = decoding.Area + decoding.Used;
  std::size_t written = 0;
  if (!decodeSingleByteText(state, in, size, out, written)) {
    return false;
  }
  countDeclaredText(state, decoding.Counts, in, size);
  decoding.Used += written;
  value.Type = ValueType::Text;
  value.Text = std::string_view(out, written);
  return true;
}

// The common values without the full decoding, by the path the field's kind
// and width chose at open: C text that is ASCII (a view of the record) or of
// a single-byte page, and N, F, D and L without a defect. False leaves the
// value to decodeField, which reports what this passed over.
DBFREAD_INLINE bool directValue(const TableState& state, DecoderState& decoding,
                                const FieldLayout& layout, const unsigned char* in, Value& value) {
  // Text and numbers set Text on every success (and decodeField clears all
  // on a failure), so only the other paths empty it.
  value.Binary = false;
  value.UnknownType = false;
  const std::size_t width = layout.Width;
  std::size_t start = 0;
  switch (layout.Path) {
    case DirectPath::Text: {
      std::size_t size = width;
      TextScan scan = scanText(in, size, false);
      return textValue(state, decoding, layout, in, size, scan, value);
    }
    case DirectPath::KeptText: {
      std::size_t size = width;
      TextScan scan = scanText(in, size, true);
      return textValue(state, decoding, layout, in, size, scan, value);
    }
    case DirectPath::ShortText: {
      std::size_t size = state.KeepPadding ? width : withoutTrailingBlanks(in, width);
      TextScan scan = isPlainText(in, size, width) ? TextScan::Plain : TextScan::HighBytes;
      return textValue(state, decoding, layout, in, size, scan, value);
    }
    case DirectPath::ShortNumber: {
      bool stored =
          !endsInPadding(in, width) && isShortStoredNormalNumber(in, width, layout.Decimals, start);
      return numberValue(decoding, layout, in, stored, start, value);
    }
    case DirectPath::LongNumber: {
      bool stored =
          !endsInPadding(in, width) && isLongStoredNormalNumber(in, width, layout.Decimals, start);
      return numberValue(decoding, layout, in, stored, start, value);
    }
    case DirectPath::NarrowNumber: {
      bool stored = !endsInPadding(in, width) &&
                    isNarrowStoredNormalNumber(in, width, layout.Decimals, start);
      return numberValue(decoding, layout, in, stored, start, value);
    }
    case DirectPath::Date:
      value.Text = std::string_view();
      if (isStoredEightByteDate(in, value.Calendar)) {
        value.Type = ValueType::Date;
        return true;
      }
      return !decodeDate(in, width, value).HasDefect;
    case DirectPath::DecodeDate:
      value.Text = std::string_view();
      return !decodeDate(in, width, value).HasDefect;
    case DirectPath::Logical:
      value.Text = std::string_view();
      return isStoredLogical(in[0], value);
    case DirectPath::None:
      break;
  }
  return false;
}

}  // namespace

Status readValue(const Table& table, Decoder& decoder, const Record& record, int field,
                 Value& value, Error& error) {
  const TableState& state = stateOf(table);
  if (field < 0 || field >= state.FieldCount) {
    clearValue(value);
    return Status::Ok;
  }
  DecoderState& decoding = stateOf(decoder);
  beginRecord(decoding, record);
  const FieldLayout& layout = state.Layouts[field];
  if (directValue(state, decoding, layout, record.Bytes + layout.Offset, value)) {
    return Status::Ok;
  }
  return decodeField(state, decoding, record, field, value, error);
}

Status readValues(const Table& table, Decoder& decoder, const Record& record, Value* values,
                  Error& error) {
  const TableState& state = stateOf(table);
  DecoderState& decoding = stateOf(decoder);
  beginRecord(decoding, record);
  const int count = state.FieldCount;
  for (int field = 0; field < count; ++field) {
    const FieldLayout& layout = state.Layouts[field];
    if (directValue(state, decoding, layout, record.Bytes + layout.Offset, values[field])) {
      continue;
    }
    Status status = decodeField(state, decoding, record, field, values[field], error);
    if (status != Status::Ok) {
      for (int rest = field + 1; rest < count; ++rest) {
        clearValue(values[rest]);
      }
      return status;
    }
  }
  return Status::Ok;
}

void resetDecoder(Decoder& decoder, DefectHandler onDefect, void* context) {
  DecoderState& decoding = stateOf(decoder);
  decoding.OnDefect = onDefect;
  decoding.DefectContext = context;
  decoding.Counts = DecoderCounts{};
  decoding.LastRecord = nullptr;
  decoding.LastNumber = 0;
  decoding.Used = 0;
  decoding.Memos.Measured = MeasuredMemos{};
  decoding.Memos.Window.Serial = 0;
  decoding.Named.Serial = 0;
}

DecoderCounts decoderCounts(const Decoder& decoder) { return stateOf(decoder).Counts; }

void addDecoderCounts(DecoderCounts& total, const DecoderCounts& more) {
  total.Utf8Values += more.Utf8Values;
  total.Cp437Values += more.Cp437Values;
  total.Defects += more.Defects;
  total.DeclaredUtf8Values += more.DeclaredUtf8Values;
  total.DeclaredOtherValues += more.DeclaredOtherValues;
}

DecoderCounts decoderCountsSince(const DecoderCounts& before, const DecoderCounts& after) {
  return DecoderCounts{after.Utf8Values - before.Utf8Values, after.Cp437Values - before.Cp437Values,
                       after.Defects - before.Defects,
                       after.DeclaredUtf8Values - before.DeclaredUtf8Values,
                       after.DeclaredOtherValues - before.DeclaredOtherValues};
}

}  // namespace dbfread
