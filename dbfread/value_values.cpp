// The value reader's values: one field of a record by its kind, text decoded
// by the table's code page, null and length bits, memo pointers.
#include <cstring>

#include "dbfread/value_decode.h"
#include "dbfread/value_table_state.h"

namespace dbfread {

using namespace reader;

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;  // the high bit of 8 bytes

bool isAscii(const unsigned char* in, std::size_t size) {
  std::size_t at = 0;
  std::uint64_t seen = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + at, sizeof word);
    seen |= word;
  }
  for (; at < size; ++at) {
    seen |= in[at];
  }
  return (seen & kHighBits) == 0;
}

// Blank padding is long in real tables: eight bytes at a time first.
std::size_t withoutTrailingBlanks(const unsigned char* in, std::size_t size) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
  while (size >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in + size - 8, sizeof word);
    if (word != kEightBlanks) {
      break;
    }
    size -= 8;
  }
  // The rest, at most 7, in halves.
  constexpr std::uint32_t kFourBlanks = 0x20202020u;
  if (size >= 4) {
    std::uint32_t word;
    std::memcpy(&word, in + size - 4, sizeof word);
    size -= word == kFourBlanks ? 4 : 0;
  }
  if (size >= 2 && in[size - 1] == ' ' && in[size - 2] == ' ') {
    size -= 2;
  }
  if (size >= 1 && in[size - 1] == ' ') {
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
    reportDefect(Decoder.OnDefect, Decoder.DefectContext, kind, Source.Number, Field, Offset,
                 false, Bytes, Width);
  }
};

void setText(const TableState& state, const ValueSite& site, const unsigned char* in,
             std::size_t size, char* out, Value& value) {
  value.Type = ValueType::Text;
  if (isAscii(in, size)) {
    std::memcpy(out, in, size);
    value.Text = std::string_view(out, size);
    return;
  }
  std::size_t unmappable = 0;
  std::size_t written = decodeValueText(state.Page, in, size, out, site.Decoder.Counts, unmappable);
  value.Type = ValueType::Text;
  value.Text = std::string_view(out, written);
  if (unmappable > 0) {
    site.report(DefectKind::Unmappable);
  }
}

// Copies `size` bytes to `out` a word at a time and tells whether they are
// all ASCII and free of NULs, the common text. The field's bytes from `size`
// to `width` are blanks (or kept padding), so the last word may pass `size`
// inside the field; `out` has room for it.
bool copyPlainText(const unsigned char* in, std::size_t size, std::size_t width, char* out) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t seen = 0;
  std::size_t at = 0;
  auto take = [&](std::size_t from) {
    std::uint64_t word;
    std::memcpy(&word, in + from, sizeof word);
    std::memcpy(out + from, &word, sizeof word);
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
        out[at] = static_cast<char>(c);
        seen |= c == 0 ? 0x80u : c;
      }
    }
  }
  return (seen & kHighBits) == 0;
}

