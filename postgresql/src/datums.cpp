// The reader's values as datums of the types that carry them.
#include "postgresql/src/datums.h"

#include <cstring>

namespace dbf_fdw {

namespace {

constexpr int kFastNumericDigits = 18;    // digits that always fit in an int64
constexpr std::size_t kNumberRoom = 128;  // a number's text on the stack; longer ones palloc'd
// Indexed by DatumType, so the order here must follow the enumerators.
constexpr Oid kTypeOids[kDatumTypes] = {BOOLOID, INT4OID,  INT8OID, FLOAT8OID,   NUMERICOID,
                                        TEXTOID, BYTEAOID, DATEOID, TIMESTAMPOID};

// The replacement character written for each NUL: PostgreSQL's text holds
// none, and the export writes it so.
void appendText(StringInfo out, std::string_view text) {
  std::size_t start = 0;
  // Each round writes the piece before a NUL and then the replacement; what follows the last NUL,
  // or the whole text if there is none, is appended after the loop.
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string_view::npos; start = nul + 1) {
    appendBinaryStringInfo(out, text.data() + start, static_cast<int>(nul - start));
    appendBinaryStringInfo(out, dbfread::kReplacementCharacter.data(),
                           static_cast<int>(dbfread::kReplacementCharacter.size()));
  }
  appendBinaryStringInfo(out, text.data() + start, static_cast<int>(text.size() - start));
}

// A varlena whose bytes are `out` past its header: text in the server's
// encoding, checked, or bytes as they are.
Datum finishVarlena(StringInfo out, bool isText) {
  if (isText && out->len > VARHDRSZ) {
    char* body = out->data + VARHDRSZ;
    int length = out->len - VARHDRSZ;
    // pg_any_to_server hands back its argument when nothing had to be converted, and the buffer
    // itself then becomes the datum. A converted text is a new C string, which cstring_to_text can
    // measure because appendText has already replaced the NULs.
    char* server = pg_any_to_server(body, length, PG_UTF8);
    if (server != body) {
      return PointerGetDatum(cstring_to_text(server));
    }
  }
  // `len` counts the header too, as SET_VARSIZE expects.
  SET_VARSIZE(out->data, out->len);
  return PointerGetDatum(out->data);
}

void startVarlena(StringInfo out, uint64 expected) {
  initStringInfo(out);
  // `expected` is just a hint: with 0 or a very large number the buffer starts small and grows as
  // it is filled. The bound also keeps the cast to int in range.
  if (expected > 0 && expected < MaxAllocSize / 2) {
    enlargeStringInfo(out, static_cast<int>(expected) + VARHDRSZ);
  }
  // The blanks hold the header's place until finishVarlena writes the size over them, so the
  // contents need not be moved.
  appendStringInfoSpaces(out, VARHDRSZ);
}

Datum textOrBytes(std::string_view text, bool isText) {
  if (!isText || text.find('\0') == std::string_view::npos) {
    // No NUL to replace: text needs at most a check or a conversion.
    if (isText) {
      char* server = pg_any_to_server(text.data(), static_cast<int>(text.size()), PG_UTF8);
      if (server != text.data()) {
        return PointerGetDatum(cstring_to_text(server));
      }
    }
    // The bytes are copied, so the datum does not point into the reader's text.
    bytea* bytes = static_cast<bytea*>(palloc(text.size() + VARHDRSZ));
    SET_VARSIZE(bytes, text.size() + VARHDRSZ);
    memcpy(VARDATA(bytes), text.data(), text.size());
    return PointerGetDatum(bytes);
  }
  StringInfoData out;
  // A NUL of one byte becomes three, so the 16 spare bytes cover eight of them before the buffer
  // has to grow.
  startVarlena(&out, text.size() + 2 * 8);
  appendText(&out, text);
  return finishVarlena(&out, true);
}

// A memo's contents, read in pieces into one varlena.
Datum memoDatum(const OpenedTable* table, const dbfread::Record& record, int field,
                const dbfread::Value& value, bool isText) {
  dbfread::MemoCursor cursor = dbfread::beginMemo(value, record, field);
  StringInfoData out;
  // The length of a Terminated memo is not used as a size hint.
  startVarlena(&out, value.Memo.Terminated ? 0 : value.Memo.Length);
  std::string_view piece;
  dbfread::Error error{};
  dbfread::Status status;
  while ((status = dbfread::readMemoPiece(*table->Table, *table->Decoder, cursor, piece, error)) ==
         dbfread::Status::Ok) {
    CHECK_FOR_INTERRUPTS();
    if (isText) {
      // The pieces stay in UTF-8 here and are converted together in finishVarlena, so a character
      // split between two pieces is still converted whole.
      appendText(&out, piece);
    } else {
      appendBinaryStringInfo(&out, piece.data(), static_cast<int>(piece.size()));
    }
  }
  // End is the normal way out of the loop; another status is a failure, marked as one of the memo
  // file.
  if (status != dbfread::Status::End) {
    error.Code = status;
    error.InMemoFile = true;
    reportReadFailure(table, error, "read");
  }
  return finishVarlena(&out, isText);
}

// The reader's exact decimal text: digits, a point and a sign; an exponent
// only where the digits written out would not fit the field.
Datum numberDatum(std::string_view text, int32 typmod) {
  // The short way applies no typmod, so a number that has one goes through numeric_in.
  if (typmod < 0 && !text.empty()) {
    int64 digits = 0;
    int count = 0;
    // -1 means that no point has been seen; from the point on, `scale` counts the digits after it.
    // "-12.50" gives digits 1250 and scale 2, hence -1250 / 10^2 = -12.50.
    int scale = -1;
    bool plain = true;
    std::size_t at = text[0] == '-' ? 1 : 0;
    for (; at < text.size() && plain; ++at) {
      char c = text[at];
      if (c >= '0' && c <= '9') {
        // Leading zeros count as well. A 19th digit is not added to `digits`; it ends the loop and
        // leaves the text to numeric_in.
        plain = ++count <= kFastNumericDigits;
        digits = plain ? digits * 10 + (c - '0') : digits;
        scale += scale >= 0 ? 1 : 0;
      } else if (c == '.' && scale < 0) {
        scale = 0;
      } else {
        // An exponent, a second point or another character also leaves the text to numeric_in.
        plain = false;
      }
    }
    // A text without digits, such as "-" alone, must not pass as zero.
    if (plain && count > 0) {
      return NumericGetDatum(
          int64_div_fast_to_numeric(text[0] == '-' ? -digits : digits, scale < 0 ? 0 : scale));
    }
  }
  char room[kNumberRoom];
  // The view need not end in a NUL, which numeric_in requires; the strict comparison leaves room
  // for it, so up to 127 bytes fit on the stack.
  char* cstring = text.size() < sizeof room ? room : static_cast<char*>(palloc(text.size() + 1));
  memcpy(cstring, text.data(), text.size());
  cstring[text.size()] = '\0';
  return DirectFunctionCall3(numeric_in, CStringGetDatum(cstring), ObjectIdGetDatum(InvalidOid),
                             Int32GetDatum(typmod));
}

}  // namespace

