// The columns every face names and types: each field's kind in every
// variant, unique names, names cut to a limit, and their SQL types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbfread/columns.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

// Builds a field for tests that need no table file. The struct starts zeroed, and the same bytes
// go into both names, so no decoding is involved. snprintf cuts a name that is longer than its
// array and still terminates it. The fixed kind Text is what the uniqueness test later expects of
// column 0.
FieldDescription named(const std::string& name, char type = 'C') {
  FieldDescription field{};
  std::snprintf(field.Name, sizeof field.Name, "%s", name.c_str());
  std::snprintf(field.NameUtf8, sizeof field.NameUtf8, "%s", name.c_str());
  field.Type = type;
  field.Width = 10;
  field.Kind = ColumnKind::Text;
  return field;
}

// Copies the names out, so the result stays usable after freeColumns, and a whole set can be
// compared in one expectation that prints every name on failure.
std::vector<std::string> namesOf(const ColumnSet& columns) {
  std::vector<std::string> names;
  for (int c = 0; c < columns.Count; ++c) {
    names.emplace_back(columns.Columns[c].Name);
  }
  return names;
}

// The kind comes from the type and the variant: B is a double in Visual
// FoxPro and a binary memo elsewhere, I is stored otherwise in dBASE 7 but
// still an integer, and a C field flagged binary is bytes only when asked.
TEST(ColumnsTest, KindsFollowTypeAndVariant) {
  // One field in a table of the given version. binaryAsBytes goes into the open options, and kind
  // is what describeField must then report for field 0.
  struct Case {
    const char* name;
    std::uint8_t version;
    FixtureField field;
    bool binaryAsBytes;
    ColumnKind kind;
  };
  // Rows that share a type differ in version or option alone: B is Bytes under 0x8B and Real under
  // 0x30, and the flagged C field is Text until binaryAsBytes is set. An unknown type is still
  // opened and described, as LongText.
  const Case cases[] = {
      {"C", 0x03, {"A", 'C', 4}, false, ColumnKind::Text},
      {"N", 0x03, {"A", 'N', 5, 2}, false, ColumnKind::Number},
      {"F", 0x8B, {"A", 'F', 5, 2}, false, ColumnKind::Number},
      {"D", 0x03, {"A", 'D', 8}, false, ColumnKind::Date},
      {"L", 0x03, {"A", 'L', 1}, false, ColumnKind::Logical},
      {"M in dBASE III", 0x83, {"A", 'M', 10}, false, ColumnKind::LongText},
      {"B outside Visual FoxPro", 0x8B, {"A", 'B', 10}, false, ColumnKind::Bytes},
      {"B in Visual FoxPro", 0x30, {"A", 'B', 8}, false, ColumnKind::Real},
      {"G", 0xF5, {"A", 'G', 10}, false, ColumnKind::Bytes},
      {"I in Visual FoxPro", 0x30, {"A", 'I', 4}, false, ColumnKind::Integer},
      {"I in dBASE 7", 0x04, {"A", 'I', 4}, false, ColumnKind::Integer},
      {"+ in dBASE 7", 0x04, {"A", '+', 4}, false, ColumnKind::Integer},
      {"O", 0x04, {"A", 'O', 8}, false, ColumnKind::Real},
      {"@", 0x04, {"A", '@', 8}, false, ColumnKind::Timestamp},
      {"T", 0x30, {"A", 'T', 8}, false, ColumnKind::Timestamp},
      {"Y", 0x30, {"A", 'Y', 8}, false, ColumnKind::Number},
      {"V", 0x32, {"A", 'V', 10}, false, ColumnKind::Text},
      {"Q", 0x32, {"A", 'Q', 10}, false, ColumnKind::Bytes},
      {"C flagged binary, as text", 0x30, {"A", 'C', 4, 0, kFieldBinary}, false, ColumnKind::Text},
      {"C flagged binary, as bytes", 0x30, {"A", 'C', 4, 0, kFieldBinary}, true, ColumnKind::Bytes},
      {"an unknown type", 0x03, {"A", 'X', 4}, false, ColumnKind::LongText},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No records are added, because the kind must follow from the field's description alone.
    FixtureTable table;
    table.version = c.version;
    table.fields = {c.field};
    // A new reader for each case, so no table or option carries over from the one before. The file
    // name t.dbf is reused.
    FixtureReader reader;
    OpenOptions options{};
    options.BinaryFieldsAsBytes = c.binaryAsBytes;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
    // Describing field 0 makes sense only if the table has it, so a wrong count ends the test
    // here.
    ASSERT_EQ(fieldCount(reader.table()), 1);
    EXPECT_EQ(describeField(reader.table(), 0).Kind, c.kind);
  }
}