// C: the text before the first NUL, trailing blanks dropped unless kept.
void decodeCharacter(const TableState& state, const ValueSite& site, char* out, Value& value) {
  const unsigned char* in = site.Bytes;
  std::size_t size = state.KeepPadding ? site.Width : withoutTrailingBlanks(in, site.Width);
  if (copyPlainText(in, size, site.Width, out)) {
    value.Type = ValueType::Text;
    value.Text = std::string_view(out, size);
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
Status decodeMemo(const TableState& state, const FieldState& kind, const ValueSite& site,
                  Value& value, Error& error) {
  value.Type = ValueType::Null;
  if (!state.Memo.File.IsOpen) {
    return Status::Ok;
  }
  MemoLocation location{};
  int failure = locateMemo(state.Memo, site.Bytes, site.Width, kind.BinaryPointer, location);
  if (failure != 0) {
    return systemFailure(error, failure);
  }
  if (location.Lookup == MemoLookup::Empty) {
    return Status::Ok;
  }
  if (location.HasDefect || location.Lookup == MemoLookup::Defect) {
    ++site.Decoder.Counts.Defects;
    reportDefect(site.Decoder.OnDefect, site.Decoder.DefectContext, location.Defect,
                 site.Source.Number, site.Field,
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

}  // namespace

namespace reader {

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

}  // namespace reader

Status readValue(const Table& table, Decoder& decoder, const Record& record, int field,
                 Value& value, Error& error) {
  const TableState& state = stateOf(table);
  DecoderState& decoding = stateOf(decoder);
  // Type tells which members hold the value; the others are left as they are.
  value.Type = ValueType::Null;
  value.Binary = false;
  value.UnknownType = false;
  value.Text = std::string_view();
  if (field < 0 || field >= state.FieldCount || !state.Kinds[field].Inside) {
    return Status::Ok;
  }
  const FieldState& kind = state.Kinds[field];
  if (decoding.LastRecord != record.Bytes || decoding.LastNumber != record.Number ||
      decoding.Used > kValueArea) {
    decoding.LastRecord = record.Bytes;
    decoding.LastNumber = record.Number;
    decoding.Used = 0;
  }
  std::size_t room = kind.Room;
  if (decoding.Used + room > kValueArea) {
    decoding.Used = 0;  // a record read many times over: its first values go
  }
  char* out = decoding.Area + decoding.Used;
  const unsigned char* bytes = record.Bytes + kind.Offset;
  ValueSite site{decoding, record, field, record.Offset + kind.Offset, bytes, kind.Width};
  if (kind.NullBit != kNoBit && bitOf(state, record, kind.NullBit)) {
    return Status::Ok;
  }
  DecodeOutcome outcome{false, DefectKind::BadNumber};
  switch (kind.Kind) {
    case FieldKind::Character:
      decodeCharacter(state, site, out, value);
      break;
    case FieldKind::Number:
      outcome = decodeNumber(bytes, kind.Width, kind.Decimals, out, value);
      break;
    case FieldKind::Date:
      outcome = decodeDate(bytes, kind.Width, value);
      break;
    case FieldKind::Logical:
      outcome = decodeLogical(bytes, kind.Width, value);
      break;
    case FieldKind::Integer:
      outcome = decodeInteger(bytes, kind.Width, value);
      break;
    case FieldKind::Integer7:
      outcome = decodeInteger7(bytes, kind.Width, value);
      break;
    case FieldKind::Double:
      outcome = decodeDouble(bytes, kind.Width, value);
      break;
    case FieldKind::Double7:
      outcome = decodeDouble7(bytes, kind.Width, value);
      break;
    case FieldKind::Currency:
      outcome = decodeCurrency(bytes, kind.Width, out, value);
      break;
    case FieldKind::DateTime:
      outcome = decodeDateTime(bytes, kind.Width, value);
      break;
    case FieldKind::Timestamp7:
      outcome = decodeTimestamp7(bytes, kind.Width, value);
      break;
    case FieldKind::Varchar:
    case FieldKind::Varbinary: {
      // With its length bit set, the last byte holds the length.
      std::size_t length = kind.Width;
      if (kind.LengthBit != kNoBit && bitOf(state, record, kind.LengthBit) && length > 0) {
        length = bytes[kind.Width - 1];
        if (length >= kind.Width) {
          outcome = DecodeOutcome{true, DefectKind::BadVarLength};
          break;
        }
      }
      if (kind.Kind == FieldKind::Varchar) {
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
      Status status = decodeMemo(state, kind, site, value, error);
      value.Binary = state.Fields[field].IsBinary;
      return status;
    }
    case FieldKind::Unknown: {
      std::size_t size = kind.Width;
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
  if (value.Type == ValueType::Text || value.Type == ValueType::Number ||
      value.Type == ValueType::Bytes) {
    decoding.Used += value.Text.size();
  }
  return Status::Ok;
}

}  // namespace dbfread
