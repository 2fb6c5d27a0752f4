// SQL: CREATE TABLE with the types mapped, then the data in one transaction,
// by COPY for PostgreSQL and by INSERT for SQLite. Identifiers are quoted and
// every value is a literal, so no byte of the table can change the SQL.
#include <cstdio>
#include <string_view>

#include "dbfexport/formats/record_format.h"
#include "dbfexport/formats/value_text.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kPieceBytes = 16u << 10;        // text escaped per reserve
constexpr int kPostgreSqlMaxColumns = 1600;           // MaxHeapAttributeNumber
constexpr int kSqliteMaxColumns = 2000;               // SQLITE_MAX_COLUMN's default
constexpr std::string_view kTextHexOpen = "CAST(X'";  // SQLite: a text as its bytes
constexpr std::string_view kTextHexClose = "' AS TEXT)";

bool isPostgreSql(const ExportShape& shape) { return shape.Dialect == SqlDialect::PostgreSql; }

void appendIdentifier(OutputBuffer& out, std::string_view name) {
  appendChar(out, '"');
  for (char c : name) {
    appendChar(out, c);
    if (c == '"') {
      appendChar(out, '"');
    }
  }
  appendChar(out, '"');
}

// COPY's text format: backslash, tab, line feed and carriage return escaped
// (the letter of each escape here), NUL replaced ('z').
struct CopyEscapes {
  char Table[256] = {};
  constexpr CopyEscapes() {
    Table[static_cast<unsigned char>('\\')] = '\\';
    Table[static_cast<unsigned char>('\t')] = 't';
    Table[static_cast<unsigned char>('\n')] = 'n';
    Table[static_cast<unsigned char>('\r')] = 'r';
    Table[0] = 'z';
  }
};
constexpr CopyEscapes kCopyEscapes;

// Each writes `separator` first unless it is 0.
void appendCopyText(OutputBuffer& out, std::string_view text, char separator) {
  std::size_t start = 0;
  do {
    std::size_t piece = text.size() - start < kPieceBytes ? text.size() - start : kPieceBytes;
    char* p = reserve(out, piece * kReplacementCharacter.size() + 1);
    char* begin = p;
    if (start == 0 && separator != 0) {
      *p++ = separator;
    }
    for (std::size_t i = start; i < start + piece; ++i) {
      char c = text[i];
      char escape = kCopyEscapes.Table[static_cast<unsigned char>(c)];
      if (escape == 0) {
        *p++ = c;
      } else if (escape == 'z') {
        for (char r : kReplacementCharacter) *p++ = r;
      } else {
        p[0] = '\\';
        p[1] = escape;
        p += 2;
      }
    }
    out.Size += static_cast<std::size_t>(p - begin);
    start += piece;
  } while (start < text.size());
}

// UTF-8 text as hex digits, each NUL as U+FFFD's, as in every other form of
// a text.
void appendTextHex(OutputBuffer& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string_view::npos; start = nul + 1) {
    appendHex(out, std::string_view(text.data() + start, nul - start));
    appendHex(out, kReplacementCharacter);
  }
  appendHex(out, std::string_view(text.data() + start, text.size() - start));
}

// An SQL string literal: quotes doubled, the only escape SQL has. The sqlite3
// shell drops a CR at the end of each line it reads, so a text holding a CR
// is written as its UTF-8 bytes in hex, cast to text, which keeps every byte.
void appendLiteral(OutputBuffer& out, std::string_view text, char separator) {
  if (separator != 0) {
    appendChar(out, separator);
  }
  if (text.find('\r') != std::string_view::npos) {
    append(out, kTextHexOpen);
    appendTextHex(out, text);
    append(out, kTextHexClose);
    return;
  }
  appendChar(out, '\'');
  appendDoubled(out, text, '\'');
  appendChar(out, '\'');
}

// The reader's text of a number as a numeric literal. PostgreSQL's NUMERIC
// holds every one, the exponent form (a number too long written out)
// included; SQLite reads the exponent form too, unless no double holds the
// number, which then goes out as a null.
bool isNumberLiteral(const ExportShape& shape, std::string_view text) {
  return isPostgreSql(shape) || isPlainNumber(text) ||
         sqliteNumberOf(text).Type != SqliteNumberType::None;
}

// How each dialect writes a value: COPY's text format, or SQL literals.
struct ValueForms {
  char Separator;
  std::string_view Null;
  std::string_view True;
  std::string_view False;
  std::string_view BytesOpen;  // then the bytes in hex
  std::string_view BytesClose;
  std::string_view DateQuote;  // around dates and timestamps
  void (*Text)(OutputBuffer& out, std::string_view text, char separator);
};

const ValueForms kCopyForms = {'\t', "\\N", "true", "false", "\\\\x", "", "", appendCopyText};
const ValueForms kLiteralForms = {',', "NULL", "1", "0", "X'", "'", "'", appendLiteral};

const ValueForms& formsOf(const ExportShape& shape) {
  return isPostgreSql(shape) ? kCopyForms : kLiteralForms;
}

void appendColumnList(const ExportShape& shape, OutputBuffer& out, bool withTypes) {
  appendChar(out, '(');
  for (int c = 0; c < shape.ColumnCount; ++c) {
    if (c > 0) {
      append(out, std::string_view(", "));
    }
    appendIdentifier(out, shape.Columns[c].Name);
    if (withTypes) {
      char text[kSqlTypeSize];
      appendChar(out, ' ');
      append(out, sqlTypeOf(shape.Columns[c], shape.Dialect, text));
    }
  }
  appendChar(out, ')');
}

