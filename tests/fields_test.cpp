// Field access on the current record: by name, as text, integer, real, truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Checks field lookup and the typed field readers against small tables that a test lays out,
// writes to a temporary folder and opens. The open table is state shared by the whole library, so
// a reader takes just a field number and answers from the current record; opening makes that the
// first one, and dbgoto moves it. Teardown closes what a test left open, before the folder member
// is destroyed.
class FieldsTest : public ::testing::Test {
 protected:
  void TearDown() override { closeTableIfOpen(); }

  void openTable(const TableLayout& layout) {
    // A failed ASSERT here leaves just this helper, so the calling test runs on. Tests call it
    // repeatedly without closing, so dbopen must also succeed while a table is open.
    ASSERT_EQ(dbopen(text(dir.write("T.DBF", tableBytes(layout)))), 0);
  }

  // A table of one character field that holds `contents`.
  void openOneField(const std::string& contents) {
    TableLayout layout;
    // The width comes from the string's size, so zero bytes count and an empty string gives a
    // field of width 0.
    layout.fields = {{"F", 'C', static_cast<int>(contents.size()), 0}};
    layout.records = {" " + contents};
    openTable(layout);
  }

  TempDir dir;
};

TEST_F(FieldsTest, FieldNumberByExactNameHighestWins) {
  TableLayout layout;
  layout.fields = {
      {"ALPHA", 'C', 1, 0}, {"", 'C', 1, 0}, {"REAL", 'C', 1, 0}, {"ALPHA", 'C', 1, 0}};
  layout.records = {" abcd"};
  openTable(layout);
  struct Case {
    const char* name;
    DbFieldNumber number;
  };
  // ALPHA is both field 1 and field 4, and 4 is expected. Case, a trailing blank, a prefix or a
  // longer name must each give 0.
  const Case cases[] = {{"ALPHA", 4}, {"REAL", 3},        {"", 2}, {"alpha", 0}, {"ALPHA ", 0},
                        {"ALPH", 0},  {"ALPHABETICAL", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dbfieldno(text(c.name)), c.number);
  }
}

TEST_F(FieldsTest, NoFieldsFindNothing) {
  TableLayout layout;
  layout.records = {" "};
  openTable(layout);
  EXPECT_EQ(dbfieldno(text("")), 0);
}

TEST_F(FieldsTest, ReadersFollowTheCurrentRecord) {
  openTable(sampleTableLayout());
  DbFieldNumber alpha = dbfieldno(text("ALPHA"));
  EXPECT_EQ(textView(dbgetstr(alpha)), "Apple     ");
  EXPECT_EQ(dbgetreal(dbfieldno(text("REAL"))), 1.5);
  EXPECT_TRUE(dbgetbool(dbfieldno(text("BOOLEAN"))));
  EXPECT_EQ(dbgetint(dbfieldno(text("INTEGER"))), 42);
  ASSERT_EQ(dbgoto(2), 0);
  EXPECT_EQ(textView(dbgetstr(alpha)), "Banana    ");
  EXPECT_EQ(dbgetreal(dbfieldno(text("REAL"))), 12.346);
  EXPECT_FALSE(dbgetbool(dbfieldno(text("BOOLEAN"))));
  EXPECT_EQ(dbgetint(dbfieldno(text("INTEGER"))), -7);
  // A numeric field with decimals is no integer text.
  EXPECT_EQ(dbgetint(dbfieldno(text("REAL"))), 0);
  // After close the last record is still there.
  dbclose();
  EXPECT_EQ(textView(dbgetstr(alpha)), "Banana    ");
}

TEST_F(FieldsTest, TextIsTheWholeFieldUnchanged) {
  // The explicit length 5 keeps the bytes after the embedded zero, where a plain literal would
  // end.
  openOneField(std::string("AB\0\xff ", 5));
  EXPECT_EQ(textView(dbgetstr(1)), std::string("AB\0\xff ", 5));
  openOneField("");
  EXPECT_EQ(dbgetstr(1).Length, 0);
}

TEST_F(FieldsTest, IntegersOutsideSixteenBitsReadAsZero) {
  // $FFFF is 65535, above 32767, so it does not wrap to -1.
  for (const char* contents : {"32768", "-32769", "2147483647", "$FFFF"}) {
    SCOPED_TRACE(contents);
    openOneField(contents);
    EXPECT_EQ(dbgetint(1), 0);
  }
  // As a 32-bit value this is -32768, which just fits.
  openOneField("$FFFF8000");
  EXPECT_EQ(dbgetint(1), -32768);
}

TEST_F(FieldsTest, TruthIsTheFirstByte) {
  struct Case {
    const char* contents;
    bool truth;
  };
  const Case cases[] = {{"T", true},    {"t", true},  {"Y", true},  {"y", true},  {"Yes", true},
                        {"TRUE", true}, {"F", false}, {"f", false}, {"N", false}, {"n", false},
                        {"?", false},   {"1", false}, {" ", false}, {" T", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    openOneField(c.contents);
    EXPECT_EQ(dbgetbool(1), c.truth);
  }
}

TEST_F(FieldsTest, WidthZeroTruthIsTheByteBehindTheField) {
  TableLayout layout;
  layout.fields = {{"EMPTY", 'L', 0, 0}, {"NEXT", 'C', 1, 0}};
  layout.records = {" Y"};
  openTable(layout);
  // A field of width 0 shares its offset with NEXT, so the byte read is the Y.
  EXPECT_TRUE(dbgetbool(1));
  EXPECT_EQ(dbgetstr(1).Length, 0);
}

TEST_F(FieldsTest, OutOfRangeFieldsGiveEmptyValues) {
  TableLayout layout;
  // 17 fields of 255 bytes: the last one reaches past index 4096.
  for (int i = 1; i <= 17; ++i) {
    layout.fields.push_back({"F" + std::to_string(i), 'N', 255, 0});
  }
  layout.records = {" " + std::string(17 * 255, '7')};
  openTable(layout);
  // Field 17 starts at 4082 and would end at 4336; field 16 ends at 4081 and stays readable.
  ASSERT_EQ(Table.FieldTable[16].Offset, 2 + 16 * 255);
  for (DbFieldNumber n : {-1, 0, 18, 50, 51, 32767}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(dbgetstr(n).Length, 0);
    EXPECT_EQ(dbgetint(n), 0);
    EXPECT_EQ(dbgetreal(n), 0);
    EXPECT_FALSE(dbgetbool(n));
  }
  // Field 17 lies across the end of the buffer; its first byte does not.
  EXPECT_EQ(dbgetstr(17).Length, 0);
  EXPECT_EQ(dbgetreal(17), 0);
  EXPECT_FALSE(dbgetbool(17));
  EXPECT_EQ(dbgetstr(16).Length, 255);
}

TEST_F(FieldsTest, RealsThroughTheFieldReader) {
  openOneField("-0.00");
  // Negative zero equals zero, so just the sign bit can tell them apart.
  EXPECT_FALSE(std::signbit(dbgetreal(1)));
  // The exponent is hexadecimal: $A is 10.
  openOneField("1E$A");
  EXPECT_EQ(dbgetreal(1), 1e10);
  // One trailing blank makes the whole text read as 0.
  openOneField("3.5 ");
  EXPECT_EQ(dbgetreal(1), 0);
}

}  // namespace
