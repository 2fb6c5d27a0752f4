// CSV (RFC 4180): a header row of the column names, one row per record. A
// null is an empty field, an empty text "".
#include <cstddef>
#include <string_view>

#include "dbfexport/record_format.h"
#include "dbfexport/value_text.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kPieceBytes = 32u << 10;  // text quoted per reserve

// Bytes that make a field quoted wherever they stand.
struct QuotedBytes {
  bool Table[256] = {};
  constexpr QuotedBytes() {
    Table[static_cast<unsigned char>(',')] = true;
    Table[static_cast<unsigned char>('"')] = true;
    Table[static_cast<unsigned char>('\r')] = true;
    Table[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr QuotedBytes kQuoted;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Quoted when empty, when it holds a separator, a quote or a line end, or
// when it begins or ends with a blank, which spreadsheets would drop.
bool needsQuotes(std::string_view text) {
  if (text.empty() || isBlank(text.front()) || isBlank(text.back())) {
    return true;
  }
  for (char c : text) {
    if (kQuoted.Table[static_cast<unsigned char>(c)]) {
      return true;
    }
  }
  return false;
}

void appendField(OutputBuffer& out, std::string_view text) {
  if (!needsQuotes(text)) {
    append(out, text);
    return;
  }
  appendChar(out, '"');
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t piece = text.size() - start < kPieceBytes ? text.size() - start : kPieceBytes;
    char* p = reserve(out, piece * 2);
    char* begin = p;
    for (std::size_t i = start; i < start + piece; ++i) {
      char c = text[i];
      *p++ = c;
      if (c == '"') {
        *p++ = '"';
      }
    }
    out.Size += static_cast<std::size_t>(p - begin);
    start += piece;
  }
  appendChar(out, '"');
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
  if (column > 0) {
    appendChar(out, ',');
  }
  if (holdsBytes(shape.Columns[column], value)) {
    appendBase64(out, value.Text);
    return;
  }
  switch (value.Type) {
    case ValueType::Text:
    case ValueType::Number:
      appendField(out, value.Text);
      return;
    case ValueType::Logical:
      append(out, value.Logical ? std::string_view("true") : std::string_view("false"));
      return;
    default:
      appendScalar(out, value);  // nothing for a null
      return;
  }
}

void endRecord(const ExportShape& shape, OutputBuffer& out) {
  if (shape.ColumnCount > 0) {
    endLine(shape, out);
  }
}

void end(const ExportShape&, OutputBuffer&) {}

}  // namespace

const RecordFormat kCsvFormat = {begin, beginRecord, cell, endRecord, end};

}  // namespace dbfread::exporter
