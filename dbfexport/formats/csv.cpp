// CSV (RFC 4180): a header row of the column names, one row per record. A
// null is an empty field, an empty text or empty bytes "".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dbfexport/formats/record_format.h"
#include "dbfexport/formats/value_text.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kPieceBytes = 32u << 10;  // longer fields go by the quoted path, in pieces

// Bytes that make a field quoted wherever they stand; NUL among them, so
// that only the quoted path has to replace it (see kReplacementCharacter).
struct QuotedBytes {
  unsigned char Table[256] = {};
  constexpr QuotedBytes() {
    Table[0] = 1;
    Table[static_cast<unsigned char>(',')] = 1;
    Table[static_cast<unsigned char>('"')] = 1;
    Table[static_cast<unsigned char>('\r')] = 1;
    Table[static_cast<unsigned char>('\n')] = 1;
  }
};
constexpr QuotedBytes kQuoted;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The high bit of each byte of `word` that equals `c`'s byte.
std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::uint64_t x = word ^ (c * kOnes);
  return (x - kOnes) & ~x & kHighs;
}

// Whether the text holds a byte that makes it quoted, eight bytes a step.
bool holdsQuotedByte(std::string_view text) {
  const char* p = text.data();
  std::size_t size = text.size();
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + at, sizeof word);
    if ((bytesEqual(word, 0) | bytesEqual(word, ',') | bytesEqual(word, '"') |
         bytesEqual(word, '\r') | bytesEqual(word, '\n')) != 0) {
      return true;
    }
  }
  unsigned char special = 0;
  for (; at < size; ++at) {
    special |= kQuoted.Table[static_cast<unsigned char>(p[at])];
  }
  return special != 0;
}

void appendQuoted(OutputBuffer& out, std::string_view text) {
  appendChar(out, '"');
  appendDoubled(out, text, '"');
  appendChar(out, '"');
}

// Quoted when empty, when it holds a separator, a quote or a line end, or
// when it begins or ends with a blank, which spreadsheets would drop. Most
// fields need none: they are copied and checked in one pass.
// `separator` (a comma, or none when 0) goes first, in the same write.
void appendField(OutputBuffer& out, std::string_view text, char separator = 0) {
  std::size_t length = text.size();
  std::size_t lead = separator != 0 ? 1 : 0;
  if (length != 0 && length <= kPieceBytes && !isBlank(text.front()) && !isBlank(text.back())) {
    char* p = reserve(out, lead + length);
    p[0] = separator;
    p += lead;
    std::memcpy(p, text.data(), length);
    if (!holdsQuotedByte(text)) {
      out.Size += lead + length;
      return;
    }
  }
  if (separator != 0) {
    appendChar(out, separator);
  }
  appendQuoted(out, text);
}

void endLine(const ExportShape& shape, OutputBuffer& out) {
  if (shape.Crlf) {
    appendChar(out, '\r');
  }
  appendChar(out, '\n');
}

void begin(const ExportShape& shape, OutputBuffer& out) {
  if (shape.ColumnCount == 0) {
    return;
  }
  for (int c = 0; c < shape.ColumnCount; ++c) {
    if (c > 0) {
      appendChar(out, ',');
    }
    appendField(out, shape.Columns[c].Name);
  }
  endLine(shape, out);
}

void beginRecord(const ExportShape& shape, OutputBuffer& out, bool deleted) {
  if (shape.FirstField > 0) {
    append(out, deleted ? std::string_view("true") : std::string_view("false"));
  }
}

void cell(const ExportShape& shape, OutputBuffer& out, int column, const Value& value) {
  char separator = column > 0 ? ',' : 0;
  if (value.Type == ValueType::Number) {
    // Digits, a sign, a point and an exponent's letter: never quoted.
    std::size_t lead = separator != 0 ? 1 : 0;
    char* p = reserve(out, lead + value.Text.size());
    p[0] = separator;
    std::memcpy(p + lead, value.Text.data(), value.Text.size());
    out.Size += lead + value.Text.size();
    return;
  }
  bool bytes = holdsBytes(shape.Columns[column], value);
  if (!bytes && value.Type == ValueType::Text) {
    appendField(out, value.Text, separator);
    return;
  }
  if (separator != 0) {
    appendChar(out, separator);
  }
  if (bytes && value.Text.empty()) {
    append(out, std::string_view("\"\""));  // empty bytes, as empty text is
  } else if (bytes) {
    appendBase64(out, value.Text);
  } else if (value.Type == ValueType::Logical) {
    append(out, value.Logical ? std::string_view("true") : std::string_view("false"));
  } else if (!appendScalar(out, value) && shape.ColumnCount == 1) {
    // A null alone on its line would be a blank line, which CSV readers
    // skip: in a table of one column it is written as "".
    append(out, std::string_view("\"\""));
  }
}

void endRecord(const ExportShape& shape, OutputBuffer& out) {
  if (shape.ColumnCount > 0) {
    endLine(shape, out);
  }
}

void row(const ExportShape& shape, OutputBuffer& out, bool deleted, const Value* values,
         int count) {
  beginRecord(shape, out, deleted);
  for (int f = 0; f < count; ++f) {
    cell(shape, out, f + shape.FirstField, values[f]);
  }
  endRecord(shape, out);
}

void end(const ExportShape&, OutputBuffer&) {}

// A large memo: text always quoted, since its pieces are written before
// the whole is seen; bytes as base64 in groups of three.
void beginPieces(const ExportShape&, OutputBuffer& out, int column, bool bytes) {
  if (column > 0) {
    appendChar(out, ',');
  }
  if (!bytes) {
    appendChar(out, '"');
  }
}

void piece(const ExportShape&, OutputBuffer& out, std::string_view text, bool bytes) {
  if (bytes) {
    appendBase64(out, text);
  } else {
    appendDoubled(out, text, '"');
  }
}

void endPieces(const ExportShape&, OutputBuffer& out, bool bytes) {
  if (!bytes) {
    appendChar(out, '"');
  }
}

}  // namespace

const RecordFormat kCsvFormat = {begin,       beginRecord, cell,      endRecord, end,
                                 beginPieces, piece,       endPieces, row};

}  // namespace dbfread::exporter
