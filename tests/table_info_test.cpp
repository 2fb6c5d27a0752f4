// The table's structure and the current record through the public
// operations: counts, date, fields, record number and deletion flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbfread/dbfread.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// `open` writes the bytes to the same T.DBF on each call, so a test can go through several tables.
// TearDown closes whatever the last one left open, also after a failed assertion, before `dir`
// removes the file.
class TableInfoTest : public ::testing::Test {
 protected:
  void TearDown() override { closeTableIfOpen(); }

  DbStatus open(const std::string& bytes) { return dbopen(text(dir.write("T.DBF", bytes))); }

  TempDir dir;
};

struct FieldCase {
  DbFieldNumber field;
  std::string name;
  unsigned char type;
  int width;
  int decimals;
  // Counted from 1 with the deletion flag first, so the first field is at 2.
  int offset;
};

// Field numbers come from the cases, but the count must match as well, so an extra field does not
// go unnoticed. A failed ASSERT leaves only this helper; the calling test goes on.
void expectFields(const std::vector<FieldCase>& cases) {
  ASSERT_EQ(dbfieldcount(), static_cast<DbFieldNumber>(cases.size()));
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    DbFieldInfo info{};
    ASSERT_TRUE(dbfieldinfo(c.field, info));
    EXPECT_EQ(textView(info.Name), c.name);
    EXPECT_EQ(info.FieldType, c.type);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Decimals, c.decimals);
    EXPECT_EQ(info.Offset, c.offset);
  }
}

TEST_F(TableInfoTest, SampleTableTellsItsFieldsCountAndDateAlsoAfterClose) {
  ASSERT_EQ(open(tableBytes(sampleTableLayout())), 0);
  // The same checks run twice, with dbclose at the end of the first pass, to show that the
  // structure outlives the open file.
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "after dbclose" : "open");
    EXPECT_EQ(dbreccount(), 2);
    DbDate date = dblastupdate();
    EXPECT_EQ(date.Year, 90);
    EXPECT_EQ(date.Month, 3);
    EXPECT_EQ(date.Day, 15);
    // Each offset is the one before plus its width: 2 + 10 = 12, 12 + 8 = 20, 20 + 1 = 21.
    expectFields({{1, "ALPHA", 'C', 10, 0, 2},
                  {2, "REAL", 'N', 8, 3, 12},
                  {3, "BOOLEAN", 'L', 1, 0, 20},
                  {4, "INTEGER", 'N', 5, 0, 21}});
    if (!closed) {
      dbclose();
    }
  }
}

TEST_F(TableInfoTest, FieldNumberOutsideTheTableFillsNothing) {
  ASSERT_EQ(open(tableBytes(sampleTableLayout())), 0);
  // 5 lies just past the table's four fields; the others are zero, negative numbers and the far
  // ends of the type.
  for (DbFieldNumber field : {0, 5, 50, -1, INT16_MIN, INT16_MAX}) {
    SCOPED_TRACE(field);
    DbFieldInfo info{};
    // The structure is filled beforehand, so that a refused call which still wrote to it would
    // show.
    info.Width = 99;
    info.Name = makeText("kept");
    EXPECT_FALSE(dbfieldinfo(field, info));
    EXPECT_EQ(info.Width, 99);
    EXPECT_EQ(textView(info.Name), "kept");
  }
}

TEST_F(TableInfoTest, NamesAndTypesComeAsStoredUpToTenBytes) {
  TableLayout layout;
  // Eleven bytes fill the stored name, and ten come back. The second name needs its length spelled
  // out, because a plain literal would end at the NUL; what is read back does end there. The third
  // field has width 0, so it and the fourth share the offset 3 + 255 = 258.
  layout.fields = {{"ELEVENBYTES", 'C', 1, 0},
                   {std::string("AB\0CD", 5), 'x', 255, 255},
                   {"", '\0', 0, 0},
                   {"lower case", '\xFF', 2, 1}};
  layout.records = {"  ab  "};
  ASSERT_EQ(open(tableBytes(layout)), 0);
  expectFields({{1, "ELEVENBYTE", 'C', 1, 0, 2},
                {2, "AB", 'x', 255, 255, 3},
                {3, "", '\0', 0, 0, 258},
                {4, "lower case", 0xFF, 2, 1, 258}});
}

struct FieldCountCase {
  const char* name;
  int headerLength;
  DbFieldNumber fields;
};

TEST_F(TableInfoTest, FieldCountIsNeverNegativeNorAboveFifty) {
  // The file really has 51 descriptors. Only the header length changes from case to case, so the
  // count must follow from that number and stop at fifty.
  TableLayout wide;
  for (int i = 0; i < 51; ++i) {
    wide.fields.push_back({"F" + std::to_string(i + 1), 'C', 1, 0});
  }
  std::string bytes = tableBytes(wide);
  // The sizes are 32 for the header, 32 per descriptor and 1 for the terminator: 63 is one short
  // of the 64 that one descriptor needs, and fifty make 1633. The last case gives -32736, negative
  // in a signed 16-bit number.
  const FieldCountCase cases[] = {
      {"a header length of 0 announces -1 fields", 0, 0},
      {"one byte short of one descriptor", 63, 0},
      {"one descriptor and the terminator", 65, 1},
      {"fifty descriptors and the terminator", 32 + 32 * 50 + 1, 50},
      {"fifty-one descriptors keep fifty", 32 + 32 * 51 + 1, 50},
      {"negative as read", -32768 + 32, 0},
  };
  for (const FieldCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = bytes;
    setInt16(changed, kHeaderLengthAt, static_cast<std::int16_t>(c.headerLength));
    // The result is not checked, as only the field count matters here, whatever the open answers
    // for such a header.
    open(changed);
    EXPECT_EQ(dbfieldcount(), c.fields);
    DbFieldInfo info{};
    // With no fields this asks for number 0, which must be refused; otherwise it is the last valid
    // number. The next line asks for the one after it.
    EXPECT_EQ(dbfieldinfo(c.fields, info), c.fields > 0);
    EXPECT_FALSE(dbfieldinfo(static_cast<DbFieldNumber>(c.fields + 1), info));
    dbclose();
  }
}