void begin(const ExportShape& shape, OutputBuffer& out) {
  if (isPostgreSql(shape)) {
    append(out, std::string_view("SET client_encoding TO 'UTF8';\n"));
  }
  append(out, std::string_view("BEGIN;\nCREATE TABLE "));
  appendIdentifier(out, shape.TableName);
  append(out, std::string_view(" "));
  if (shape.ColumnCount == 0 && !isPostgreSql(shape)) {
    // SQLite has no table of no columns.
    append(out, std::string_view("(\"_empty\" INTEGER)"));
  } else {
    appendColumnList(shape, out, true);
  }
  append(out, std::string_view(";\n"));
  if (isPostgreSql(shape)) {
    // A table of no columns still holds rows: one empty line each.
    append(out, std::string_view("COPY "));
    appendIdentifier(out, shape.TableName);
    if (shape.ColumnCount > 0) {
      appendChar(out, ' ');
      appendColumnList(shape, out, false);
    }
    append(out, std::string_view(" FROM stdin;\n"));
  }
}

void beginRecord(const ExportShape& shape, OutputBuffer& out, bool deleted) {
  if (!isPostgreSql(shape)) {
    append(out, std::string_view("INSERT INTO "));
    appendIdentifier(out, shape.TableName);
    append(out, std::string_view(" VALUES ("));
    if (shape.ColumnCount == 0) {
      append(out, std::string_view("NULL"));  // the one column of a table without fields
    }
  }
  if (shape.FirstField > 0) {
    append(out, deleted ? formsOf(shape).True : formsOf(shape).False);
  }
}

void cell(const ExportShape& shape, OutputBuffer& out, int column, const Value& value) {
  const ValueForms& forms = formsOf(shape);
  char separator = column > 0 ? forms.Separator : 0;
  bool bytes = holdsBytes(shape.Columns[column], value);
  // Texts and numbers, the most of any table, go with their separator. A
  // number's text is a numeric literal in both dialects, its exponent form
  // ("1.5e300", where the digits written out would not fit the field) too.
  if (!bytes && value.Type == ValueType::Text) {
    forms.Text(out, value.Text, separator);
    return;
  }
  if (!bytes && value.Type == ValueType::Number && isNumberLiteral(shape, value.Text)) {
    std::size_t lead = separator != 0 ? 1 : 0;
    char* p = reserve(out, lead + value.Text.size());
    p[0] = separator;
    for (std::size_t i = 0; i < value.Text.size(); ++i) {
      p[lead + i] = value.Text[i];
    }
    out.Size += lead + value.Text.size();
    return;
  }
  if (separator != 0) {
    appendChar(out, separator);
  }
  if (bytes) {
    append(out, forms.BytesOpen);
    appendHex(out, value.Text);
    append(out, forms.BytesClose);
    return;
  }
  switch (value.Type) {
    case ValueType::Logical:
      append(out, value.Logical ? forms.True : forms.False);
      return;
    case ValueType::Date:
    case ValueType::Timestamp:
      append(out, forms.DateQuote);
      appendScalar(out, value);
      append(out, forms.DateQuote);
      return;
    default:
      if (!appendScalar(out, value)) {
        append(out, forms.Null);  // a null, or a number that is none
      }
      return;
  }
}

void endRecord(const ExportShape& shape, OutputBuffer& out) {
  append(out, isPostgreSql(shape) ? std::string_view("\n") : std::string_view(");\n"));
}

void end(const ExportShape& shape, OutputBuffer& out) {
  if (isPostgreSql(shape)) {
    append(out, std::string_view("\\.\n"));
  }
  append(out, std::string_view("COMMIT;\n"));
}

// A large memo: COPY's text escaped piece by piece, or SQLite's text as
// hex cast to text (a CR may come in any piece); bytes in hex.
void beginPieces(const ExportShape& shape, OutputBuffer& out, int column, bool bytes) {
  const ValueForms& forms = formsOf(shape);
  if (column > 0) {
    appendChar(out, forms.Separator);
  }
  if (bytes) {
    append(out, forms.BytesOpen);
  } else if (!isPostgreSql(shape)) {
    append(out, kTextHexOpen);
  }
}

void piece(const ExportShape& shape, OutputBuffer& out, std::string_view text, bool bytes) {
  if (bytes) {
    appendHex(out, text);
  } else if (isPostgreSql(shape)) {
    appendCopyText(out, text, 0);
  } else {
    appendTextHex(out, text);
  }
}

void endPieces(const ExportShape& shape, OutputBuffer& out, bool bytes) {
  if (bytes) {
    append(out, formsOf(shape).BytesClose);
  } else if (!isPostgreSql(shape)) {
    append(out, kTextHexClose);
  }
}

}  // namespace

const RecordFormat kSqlFormat = {begin,       beginRecord, cell,      endRecord, end,
                                 beginPieces, piece,       endPieces, nullptr};

int sqlColumnLimit(SqlDialect dialect, const char*& database) {
  bool postgres = dialect == SqlDialect::PostgreSql;
  database = postgres ? "PostgreSQL" : "SQLite";
  return postgres ? kPostgreSqlMaxColumns : kSqliteMaxColumns;
}

}  // namespace dbfread::exporter
