// The decoders of the value reader's fixed-width field types: each a small
// pure function from a field's bytes to a value or a defect.
#ifndef DBFREAD_VALUES_DECODERS_H
#define DBFREAD_VALUES_DECODERS_H

#include <cstddef>
#include <cstdint>

#include "dbfread/values.h"
#include "dbfread/values/state.h"

namespace dbfread::reader {

// What a decoder found: the value is set (perhaps Null) and `Defect` is
// meaningful when `HasDefect`.
struct DecodeOutcome {
  bool HasDefect;
  DefectKind Defect;
};

// The bytes of an exponent's text in a number's exponent form: "e-16383" and its NUL.
inline constexpr std::size_t kExponentTextRoom = 8;

// The room a number decoder of a field of `width` may write at `out`: the
// digits, a sign, a point, a leading zero and an exponent's text, with
// room to write out the common exponents in full.
inline constexpr std::size_t numberTextRoom(std::size_t width) { return width + 24; }

// N and F: the exact normalised decimal text: a view of `in` when the stored
// text is in that form, else written at `out` (numberTextRoom bytes). A
// number whose digits written out would take more than that room comes in
// exponent form: "1.5e-30". Digits beyond the field's decimals are kept.
DecodeOutcome decodeNumber(const unsigned char* in, std::size_t width, std::uint8_t decimals,
                           char* out, Value& value);
// Y: 64-bit little-endian ten-thousandths as text with 4 decimals (24 bytes at `out`).
DecodeOutcome decodeCurrency(const unsigned char* in, std::size_t width, char* out, Value& value);
DecodeOutcome decodeDate(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeLogical(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeInteger(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeInteger7(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeDouble(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeDouble7(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeDateTime(const unsigned char* in, std::size_t width, Value& value);
DecodeOutcome decodeTimestamp7(const unsigned char* in, std::size_t width, Value& value);

// The calendar date of day `ordinal`, where day 1 is 0001-01-01; false
// outside the years 1 to 9999.
bool dateOfOrdinal(std::int64_t ordinal, Date& date);

// How a field of `type` in `variant` decodes.
FieldKind fieldKindOf(char type, FormatVariant variant);

// The column kind of a field that decodes as `kind`; `binary` when its
// values come as bytes (FieldDescription::IsBinary).
ColumnKind columnKindOf(FieldKind kind, bool binary);

}  // namespace dbfread::reader

#endif