struct CountCase {
  const char* name;
  std::int32_t stored;
  int present;  // records in the file
  int visited;  // passes of the documented record loop
};

// The record loop of the header's documentation, run on each table.
TEST_F(TableInfoTest, RecordCountKeepsAllThirtyTwoBitsAndBoundsTheLoop) {
  // 40,000 does not fit a signed 16-bit number and 70,000 not even an unsigned one, so a count cut
  // to 16 bits would show. A count below 1 gives no passes even though three records are present.
  const CountCase cases[] = {
      {"no records", 0, 0, 0},
      {"three records", 3, 3, 3},
      {"40,000 announced, three present", 40000, 3, 3},
      {"70,000 announced, three present", 70000, 3, 3},
      {"the largest count", INT32_MAX, 3, 3},
      {"a negative count", -5, 3, 0},
      {"the smallest count", INT32_MIN, 3, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = numberedTable(c.present);
    setInt32(bytes, kRecordCountAt, c.stored);
    open(bytes);
    EXPECT_EQ(dbreccount(), c.stored);
    int visited = 0;
    for (DbRecordNumber r = 1; r <= dbreccount(); ++r) {
      // With more records announced than present, the first missing one ends the loop: three are
      // visited and record 4 fails. This also keeps `r` from running up to INT32_MAX, where
      // another increment would overflow.
      if (dbgoto(r) != 0) {
        break;
      }
      ++visited;
      EXPECT_EQ(dbrecno(), r);
      // Adding 1000 and dropping the first digit pads the number to three: 2 becomes "1002" and
      // then "002".
      EXPECT_EQ(textView(dbgetstr(1)), std::to_string(1000 + r).substr(1));
    }
    EXPECT_EQ(visited, c.visited);
    dbclose();
  }
}

TEST_F(TableInfoTest, RecordNumberIsTheClampedRequestAndDumpLeavesIt) {
  ASSERT_EQ(open(numberedTable(10)), 0);
  EXPECT_EQ(dbrecno(), 1);
  // With ten records, a request below 1 lands on 1 and one above 10 lands on 10.
  const struct {
    DbRecordNumber request;
    DbRecordNumber current;
  } cases[] = {{7, 7}, {0, 1}, {-5, 1}, {11, 10}, {INT32_MAX, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    dbgoto(c.request);
    EXPECT_EQ(dbrecno(), c.current);
  }
  dbgoto(4);
  {
    // Keeps the dump out of the test's own output. The block ends the capture before the checks go
    // on.
    CapturedConsole console;
    dbdump();
  }
  EXPECT_EQ(dbrecno(), 4);
  // A record the header counts but the file lacks is still made current.
  std::string cut = numberedTable(10);
  setInt32(cut, kRecordCountAt, 20);
  ASSERT_EQ(open(cut), 0);
  // 15 is within the announced 20, so it is not clamped to the ten records present; the read fails
  // with 2 instead.
  EXPECT_EQ(dbgoto(15), 2);
  EXPECT_EQ(dbrecno(), 15);
}

TEST_F(TableInfoTest, EmptyTableHasNoCurrentRecordButItsFields) {
  TableLayout layout = sampleTableLayout();
  layout.records.clear();
  ASSERT_EQ(open(tableBytes(layout)), 0);
  EXPECT_EQ(dbreccount(), 0);
  // 0 stands for no current record, as the numbers start at 1.
  EXPECT_EQ(dbrecno(), 0);
  EXPECT_EQ(dbfieldcount(), 4);
  // A record longer than the header: no bytes lie before record 1, so the
  // open answers 2, and the fields are there all the same.
  layout.recordLength = 200;
  // The header has 32 + 4 * 32 + 1 = 161 bytes, fewer than the 200 of a record.
  EXPECT_EQ(open(tableBytes(layout)), 2);
  EXPECT_EQ(dbfieldcount(), 4);
  EXPECT_EQ(dbreccount(), 0);
}

TEST_F(TableInfoTest, OnlyAnAsteriskMarksARecordDeleted) {
  TableLayout layout;
  layout.fields = {{"C", 'C', 1, 0}};
  // The first byte of each is the flag. "\0d" needs its length given, or the string would be
  // empty. A letter, a NUL and a plus sign must all count as not deleted.
  layout.records = {" a", "*b", "Dc", std::string("\0d", 2), "+e"};
  ASSERT_EQ(open(tableBytes(layout)), 0);
  const bool deleted[] = {false, true, false, false, false};
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    // A deleted record can be gone to like any other; the flag does not make dbgoto skip or refuse
    // it.
    ASSERT_EQ(dbgoto(r), 0);
    EXPECT_EQ(dbdeleted(), deleted[r - 1]);
  }
}

}  // namespace