Oid typeOid(DatumType type) { return kTypeOids[static_cast<int>(type)]; }

// This is the type expected for the column; valueDatum reports the type of each value, which can
// differ, and columnDatum compares the two.
DatumType columnDatumType(dbfread::ColumnKind kind) {
  switch (kind) {
    case dbfread::ColumnKind::Deleted:
    case dbfread::ColumnKind::Logical:
      return DatumType::Bool;
    case dbfread::ColumnKind::Text:
    case dbfread::ColumnKind::LongText:
      return DatumType::Text;
    case dbfread::ColumnKind::Number:
      return DatumType::Numeric;
    case dbfread::ColumnKind::Integer:
      return DatumType::Int4;
    case dbfread::ColumnKind::Real:
      return DatumType::Float8;
    case dbfread::ColumnKind::Date:
      return DatumType::Date;
    case dbfread::ColumnKind::Timestamp:
      return DatumType::Timestamp;
    case dbfread::ColumnKind::Bytes:
      return DatumType::Bytea;
  }
  return DatumType::Text;
}

bool valueDatum(const OpenedTable* table, const dbfread::Record& record, int field,
                const dbfread::Column& column, const dbfread::Value& value, int32 numericTypmod,
                Datum& datum, DatumType& type) {
  using dbfread::ValueType;
  switch (value.Type) {
    case ValueType::Null:
      // `datum` and `type` are left untouched for a null.
      return false;
    case ValueType::Text:
    case ValueType::Bytes: {
      bool isText = !dbfread::holdsBytes(column, value);
      type = isText ? DatumType::Text : DatumType::Bytea;
      datum = textOrBytes(value.Text, isText);
      return true;
    }
    case ValueType::Number:
      type = DatumType::Numeric;
      datum = numberDatum(value.Text, numericTypmod);
      return true;
    case ValueType::Integer:
      // An integer outside 32 bits, such as 2147483648, comes as Int8 although its column's kind
      // is carried as Int4.
      if (value.Integer >= PG_INT32_MIN && value.Integer <= PG_INT32_MAX) {
        type = DatumType::Int4;
        datum = Int32GetDatum(static_cast<int32>(value.Integer));
      } else {
        type = DatumType::Int8;
        datum = Int64GetDatum(value.Integer);
      }
      return true;
    case ValueType::Real:
      type = DatumType::Float8;
      datum = Float8GetDatum(value.Real);
      return true;
    case ValueType::Logical:
      type = DatumType::Bool;
      datum = BoolGetDatum(value.Logical);
      return true;
    case ValueType::Date:
    case ValueType::Timestamp: {
      const dbfread::Date& date = value.Calendar;
      // PostgreSQL counts days from 2000-01-01: that day is 0, the day before it -1.
      int days = date2j(date.Year, date.Month, date.Day) - POSTGRES_EPOCH_JDATE;
      if (value.Type == ValueType::Date) {
        type = DatumType::Date;
        datum = DateADTGetDatum(days);
      } else {
        // A timestamp is in microseconds from the same day: 2000-01-02 00:00:01.500 gives
        // 86400000000 + 1500 * 1000 = 86401500000.
        type = DatumType::Timestamp;
        datum =
            TimestampGetDatum(days * USECS_PER_DAY + static_cast<int64>(value.Millisecond) * 1000);
      }
      return true;
    }
    case ValueType::Memo: {
      // Either a binary value or a column of bytes is enough to keep the memo's bytes unconverted,
      // NULs included.
      bool isText = !value.Binary && column.Kind != dbfread::ColumnKind::Bytes;
      type = isText ? DatumType::Text : DatumType::Bytea;
      datum = memoDatum(table, record, field, value, isText);
      return true;
    }
  }
  return false;
}

}  // namespace dbf_fdw