// A later duplicate keeps its own spelling and gains the first free suffix, counted from _2: in
// "A", "A_2", "A" the third becomes A_3 because a real field holds A_2. A nameless field is called
// after its one-based position, so the second is FIELD_2. The deleted column is placed first and
// claims its name before the fields do.
TEST(ColumnsTest, NamesAreUniqueWithoutRegardToCase) {
  // The fields' names as given, whether a deleted column is asked for, and the column names
  // expected in order, the deleted one included.
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    bool withDeleted;
    std::vector<std::string> columns;
  };
  const Case cases[] = {
      {"duplicates that differ in ASCII case",
       {"Name", "NAME", "name"},
       false,
       {"Name", "NAME_2", "name_3"}},
      {"an empty name and one of blanks", {"", "  ", "A"}, false, {"FIELD_1", "FIELD_2", "A"}},
      {"a suffix that another field holds", {"A", "A_2", "A"}, false, {"A", "A_2", "A_3"}},
      {"trailing blanks dropped", {"NAME  ", "NAME"}, false, {"NAME", "NAME_2"}},
      {"_deleted taken by a field", {"_DELETED"}, true, {"_deleted", "_DELETED_2"}},
      {"case beyond ASCII is not folded",
       {"\xC3\x84", "\xC3\xA4"},
       false,
       {"\xC3\x84", "\xC3\xA4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FieldDescription> fields;
    for (const std::string& name : c.fields) {
      fields.push_back(named(name));
    }
    ColumnSet columns;
    ASSERT_TRUE(
        buildColumns(fields.data(), static_cast<int>(fields.size()), c.withDeleted, columns));
    EXPECT_EQ(namesOf(columns), c.columns);
    // With withDeleted set, column 0 is the added one and the fields start at column 1; otherwise
    // column 0 is the first field, which named() made Text.
    EXPECT_EQ(columns.Columns[0].Kind, c.withDeleted ? ColumnKind::Deleted : ColumnKind::Text);
    // Each set is released before the next case builds another; the caller owns what buildColumns
    // filled.
    freeColumns(columns);
  }
}

// As many equal names as a header holds, with names that take the suffixes
// ahead of them: each suffix is the first one free, found in about as many
// searches as there are names (a search from _2 for each took minutes under
// the sanitizers).
TEST(ColumnsTest, ManyEqualNamesTakeTheFirstFreeSuffixes) {
  // These two block suffixes 3 and 5, the second in lower case to show that the search ignores
  // case for suffixed names too.
  std::vector<FieldDescription> fields = {named("F_3"), named("f_5")};
  while (fields.size() < static_cast<std::size_t>(kMaxValueFields)) {
    fields.push_back(named("F"));
  }
  ColumnSet columns;
  ASSERT_TRUE(buildColumns(fields.data(), static_cast<int>(fields.size()), false, columns));
  ASSERT_EQ(columns.Count, kMaxValueFields);
  // Traced: column 2 is the first F and stays bare, column 3 takes F_2, column 4 skips the held
  // F_3 for F_4, and column 5 skips f_5 for F_6. From there column i gets suffix i + 1, so the
  // last one's suffix equals the number of columns.
  EXPECT_EQ(columns.Columns[2].Name, "F");
  EXPECT_EQ(columns.Columns[3].Name, "F_2");
  EXPECT_EQ(columns.Columns[4].Name, "F_4");
  EXPECT_EQ(columns.Columns[5].Name, "F_6");
  EXPECT_EQ(columns.Columns[kMaxValueFields - 1].Name, "F_" + std::to_string(kMaxValueFields));
  freeColumns(columns);
}

// The shared prefix is 31 characters of two bytes, 62 in all, and the first three names differ
// only in their 32nd character. The limit of 63 falls inside that character, so each would be cut
// back to the same 62 bytes.
TEST(ColumnsTest, PostgreSqlNamesAreCutAtACharacterAndStayUnique) {
  // dBASE 7 names of 32 bytes of cp437 take 64 bytes of UTF-8: cut at 63
  // bytes, in a character, the three become one unless renamed.
  std::string theta;
  for (int i = 0; i < 31; ++i) {
    theta += "\xCE\x98";  // U+0398, cp437's 0xE9
  }
  const FieldDescription fields[] = {
      named(theta + "\xCE\x98"),
      named(theta + "\xCE\xA9"),
      named(theta + "\xCE\xB4"),
      named("SHORT"),
  };
  ColumnSet columns;
  ASSERT_TRUE(buildColumns(fields, 4, false, columns));
  // Shows that buildColumns kept the full name, so any shortening seen below is the work of
  // limitColumnNames.
  ASSERT_EQ(columns.Columns[0].Name.size(), 64u);
  // Changes the set in place. The suffix must fit within the limit as well: 63 less the 2 bytes of
  // "_2" leaves 61, which is again inside a character, so 60 bytes of the prefix remain and the
  // name takes 62. SHORT is left alone.
  ASSERT_TRUE(limitColumnNames(columns, kPostgreSqlNameBytes));
  EXPECT_EQ(namesOf(columns), (std::vector<std::string>{theta, theta.substr(0, 60) + "_2",
                                                        theta.substr(0, 60) + "_3", "SHORT"}));
  freeColumns(columns);
  // The result is a length in bytes. A limit of 3 would split the two-byte character, so only "ab"
  // is kept; a limit of 4 ends just after it, and nothing is lost.
  EXPECT_EQ(cutAtCharacter("ab\xCE\x98", 3), 2u);
  EXPECT_EQ(cutAtCharacter("ab\xCE\x98", 4), 4u);
}

TEST(ColumnsTest, SqlTypesOfEachKind) {
  // Each column is given as name, kind, type letter, width and decimals, followed by the type
  // expected in each dialect.
  struct Case {
    Column column;
    const char* postgres;
    const char* sqlite;
  };
  // Width matters for Text in PostgreSQL, where 0 becomes 1 because VARCHAR(0) is not a valid type
  // there. An N field's width and decimals are not carried into its type, while Y gets a fixed
  // NUMERIC(19,4) despite its width of 8.
  const Case cases[] = {
      {{"", ColumnKind::Deleted, 0, 1, 0}, "BOOLEAN", "BOOLEAN"},
      {{"", ColumnKind::Text, 'C', 12, 0}, "VARCHAR(12)", "TEXT"},
      {{"", ColumnKind::Text, 'C', 0, 0}, "VARCHAR(1)", "TEXT"},
      {{"", ColumnKind::LongText, 'M', 10, 0}, "TEXT", "TEXT"},
      {{"", ColumnKind::Number, 'N', 20, 4}, "NUMERIC", "NUMERIC"},
      {{"", ColumnKind::Number, 'Y', 8, 4}, "NUMERIC(19,4)", "NUMERIC(19,4)"},
      {{"", ColumnKind::Integer, 'I', 4, 0}, "INTEGER", "INTEGER"},
      {{"", ColumnKind::Real, 'B', 8, 0}, "DOUBLE PRECISION", "REAL"},
      {{"", ColumnKind::Date, 'D', 8, 0}, "DATE", "DATE"},
      {{"", ColumnKind::Timestamp, 'T', 8, 0}, "TIMESTAMP", "TIMESTAMP"},
      {{"", ColumnKind::Bytes, 'Q', 8, 0}, "BYTEA", "BLOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postgres);
    // One buffer serves both calls, so each result is compared before the next call can overwrite
    // it.
    char text[kSqlTypeSize];
    EXPECT_EQ(sqlTypeOf(c.column, SqlDialect::PostgreSql, text), c.postgres);
    EXPECT_EQ(sqlTypeOf(c.column, SqlDialect::Sqlite, text), c.sqlite);
  }
}

TEST(ColumnsTest, CodePageAdviceAsData) {
  // A null suggested means that the suggestions are not checked for that case.
  struct Case {
    const char* name;
    CodePageSource source;
    DecoderCounts counts;
    CodePageAdviceKind kind;
    std::uint64_t values;
    const char* suggested;
  };
  // Undeclared tables are judged by the second counter: 3 there yields advice about 3 values.
  // Declared ones are judged by the last two: 7 and 0 advise UTF-8 for 7 values, but a single
  // value in the last counter withdraws the advice. A page set by the caller gets none, even with
  // the same counts.
  const Case cases[] = {
      {"undeclared, all ASCII or UTF-8",
       CodePageSource::Undeclared,
       {5, 0, 0, 0, 0},
       CodePageAdviceKind::None,
       0,
       nullptr},
      {"undeclared, some read as cp437",
       CodePageSource::Undeclared,
       {5, 3, 0, 0, 0},
       CodePageAdviceKind::NameThePage,
       3,
       "cp1252"},
      {"declared, every value UTF-8",
       CodePageSource::LanguageDriver,
       {0, 0, 0, 7, 0},
       CodePageAdviceKind::ReadAsUtf8,
       7,
       "utf-8"},
      {"declared by .cpg, every value UTF-8",
       CodePageSource::CpgFile,
       {0, 0, 0, 2, 0},
       CodePageAdviceKind::ReadAsUtf8,
       2,
       "utf-8"},
      {"declared, one value not UTF-8",
       CodePageSource::LanguageDriver,
       {0, 0, 0, 7, 1},
       CodePageAdviceKind::None,
       0,
       nullptr},
      {"the caller's page is the caller's word",
       CodePageSource::Caller,
       {0, 0, 0, 7, 0},
       CodePageAdviceKind::None,
       0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableDescription table{};
    table.CodePageFrom = c.source;
    std::snprintf(table.CodePage, sizeof table.CodePage, "%s",
                  c.source == CodePageSource::Undeclared ? "" : "cp1252");
    CodePageAdvice advice = codePageAdvice(table, c.counts);
    EXPECT_EQ(advice.Kind, c.kind);
    EXPECT_EQ(advice.Values, c.values);
    if (c.suggested != nullptr) {
      ASSERT_NE(advice.Suggested[0], nullptr);
      EXPECT_STREQ(advice.Suggested[0], c.suggested);
    }
    // Only this kind of advice is checked for repeating the page the table declared.
    if (c.kind == CodePageAdviceKind::ReadAsUtf8) {
      EXPECT_STREQ(advice.Declared, "cp1252");
    }
  }
}

// A number's text as its correctly rounded double, in every path: the short
// exact one, long digits, exponents, subnormals, exact ties, and the texts
// no double holds.
TEST(ColumnsTest, NumberTextIsItsNearestDouble) {
  // Where holds is false, realOfNumber must refuse the text, and real is not compared.
  struct Case {
    const char* text;
    bool holds;
    double real;
  };
  // The ties are at 2^53 + 1 and 2^53 + 3, each halfway between two doubles: the first goes down
  // to 2^53, the second up to 2^53 + 4, the neighbours with an even significand.
  const Case cases[] = {
      {"0", true, 0.0},
      {"-12.50", true, -12.5},
      {"0.1", true, 0.1},
      {"177.975426999999996", true, 177.975427},
      {"9007199254740993", true, 9007199254740992.0},  // a tie: to the even neighbour
      {"9007199254740995", true, 9007199254740996.0},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1.7976931348623159e308", false, 0},  // rounds past the largest double
      {"4.9406564584124654e-324", true, 4.9406564584124654e-324},
      {"2.4703282292062327e-324", false, 0},  // below half the smallest: 0, not the number
      {"2.4703282292062328e-324", true, 4.9406564584124654e-324},
      {"2.2250738585072011e-308", true, 2.2250738585072011e-308},  // the largest subnormal
      {"1.5e-30", true, 1.5e-30},
      {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"1e400", false, 0},
      {"", false, 0},
      {"1.2.3", false, 0},
      {"12e", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -1, so a call that reports success without storing a result fails the
    // comparison.
    double real = -1;
    EXPECT_EQ(realOfNumber(c.text, real), c.holds);
    if (c.holds) {
      // Exact equality is meant: being off by one unit in the last place is a failure.
      EXPECT_EQ(real, c.real);
    }
  }
  double negativeZero = 1;
  ASSERT_TRUE(realOfNumber("-0.000", negativeZero));
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart. The variable starts
  // positive, so the sign must come from the call.
  EXPECT_TRUE(std::signbit(negativeZero));
  // 768 digits and more: the digits past those kept still break a tie.
  std::string tie = "9007199254740993" + std::string(800, '0') + "1";
  // The point goes after the 16 integer digits, giving 9007199254740993.000...01. The final 1
  // lifts the value just above the tie, so it must round up to ...994; dropping that digit would
  // give the even neighbour, ...992.
  tie.insert(16, ".");
  double real = 0;
  ASSERT_TRUE(realOfNumber(tie, real));
  EXPECT_EQ(real, 9007199254740994.0);
}

// As SQLite holds the literal of a number's text in a NUMERIC column: an
// integer where 64 bits hold it, directly or through its double.
TEST(ColumnsTest, NumberTextAsSqliteHoldsIt) {
  // type decides which of integer and real is compared; the other is a filler 0.
  struct Case {
    const char* text;
    SqliteNumberType type;
    std::int64_t integer;
    double real;
  };
  // Text without a point or exponent is taken directly, so INT64_MIN is exact, and one past the
  // largest integer becomes Real. Other text goes through its double: "9007199254740993.0" loses
  // its last unit and gives ...992, and "-9223372036854775808.0" stays Real although the same
  // digits without ".0" are an Integer. Text beyond a double's range gives None.
  const Case cases[] = {
      {"42", SqliteNumberType::Integer, 42, 0},
      {"-12.00", SqliteNumberType::Integer, -12, 0},
      {"-0.00", SqliteNumberType::Integer, 0, 0},
      {"12.50", SqliteNumberType::Real, 0, 12.5},
      {"9223372036854775807", SqliteNumberType::Integer, 9223372036854775807, 0},
      {"-9223372036854775808", SqliteNumberType::Integer, INT64_MIN, 0},
      {"9223372036854775808", SqliteNumberType::Real, 0, 9223372036854775808.0},
      {"9007199254740993.0", SqliteNumberType::Integer, 9007199254740992, 0},
      {"1e5", SqliteNumberType::Integer, 100000, 0},
      {"1.5e-30", SqliteNumberType::Real, 0, 1.5e-30},
      {"-9223372036854775808.0", SqliteNumberType::Real, 0, -9223372036854775808.0},
      {"1e400", SqliteNumberType::None, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SqliteNumber number = sqliteNumberOf(c.text);
    EXPECT_EQ(number.Type, c.type);
    if (c.type == SqliteNumberType::Integer) {
      EXPECT_EQ(number.Integer, c.integer);
    } else if (c.type == SqliteNumberType::Real) {
      EXPECT_EQ(number.Real, c.real);
    }
  }
}

}  // namespace
