// JSON Lines: one object per record, the column names as keys in order.
#include <string_view>

#include "dbfexport/formats/json_text.h"
#include "dbfexport/formats/record_format.h"
#include "dbfexport/formats/value_text.h"

namespace dbfread::exporter {

void appendJsonKey(const ExportShape& shape, OutputBuffer& out, int column) {
  if (column > 0) {
    appendChar(out, ',');
  }
  appendJsonString(out, shape.Columns[column].Name);
  appendChar(out, ':');
}

namespace {

void appendKey(const ExportShape& shape, OutputBuffer& out, int column) {
  // A ready key is copied as it stands, so it must already hold its quotes, its colon and, after
  // column 0, its leading comma.
  if (shape.JsonKeys != nullptr) {
    append(out, shape.JsonKeys[column]);
  } else {
    appendJsonKey(shape, out, column);
  }
}

void begin(const ExportShape&, OutputBuffer&) {}

void beginRecord(const ExportShape& shape, OutputBuffer& out, bool deleted) {
  appendChar(out, '{');
  // Here column 0 is the deletion mark, so the first field's key has to bring a comma.
  if (shape.FirstField > 0) {
    appendKey(shape, out, 0);
    append(out, deleted ? std::string_view("true") : std::string_view("false"));
  }
}

void cell(const ExportShape& shape, OutputBuffer& out, int column, const Value& value) {
  bool bytes = holdsBytes(shape.Columns[column], value);
  // With ready keys, key and string share one reserve; bytes and the other types take the general
  // path below.
  if (!bytes && shape.JsonKeys != nullptr) {
    std::string_view key = shape.JsonKeys[column];
    // The reader's decimal text is a JSON number; anything else stays text.
    if (value.Type == ValueType::Number && isPlainNumber(value.Text)) {
      append(out, key);
      append(out, value.Text);
      return;
    }
    if (value.Type == ValueType::Text || value.Type == ValueType::Number) {
      appendJsonString(out, value.Text, key);
      return;
    }
  }
  appendKey(shape, out, column);
  if (bytes) {
    appendChar(out, '"');
    appendBase64(out, value.Text);
    appendChar(out, '"');
    return;
  }
  switch (value.Type) {
    case ValueType::Text:
      appendJsonString(out, value.Text);
      return;
    case ValueType::Number:
      // "-0.5" goes out bare; "007" and ".5" are not JSON numbers and are quoted.
      if (isPlainNumber(value.Text)) {
        append(out, value.Text);
      } else {
        appendJsonString(out, value.Text);
      }
      return;
    case ValueType::Logical:
      append(out, value.Logical ? std::string_view("true") : std::string_view("false"));
      return;
    case ValueType::Date:
    case ValueType::Timestamp:
      appendChar(out, '"');
      appendScalar(out, value);
      appendChar(out, '"');
      return;
    default:
      // Integers and finite reals go out bare; when nothing was written, null gives the key its
      // value.
      if (!appendScalar(out, value)) {
        append(out, std::string_view("null"));
      }
      return;
  }
}

void endRecord(const ExportShape&, OutputBuffer& out) { append(out, std::string_view("}\n")); }

void end(const ExportShape&, OutputBuffer&) {}

// The key is written once here, and the string stays open across the pieces until endPieces.
void beginPieces(const ExportShape& shape, OutputBuffer& out, int column, bool) {
  appendKey(shape, out, column);
  appendChar(out, '"');
}

void piece(const ExportShape&, OutputBuffer& out, std::string_view text, bool bytes) {
  if (bytes) {
    appendBase64(out, text);
  } else {
    appendJsonEscaped(out, text);
  }
}

void endPieces(const ExportShape&, OutputBuffer& out, bool) { appendChar(out, '"'); }

}  // namespace

// Row is nullptr, so callers must test it and go cell by cell.
const RecordFormat kJsonLinesFormat = {begin,       beginRecord, cell,      endRecord, end,
                                       beginPieces, piece,       endPieces, nullptr};

}  // namespace dbfread::exporter
