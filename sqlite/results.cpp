// The values of a table as SQLite's values.
#include "sqlite/results.h"

#include <cstring>

namespace dbfread::sqlite {

namespace {

// Hands one value of a table to SQLite as the result of a column. giveValue chooses by the column
// and the value's type: bytes go out as a BLOB, plain types directly, and memos are first gathered
// piece by piece. The shared ResultBuffer is filled only for a memo or a text that contains a NUL,
// and it keeps its memory from one value to the next. SQLite copies each text and BLOB at once
// (SQLITE_TRANSIENT), which is what allows the buffer and local arrays to be reused.
constexpr std::size_t kFirstCapacity = 4096;

// Makes room for `more` bytes after Size by doubling: an empty buffer asked for 5000 goes from
// 4096 to 8192. When the allocation fails the old block and its capacity stay as they were, so the
// buffer can still be freed.
bool reserve(ResultBuffer& buffer, std::size_t more) {
  if (buffer.Capacity - buffer.Size >= more) {
    return true;
  }
  std::size_t capacity = buffer.Capacity > 0 ? buffer.Capacity : kFirstCapacity;
  while (capacity - buffer.Size < more) {
    capacity *= 2;
  }
  void* bytes = sqlite3_realloc64(buffer.Bytes, capacity);
  if (bytes == nullptr) {
    return false;
  }
  buffer.Bytes = static_cast<char*>(bytes);
  buffer.Capacity = capacity;
  return true;
}

// Appends `text`, each NUL as U+FFFD when it is text.
bool append(ResultBuffer& buffer, std::string_view text, bool isText) {
  std::size_t nuls = 0;
  if (isText) {
    for (const char* at = text.data();
         (at = static_cast<const char*>(std::memchr(at, 0, text.size() - (at - text.data())))) !=
         nullptr;
         ++at) {
      ++nuls;
    }
  }
  // Each NUL grows from one byte to three, so "a\0b" needs 3 + 1 * 2 = 5 bytes.
  if (!reserve(buffer, text.size() + nuls * (kReplacementCharacter.size() - 1))) {
    return false;
  }
  // Taken only after reserve, which may move the block.
  char* out = buffer.Bytes + buffer.Size;
  if (nuls == 0) {
    std::memcpy(out, text.data(), text.size());
    buffer.Size += text.size();
    return true;
  }
  for (char c : text) {
    if (c == '\0') {
      std::memcpy(out, kReplacementCharacter.data(), kReplacementCharacter.size());
      out += kReplacementCharacter.size();
    } else {
      *out++ = c;
    }
  }
  buffer.Size = static_cast<std::size_t>(out - buffer.Bytes);
  return true;
}

void giveText(sqlite3_context* context, std::string_view text, ResultBuffer& buffer) {
  // Text without a NUL, the empty one included, goes to SQLite without passing through the buffer.
  // The "" stands in for a null pointer, which SQLite would turn into NULL.
  if (std::memchr(text.data(), 0, text.size()) == nullptr) {
    sqlite3_result_text64(context, text.size() > 0 ? text.data() : "", text.size(),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
    return;
  }
  // Drops the previous value but keeps its capacity.
  buffer.Size = 0;
  if (!append(buffer, text, true)) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_text64(context, buffer.Bytes, buffer.Size, SQLITE_TRANSIENT, SQLITE_UTF8);
}

void giveBytes(sqlite3_context* context, std::string_view bytes) {
  // A zero-length BLOB, not a NULL, for no bytes.
  sqlite3_result_blob64(context, bytes.size() > 0 ? bytes.data() : "", bytes.size(),
                        SQLITE_TRANSIENT);
}

void giveNumber(sqlite3_context* context, std::string_view text) {
  SqliteNumber number = sqliteNumberOf(text);
  switch (number.Type) {
    case SqliteNumberType::Integer:
      sqlite3_result_int64(context, number.Integer);
      return;
    case SqliteNumberType::Real:
      sqlite3_result_double(context, number.Real);
      return;
    case SqliteNumberType::None:
      // No INTEGER or REAL holds the number: its exact digits as text.
      sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
  }
}

// A memo's contents, gathered whole; SQLite takes no value in pieces.
bool giveMemo(sqlite3_context* context, const Column& column, const Value& value,
              const Table& table, Decoder& decoder, const Record& record, int field,
              ResultBuffer& buffer, Error& error) {
  // The question is put with a copy typed as Text, since giveValue has already asked it with the
  // type Memo. The answer settles BLOB or TEXT before the first piece, because append replaces
  // NULs only in text.
  Value gathered = value;
  gathered.Type = ValueType::Text;
  bool bytes = holdsBytes(column, gathered);
  sqlite3* db = sqlite3_context_db_handle(context);
  // A limit of -1 changes nothing and returns the current one.
  auto limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
  MemoCursor cursor = beginMemo(value, record, field);
  std::string_view piece;
  Status status;
  buffer.Size = 0;
  while ((status = readMemoPiece(table, decoder, cursor, piece, error)) == Status::Ok) {
    if (!append(buffer, piece, !bytes)) {
      // True here means that reading did not fail; the result is already set to an error.
      sqlite3_result_error_nomem(context);
      return true;
    }
    // Checked after each piece, so an oversized memo stops the reading early instead of being
    // gathered to its end.
    if (buffer.Size > limit) {
      sqlite3_result_error_toobig(context);
      return true;
    }
  }
  if (status != Status::End) {
    return false;
  }
  // An empty memo may leave the buffer without a block; "" makes it an empty value instead of
  // NULL.
  const char* gatheredBytes = buffer.Size > 0 ? buffer.Bytes : "";
  if (bytes) {
    sqlite3_result_blob64(context, gatheredBytes, buffer.Size, SQLITE_TRANSIENT);
  } else {
    sqlite3_result_text64(context, gatheredBytes, buffer.Size, SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  return true;
}

}  // namespace

// Leaves the buffer empty and ready for use again; freeing one that never grew does nothing.
void freeResultBuffer(ResultBuffer& buffer) {
  sqlite3_free(buffer.Bytes);
  buffer = ResultBuffer{};
}

bool giveValue(sqlite3_context* context, const Column& column, const Value& value,
               const Table& table, Decoder& decoder, const Record& record, int field,
               ResultBuffer& buffer, Error& error) {
  // Comes before the switch, so a value typed as text still becomes a BLOB when its column holds
  // bytes.
  if (holdsBytes(column, value)) {
    giveBytes(context, value.Text);
    return true;
  }
  char text[kDateTextSize];
  switch (value.Type) {
    case ValueType::Null:
      sqlite3_result_null(context);
      return true;
    case ValueType::Text:
      giveText(context, value.Text, buffer);
      return true;
    case ValueType::Number:
      giveNumber(context, value.Text);
      return true;
    case ValueType::Integer:
      sqlite3_result_int64(context, value.Integer);
      return true;
    case ValueType::Real:
      sqlite3_result_double(context, value.Real);
      return true;
    case ValueType::Logical:
      sqlite3_result_int(context, value.Logical ? 1 : 0);
      return true;
    case ValueType::Date:
    case ValueType::Timestamp: {
      char* end = value.Type == ValueType::Date
                      ? writeDate(text, value.Calendar)
                      : writeTimestamp(text, value.Calendar, value.Millisecond);
      // The array ends with this call, so SQLite has to take its copy now.
      sqlite3_result_text(context, text, static_cast<int>(end - text), SQLITE_TRANSIENT);
      return true;
    }
    case ValueType::Memo:
      return giveMemo(context, column, value, table, decoder, record, field, buffer, error);
    case ValueType::Bytes:
      giveBytes(context, value.Text);
      return true;
  }
  // Reached only by a type outside the cases above.
  sqlite3_result_null(context);
  return true;
}

}  // namespace dbfread::sqlite
