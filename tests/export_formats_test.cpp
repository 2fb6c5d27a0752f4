// dbfexport's formats on values made by hand: the text of each value type in
// each format, the quoting and escaping that keep the output valid whatever a
// table holds, the SQL types and the column names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbfexport/formats/byte_text.h"
#include "dbfexport/formats/escapes.h"
#include "dbfexport/formats/record_format.h"
#include "dbfexport/formats/scalar_text.h"
#include "dbfexport/formats/text_grid.h"

using namespace dbfread;
using namespace dbfread::exporter;

namespace {

// Starting from Value{} leaves the members not named here at their defaults, so a test sets by
// hand whatever else it needs: the number cases overwrite Type, and the binary text case sets
// Binary.
Value textValue(std::string_view text) {
  Value value{};
  value.Type = ValueType::Text;
  value.Text = text;
  return value;
}

// Holds no payload yet. It is complete as it stands for Null; for the other types the test fills
// in the matching member (Integer, Real, Logical, Calendar, Millisecond) afterwards.
Value typed(ValueType type) {
  Value value{};
  value.Type = type;
  return value;
}

// Bytes travel in the same Text member as text does; only the type tells the formats to write "AB"
// as Base64 or hex instead of letters.
Value bytesValue(std::string_view bytes) {
  Value value = textValue(bytes);
  value.Type = ValueType::Bytes;
  return value;
}

// Copies by length, so a NUL in the output survives into the comparison, and then frees the
// buffer. After this call `out` must go through initBuffer again before anything is appended, as
// the Base64 and hex test does when it reuses one.
std::string bufferText(OutputBuffer& out) {
  std::string text(out.Data, out.Size);
  freeBuffer(out);
  return text;
}

// One column of `kind` named V, in a table named t.
struct OneColumn {
  Column column;
  ExportShape shape;
  TextGrid grid;
  // The shape points at the column and grid inside this same object, so it is usable only while
  // the object lives, and a copy's shape would still point into the original. The type letter 'C'
  // and length 10 stay the same for every kind, so only `kind` varies between the cases.
  explicit OneColumn(ColumnKind kind, SqlDialect dialect = SqlDialect::PostgreSql) {
    column = Column{"V", kind, 'C', 10, 0};
    shape.Columns = &column;
    shape.ColumnCount = 1;
    shape.TableName = "t";
    shape.Dialect = dialect;
    shape.Grid = &grid;
  }
};

// The bytes of one record holding `value` alone, head and tail left out (a
// null in CSV is then "", as in every table of one column).
std::string cellOf(const RecordFormat& format, ColumnKind kind, const Value& value,
                   SqlDialect dialect = SqlDialect::PostgreSql) {
  // The table must outlive the three calls below, which read it through its shape. Begin and End
  // are not called, so for PostgreSQL the result is the bare COPY row, while for SQLite it is a
  // whole INSERT statement.
  OneColumn table(kind, dialect);
  OutputBuffer out;
  initBuffer(out, 16, nullptr);
  format.BeginRecord(table.shape, out, false);
  format.Cell(table.shape, out, 0, value);
  format.EndRecord(table.shape, out);
  return bufferText(out);
}

TEST(ExportFormatsTest, ScalarTexts) {
  char text[kScalarTextSize];
  // The writers return the length they wrote and add no terminator the test relies on. Both
  // arguments are evaluated before the string is built, so the characters are in place when it
  // copies them. INT64_MIN is the edge case because its positive counterpart does not fit in 64
  // signed bits.
  EXPECT_EQ(std::string(text, writeInteger(text, INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(std::string(text, writeInteger(text, 0)), "0");
  // Year, month and day are padded with zeros to 4, 2 and 2 digits.
  EXPECT_EQ(std::string(text, writeDate(text, Date{1, 2, 3})), "0001-02-03");
  // 86399999 is the last millisecond of a day: 23 h is 82800000, 59 min is 3540000, and 59999
  // remain for 59.999 s.
  EXPECT_EQ(std::string(text, writeTimestamp(text, Date{2024, 12, 31}, 86399999)),
            "2024-12-31T23:59:59.999");
  // 3723000 is 3600000 + 120000 + 3000, that is 01:02:03 with no milliseconds left over, and then
  // the fraction is left out entirely.
  EXPECT_EQ(std::string(text, writeTimestamp(text, Date{2024, 1, 2}, 3723000)),
            "2024-01-02T01:02:03");
}

// A plain number can stand unquoted in JSON, so the rule follows JSON's grammar on leading zeros
// and on digits being needed on both sides of a point. It is stricter about exponents: 1e5 is
// valid JSON yet not plain, which is why the odd number further down comes out as a JSON string.
TEST(ExportFormatsTest, PlainNumbers) {
  for (const char* good : {"0", "-12.50", "0.5", "385141393.728", "-0"}) {
    EXPECT_TRUE(isPlainNumber(good)) << good;
  }
  for (const char* bad : {"", "-", "007", ".5", "5.", "1e5", "1,5", " 1", "1-", "--1"}) {
    EXPECT_FALSE(isPlainNumber(bad)) << bad;
  }
}

TEST(ExportFormatsTest, Base64AndHex) {
  const char* vectors[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
  // The vectors cover the three possible remainders: one byte over a group of three gives two
  // characters and "==", two bytes give three characters and "=", none gives no padding.
  for (const auto& v : vectors) {
    OutputBuffer out;
    initBuffer(out, 1, nullptr);
    appendBase64(out, v[0]);
    EXPECT_EQ(bufferText(out), v[1]) << v[0];
  }
  // Longer than one piece: every group still in place.
  std::string bytes(100000, '\xff');
  OutputBuffer out;
  initBuffer(out, 1, nullptr);
  appendBase64(out, bytes);
  // 100000 bytes are 33333 groups of three and one byte over. The groups give 33333 x 4 = 133332
  // slashes; the last 0xFF splits into 111111, '/', and 110000, 'w', then the padding. Padding
  // anywhere earlier would mean that a piece ended inside a group.
  EXPECT_EQ(bufferText(out), std::string(133332, '/') + "/w==");
  initBuffer(out, 1, nullptr);
  // The explicit length 3 is needed because the first byte is a NUL, which would otherwise end the
  // literal at once. It also shows that small bytes keep both hex digits.
  appendHex(out, std::string("\x00\x7f\xab", 3));
  EXPECT_EQ(bufferText(out), "007fab");
}

TEST(ExportFormatsTest, CsvQuotesWhatWouldOtherwiseChangeTheRow) {
  struct Case {
    std::string text;
    std::string field;
  };
  // Blanks or tabs at either end force quotes just as commas, quotes and line ends do. Empty text
  // is quoted so that, in a table of several columns, it differs from a null, which is an empty
  // field. A NUL becomes U+FFFD, and letters beyond ASCII alone need no quotes.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"\ttab", "\"\ttab\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {std::string("n\0l", 3), "\"n\xEF\xBF\xBDl\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cellOf(kCsvFormat, ColumnKind::Text, textValue(c.text)), c.field + "\n");
  }
  // A null is an empty field, but alone on its line it would be a blank
  // line, which CSV readers skip: a table of one column writes it as "".
  EXPECT_EQ(cellOf(kCsvFormat, ColumnKind::Text, typed(ValueType::Null)), "\"\"\n");
  // With a second column the comma already keeps the line from being blank, so both nulls stay
  // truly empty and the row is a lone ",".
  Column two[] = {{"A", ColumnKind::Text, 'C', 10, 0}, {"B", ColumnKind::Text, 'C', 10, 0}};
  ExportShape shape;
  shape.Columns = two;
  shape.ColumnCount = 2;
  OutputBuffer out;
  initBuffer(out, 16, nullptr);
  kCsvFormat.BeginRecord(shape, out, false);
  kCsvFormat.Cell(shape, out, 0, typed(ValueType::Null));
  kCsvFormat.Cell(shape, out, 1, typed(ValueType::Null));
  kCsvFormat.EndRecord(shape, out);
  EXPECT_EQ(bufferText(out), ",\n");
  // Quotes doubled across the pieces of a long text.
  std::string quotes(70000, '"');
  EXPECT_EQ(cellOf(kCsvFormat, ColumnKind::Text, textValue(quotes)),
            "\"" + std::string(140000, '"') + "\"\n");
}

TEST(ExportFormatsTest, JsonStringsEscapeQuotesBackslashesAndControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x80\xA8",
       "\"\xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x80\xA8\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cellOf(kJsonLinesFormat, ColumnKind::Text, textValue(c.text)),
              "{\"V\":" + c.json + "}\n");
  }
}

TEST(ExportFormatsTest, EscapesForAPersonLeaveNoControlCharacterRaw) {
  struct Case {
    const char* name;
    std::string text;
    const char* bytes;
    const char* grid;
    const char* fieldName;
  };
  // Some literals are split in two because a hex escape takes as many hex digits as follow: "\xbd"
  // directly before "b" or "\x9b" before "1m" would be read as one longer escape.
  const Case cases[] = {
      {"line ends and tab", "a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td"},
      {"escape sequence", "\x1b[31m", "\\x1b[31m", "\\x1b[31m", "\\x1b[31m"},
      {"NUL", std::string("a\0b", 3), "a\\x00b",
       "a\xef\xbf\xbd"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"DEL", "\x7f", "\\x7f", "\\x7f", "\\x7f"},
      {"C1 CSI",
       "\xc2\x9b"
       "1m",
       "\\xc2\\x9b1m", "\\u009b1m", "\\u009b1m"},
      {"letters beyond ASCII", "\xc3\xa9\xc2\xa0", "\\xc3\\xa9\\xc2\\xa0", "\xc3\xa9\xc2\xa0",
       "\xc3\xa9\xc2\xa0"},
      {"quote and backslash", "\"\\", "\\\"\\\\", "\"\\", "\"\\\\"},
      {"a lone C2 at the end", "\xc2", "\\xc2", "\xc2", "\xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::pair<Escape, const char*> modes[] = {
        {Escape::Bytes, c.bytes}, {Escape::Text, c.grid}, {Escape::Name, c.fieldName}};
    for (const auto& [how, expected] : modes) {
      OutputBuffer out;
      initBuffer(out, 1, nullptr);
      appendEscaped(out, c.text, how);
      EXPECT_EQ(bufferText(out), expected);
    }
  }
  // A C1 control across the end of a piece is still one escape.
  std::string longText(48u << 10, 'a');
  // The C2 sits at index 49151, the last byte of the first 48 KiB, and its 9B is the first byte
  // after. Handled separately, the two would pass as stray bytes and the control would reach the
  // terminal.
  longText[longText.size() - 1] = '\xc2';
  longText += "\x9b";
  OutputBuffer out;
  initBuffer(out, 1, nullptr);
  appendEscaped(out, longText, Escape::Text);
  EXPECT_EQ(bufferText(out), std::string((48u << 10) - 1, 'a') + "\\u009b");
}

TEST(ExportFormatsTest, EachValueTypeInEachFormat) {
  Value number = textValue("-12.50");
  number.Type = ValueType::Number;
  Value oddNumber = textValue("1e5");
  oddNumber.Type = ValueType::Number;
  // Well-formed as a number but too large for a double. CSV and COPY keep its text, JSON quotes
  // it, and the SQLite INSERT writes NULL in its place.
  Value hugeNumber = textValue("1e400");
  hugeNumber.Type = ValueType::Number;
  Value integer = typed(ValueType::Integer);
  integer.Integer = -42;
  Value real = typed(ValueType::Real);
  real.Real = 0.25;
  Value infinite = typed(ValueType::Real);
  // Infinity has no JSON number form, so the formats write it as they write a null, in CSV too.
  infinite.Real = HUGE_VAL;
  Value yes = typed(ValueType::Logical);
  yes.Logical = true;
  Value date = typed(ValueType::Date);
  date.Calendar = Date{1990, 1, 31};
  Value stamp = typed(ValueType::Timestamp);
  stamp.Calendar = Date{2001, 2, 3};
  // 45296007 is 12 h (43200000) + 34 min (2040000) + 56007 ms, so 12:34:56.007.
  stamp.Millisecond = 45296007;
  // The type stays Text and only the flag is set: a text value marked binary has to come out
  // exactly like Bytes, even in a Text column.
  Value binaryText = textValue("AB");
  binaryText.Binary = true;
  struct Case {
    const char* name;
    ColumnKind kind;
    Value value;
    const char* csv;
    const char* json;
    const char* copy;
    const char* insert;
  };
  // The COPY strings are escaped twice, once for C++ and once for COPY: "\\\\x4142" here is
  // \\x4142 in the output, which COPY reads back as \x4142, PostgreSQL's hex form for bytea.
  // Likewise the text \. must be written with its backslash doubled, since alone on a line it ends
  // COPY data. In the INSERT column, text with control characters goes through a hex literal and a
  // CAST, which keeps the statement on one line; other text is quoted with its quotes doubled.
  const Case cases[] = {
      {"number", ColumnKind::Number, number, "-12.50", "-12.50", "-12.50", "-12.50"},
      {"odd number", ColumnKind::Number, oddNumber, "1e5", "\"1e5\"", "1e5", "1e5"},
      {"number beyond a double", ColumnKind::Number, hugeNumber, "1e400", "\"1e400\"", "1e400",
       "NULL"},
      {"integer", ColumnKind::Integer, integer, "-42", "-42", "-42", "-42"},
      {"real", ColumnKind::Real, real, "0.25", "0.25", "0.25", "0.25"},
      {"infinite real", ColumnKind::Real, infinite, "\"\"", "null", "\\N", "NULL"},
      {"logical", ColumnKind::Logical, yes, "true", "true", "true", "1"},
      {"date", ColumnKind::Date, date, "1990-01-31", "\"1990-01-31\"", "1990-01-31",
       "'1990-01-31'"},
      {"timestamp", ColumnKind::Timestamp, stamp, "2001-02-03T12:34:56.007",
       "\"2001-02-03T12:34:56.007\"", "2001-02-03T12:34:56.007", "'2001-02-03T12:34:56.007'"},
      {"bytes", ColumnKind::Bytes, bytesValue("AB"), "QUI=", "\"QUI=\"", "\\\\x4142", "X'4142'"},
      {"binary text", ColumnKind::Text, binaryText, "QUI=", "\"QUI=\"", "\\\\x4142", "X'4142'"},
      {"empty bytes", ColumnKind::Bytes, bytesValue(""), "\"\"", "\"\"", "\\\\x", "X''"},
      {"null", ColumnKind::Text, typed(ValueType::Null), "\"\"", "null", "\\N", "NULL"},
      {"text", ColumnKind::Text, textValue("it's a\\b\tc\nd\re"), "\"it's a\\b\tc\nd\re\"",
       "\"it's a\\\\b\\tc\\nd\\re\"", "it's a\\\\b\\tc\\nd\\re",
       "CAST(X'6974277320615c6209630a640d65' AS TEXT)"},
      {"injection", ColumnKind::Text, textValue("'); DROP TABLE t; --"), "'); DROP TABLE t; --",
       "\"'); DROP TABLE t; --\"", "'); DROP TABLE t; --", "'''); DROP TABLE t; --'"},
      {"end of copy", ColumnKind::Text, textValue("\\."), "\\.", "\"\\\\.\"", "\\\\.", "'\\.'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellOf(kCsvFormat, c.kind, c.value), std::string(c.csv) + "\n");
    EXPECT_EQ(cellOf(kJsonLinesFormat, c.kind, c.value), std::string("{\"V\":") + c.json + "}\n");
    EXPECT_EQ(cellOf(kSqlFormat, c.kind, c.value), std::string(c.copy) + "\n");
    EXPECT_EQ(cellOf(kSqlFormat, c.kind, c.value, SqlDialect::Sqlite),
              std::string("INSERT INTO \"t\" VALUES (") + c.insert + ");\n");
  }
}

TEST(ExportFormatsTest, SqlTypesForEachKindAndDialect) {
  // The numeric rows show that declared sizes are not trusted for N and F: length 3 with 5
  // decimals, or length 0, still gives a bare NUMERIC. Only type Y gets a precision, the fixed
  // NUMERIC(19,4), whatever its length of 8. The quote in the last name has to be doubled, like
  // those in the table name.
  const Column columns[] = {
      {"_deleted", ColumnKind::Deleted, 0, 1, 0}, {"C", ColumnKind::Text, 'C', 20, 0},
      {"M", ColumnKind::LongText, 'M', 10, 0},    {"N", ColumnKind::Number, 'N', 10, 2},
      {"W", ColumnKind::Number, 'N', 3, 5},       {"Z", ColumnKind::Number, 'F', 0, 0},
      {"Y", ColumnKind::Number, 'Y', 8, 4},       {"I", ColumnKind::Integer, 'I', 4, 0},
      {"B", ColumnKind::Real, 'B', 8, 0},         {"L", ColumnKind::Logical, 'L', 1, 0},
      {"D", ColumnKind::Date, 'D', 8, 0},         {"T", ColumnKind::Timestamp, 'T', 8, 0},
      {"G", ColumnKind::Bytes, 'G', 10, 0},       {"Q\"x", ColumnKind::Bytes, 'Q', 10, 0},
  };
  ExportShape shape;
  shape.Columns = columns;
  shape.ColumnCount = sizeof columns / sizeof columns[0];
  // Column 0 is _deleted, which has no type letter, so the table's own fields start at index 1.
  shape.FirstField = 1;
  shape.TableName = "a \"b\"";
  struct Case {
    SqlDialect dialect;
    const char* create;
  };
  const Case cases[] = {
      {SqlDialect::PostgreSql,
       "CREATE TABLE \"a \"\"b\"\"\" (\"_deleted\" BOOLEAN, \"C\" VARCHAR(20), \"M\" TEXT, "
       "\"N\" NUMERIC, \"W\" NUMERIC, \"Z\" NUMERIC, \"Y\" NUMERIC(19,4), "
       "\"I\" INTEGER, \"B\" DOUBLE PRECISION, \"L\" BOOLEAN, \"D\" DATE, \"T\" TIMESTAMP, "
       "\"G\" BYTEA, \"Q\"\"x\" BYTEA);\n"},
      {SqlDialect::Sqlite,
       "CREATE TABLE \"a \"\"b\"\"\" (\"_deleted\" BOOLEAN, \"C\" TEXT, \"M\" TEXT, "
       "\"N\" NUMERIC, \"W\" NUMERIC, \"Z\" NUMERIC, \"Y\" NUMERIC(19,4), "
       "\"I\" INTEGER, \"B\" REAL, \"L\" BOOLEAN, \"D\" DATE, \"T\" TIMESTAMP, "
       "\"G\" BLOB, \"Q\"\"x\" BLOB);\n"},
  };
  for (const Case& c : cases) {
    shape.Dialect = c.dialect;
    OutputBuffer out;
    initBuffer(out, 16, nullptr);
    kSqlFormat.Begin(shape, out);
    std::string head = bufferText(out);
    // Searches for the statement instead of comparing the whole head, so that other text Begin
    // writes around it does not matter to this test.
    EXPECT_NE(head.find(c.create), std::string::npos) << head;
  }
}

// The columns a terminal gives text, by Unicode's widths: marks, format
// characters and joining jamo none, wide and fullwidth characters two.
TEST(ExportFormatsTest, GridWidthsAreUnicodesWidths) {
  struct Case {
    const char* name;
    const char* text;
    std::uint32_t width;
  };
  // Widths add up per character: the jamo syllable is 2 for the leading consonant and 0 for the
  // vowel and final that join it; the Devanagari word is 5 code points less the nasal sign, 4. A
  // stray byte still takes one column.
  const Case cases[] = {
      {"ASCII", "abc", 3},
      {"kanji", "\u65E5\u672C", 4},
      {"combining acute", "e\u0301", 1},
      {"precomposed", "\u00E9", 1},
      {"Thai marks above", "\u0E01\u0E35\u0E48", 1},
      {"Khmer sign", "\u1780\u17CF", 1},
      {"Devanagari: spacing vowels count, the nasal sign not", "\u0939\u093F\u0902\u0926\u0940", 4},
      {"Arabic vowel marks", "\u0628\u0650\u0633\u0652\u0645\u0650", 3},
      {"emoji", "\U0001F600\U0001F680", 4},
      {"small form variants", "\uFE50\uFE6B", 4},
      {"zero width space and joiner", "a\u200Bb\u200D", 2},
      {"Hangul syllable of jamo", "\u1100\u1161\u11A8", 2},
      {"soft hyphen and Arabic number sign show", "a\u00ADb\u0600\u0661", 5},
      {"a byte that begins no sequence", "a\xE6", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length passed is in bytes while the result is in columns: the two kanji are 6 bytes and
    // 4 columns.
    EXPECT_EQ(displayWidth(c.text, std::strlen(c.text)), c.width);
  }
  OneColumn table(ColumnKind::Text);
  OutputBuffer out;
  initBuffer(out, 16, nullptr);
  // The text grid needs the full sequence, Begin, the records, then End, because the heading's
  // width depends on cells that come after it.
  kTextFormat.Begin(table.shape, out);
  for (const char* text : {"\xE6\x97\xA5\xE6\x9C\xAC", "a\nb"}) {
    kTextFormat.BeginRecord(table.shape, out, false);
    kTextFormat.Cell(table.shape, out, 0, textValue(text));
    kTextFormat.EndRecord(table.shape, out);
  }
  kTextFormat.End(table.shape, out);
  // Both cells are 4 columns wide, the kanji as 2 x 2 and the other as a, \, n, b once its line
  // end is escaped. With a blank on each side the rule is 6 dashes, and V is centred in the 4 with
  // the odd blank to its right. The declared length of 10 plays no part.
  EXPECT_EQ(bufferText(out), "  V   \n------\n \xE6\x97\xA5\xE6\x9C\xAC\n a\\nb\n(2 rows)\n\n");
}

}  // namespace
