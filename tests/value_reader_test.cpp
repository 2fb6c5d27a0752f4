// The value reader on small built tables: each variant's header and
// descriptors, each field type's values, the records against the count, and
// each defect kind the structure and the values give.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbfread/values.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

// What opening a folder gives: POSIX's EISDIR, Windows' "not supported on a
// directory".
#ifdef _WIN32
constexpr int kFolderError = 336;
constexpr int kInterrupted = 995;  // ERROR_OPERATION_ABORTED
#else
// A folder opens without trouble on POSIX and refuses only when it is read, so this number may
// come from a step after the open itself. FailuresComeBackWithTheSystemsNumber compares
// error().SystemError with it.
constexpr int kFolderError = EISDIR;
// What SystemError holds after the interrupt check has stopped a call, even when no signal
// interrupted anything. The interrupt test below compares with this constant so that one body
// serves both platforms.
constexpr int kInterrupted = EINTR;
#endif

// Ends each line with a newline, the last one too. No records therefore give "", while a single
// record without fields would give "\n", and an expected text shows how many records came as well
// as what they hold.
std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST(ValueReaderTest, EachVersionByteNamesItsVariant) {
  struct Case {
    std::uint8_t version;
    FormatVariant variant;
  };
  const FormatVariant d3 = FormatVariant::DBase3, d4 = FormatVariant::DBase4,
                      fox = FormatVariant::FoxPro2, vfp = FormatVariant::VisualFoxPro,
                      d7 = FormatVariant::DBase7;
  // 0x02 stands here as DBase3, though the next test gets DBase2 from the same byte. The byte
  // alone does not settle the variant: that test builds an 8-byte header with 16-byte descriptors,
  // and the layout tells the two apart.
  const Case cases[] = {{0x03, d3},  {0x83, d3},  {0x8B, d4},  {0xCB, d4},  {0x43, d4},
                        {0x63, d4},  {0xF5, fox}, {0xFB, fox}, {0x30, vfp}, {0x31, vfp},
                        {0x32, vfp}, {0x04, d7},  {0x8C, d7},  {0x02, d3}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    FixtureTable table;
    table.version = c.version;
    table.fields = {{"NAME", 'C', 5}, {"N", 'N', 4, 1}};
    // Ten bytes each: the deletion flag, five of NAME, four of N. The second record splits into
    // "*", "x" with four blanks, and " -2 ", so it checks a deleted record and a number with a
    // blank on both sides.
    table.records = {" abc   1.5", "*x     -2 "};
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
    const TableDescription& description = describeTable(reader.table());
    EXPECT_EQ(description.Variant, c.variant);
    EXPECT_EQ(description.VersionByte, c.version);
    EXPECT_EQ(description.LastUpdate.Year, 2024);
    EXPECT_EQ(description.HeaderRecordCount, 2u);
    EXPECT_EQ(description.FileRecordCount, 2);
    EXPECT_EQ(description.RecordLength, 10);
    EXPECT_EQ(description.Memo, MemoKind::None);
    ASSERT_EQ(fieldCount(reader.table()), 2);
    EXPECT_STREQ(describeField(reader.table(), 1).Name, "N");
    // The offset counts from the start of the record, deletion flag included: 1 for the flag and 5
    // for NAME put N at 6.
    EXPECT_EQ(describeField(reader.table(), 1).Offset, 6u);
    // A leading "* " marks a deleted record. Such records are delivered like the others, so a
    // reader that skipped them would give one line here instead of two.
    EXPECT_EQ(join(reader.readAll()), "text:abc | number:1.5\n* text:x | number:-2\n");
    EXPECT_EQ(reader.defectNames(), "");
  }
}

TEST(ValueReaderTest, DBase2HasAnEightByteHeaderAndSixteenByteDescriptors) {
  // 0x02, the record count, month day year, the record length; descriptors
  // of name, type, width, an address and decimals; records from byte 521.
  auto descriptor = [](const std::string& name, char type, int width, int decimals) {
    // Pads the name with NULs to 11 bytes; with type, width, two address bytes and decimals that
    // makes 16. The name must not exceed 11 bytes, or the unsigned subtraction wraps round to a
    // huge length.
    std::string d = name + std::string(11 - name.size(), '\0');
    d += type;
    d += static_cast<char>(width);
    // The two address bytes are deliberately not zero: a reader that took them for part of the
    // width or the decimals would fail the checks below.
    d += std::string("\x12\x34", 2);
    d += static_cast<char>(decimals);
    return d;
  };
  // The eight header bytes are 0x02, the count 2 in two bytes, month 7, day 31, year 0x52 = 82,
  // which is read as 1982, and the record length 13 in two bytes. The 13 is 1 for the flag plus
  // the widths 6, 5 and 1.
  std::string bytes = std::string("\x02", 1) + bytesLe(2, 2) + "\x07\x1F\x52" + bytesLe(13, 2) +
                      descriptor("NAME", 'C', 6, 0) + descriptor("PAY", 'N', 5, 2) +
                      descriptor("OK", 'L', 1, 0) + "\x0D";
  // The descriptors end at byte 8 + 3 * 16 + 1 = 57, but the records of this variant start at a
  // fixed place: 8 + 32 * 16 + 1 = 521, room for 32 descriptors and the terminator. The NULs fill
  // that gap.
  bytes.resize(521, '\0');
  bytes += " Ann    6.50T*Bob    -1.0F\x1A";
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", bytes)), Status::Ok);
  const TableDescription& description = describeTable(reader.table());
  EXPECT_EQ(description.Variant, FormatVariant::DBase2);
  EXPECT_EQ(description.LastUpdate.Year, 1982);
  EXPECT_EQ(description.LastUpdate.Month, 7);
  EXPECT_EQ(description.LastUpdate.Day, 31);
  EXPECT_EQ(description.HeaderLength, 521);
  EXPECT_EQ(description.RecordLength, 13);
  EXPECT_EQ(description.FileRecordCount, 2);
  ASSERT_EQ(fieldCount(reader.table()), 3);
  EXPECT_EQ(describeField(reader.table(), 1).Decimals, 2);
  // PAY has two decimals, yet "-1.0" comes back with one: a number keeps the digits it was stored
  // with and is not padded to the field's decimals.
  EXPECT_EQ(join(reader.readAll()),
            "text:Ann | number:6.50 | true\n* text:Bob | number:-1.0 | false\n");
  EXPECT_EQ(reader.defectNames(), "");
}

TEST(ValueReaderTest, DBase7HasLongNamesAndItsDriverName) {
  FixtureTable table;
  table.version = 0x8C;
  table.driverName = "DB437US0";
  table.fields = {{"A field name of thirty-one bytes", 'C', 3}, {"ID", '+', 4}, {"COUNT", 'I', 4}};
  // dBASE 7 stores integers with the high byte first and the sign bit inverted. 0x80000001 is thus
  // 1 and 0x7FFFFFFF is -1, while four zero bytes mean null, not the smallest integer.
  table.records = {" abc" + bytesBe(0x80000001, 4) + bytesBe(0x7FFFFFFF, 4),
                   " xyz" + bytesBe(0x80000002, 4) + bytesBe(0, 4)};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  const TableDescription& description = describeTable(reader.table());
  EXPECT_STREQ(description.LanguageDriverName, "DB437US0");
  // The driver name settles the page here: DB437US0 gives cp437, with no language driver byte set
  // by this test.
  EXPECT_EQ(description.CodePageFrom, CodePageSource::LanguageDriver);
  EXPECT_STREQ(description.CodePage, "cp437");
  // The whole name of 32 characters must come back, far more than the 11 bytes that a dBase II
  // descriptor has for one.
  EXPECT_STREQ(describeField(reader.table(), 0).Name, "A field name of thirty-one bytes");
  EXPECT_EQ(join(reader.readAll()), "text:abc | int:1 | int:-1\ntext:xyz | int:2 | null\n");
  EXPECT_EQ(reader.defectNames(), "");
}

TEST(ValueReaderTest, VisualFoxProNullFlagsAndVarcharLengths) {
  // Bits in field order: V gets its length bit, then a nullable field its
  // null bit; NAME (V, nullable) bits 0 and 1, AGE (nullable) bit 2.
  FixtureTable table;
  table.version = 0x32;
  table.fields = {{"NAME", 'V', 10, 0, kFieldNullable},
                  {"AGE", 'I', 4, 0, kFieldNullable},
                  {"RAW", 'Q', 4},
                  {"_NullFlags", '0', 1, 0, kFieldSystem}};
  // Lays a record out in field order. The name must be exactly 10 bytes and raw exactly 4, since
  // nothing here pads them and a short one would shift the fields after it.
  auto record = [](const std::string& name, std::uint32_t age, const std::string& raw, int flags) {
    return " " + name + bytesLe(age, 4) + raw + std::string(1, static_cast<char>(flags));
  };
  // A set length bit means that the field's last byte holds the length. Record 1 has bits 0 and 3:
  // NAME ends in 4, giving "Monk", and RAW ends in 2, giving 61 62. Record 2 has the null bits 1
  // and 2, so NAME and AGE are null, and RAW with its length bit clear fills its width. In record
  // 3 RAW claims 9 bytes in a field of 4: the value is null, with the defect bad_var_length.
  table.records = {
      record("Monk" + std::string(5, ' ') + "\x04", 7, "ab\x02\x02", 0x01 | 0x08),
      record(std::string(10, ' '), 0, "abcd", 0x02 | 0x04),
      record("full width", 0xFFFFFFFF, "ab\x09\x09", 0x08),
  };
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  // Four descriptors give three fields: _NullFlags steers the others and is not counted or
  // numbered among the caller's fields.
  ASSERT_EQ(fieldCount(reader.table()), 3);
  EXPECT_EQ(describeField(reader.table(), 0).Flags, kFieldNullable);
  EXPECT_TRUE(describeField(reader.table(), 2).IsBinary);
  EXPECT_EQ(join(reader.readAll()),
            "text:Monk | int:7 | bytes:6162\n"
            "null | null | bytes:61626364\n"
            "text:full width | int:-1 | null\n");
  EXPECT_EQ(reader.defectNames(), "bad_var_length");
}

// Visual FoxPro's binary flag: bytes stored untranslated. No NUL ends them;
// as text they are UTF-8 where valid, else the table's code page (cp1252
// here); as bytes, the whole field.
TEST(ValueReaderTest, VisualFoxProBinaryFieldsKeepEveryByte) {
  std::string everyByte(256, '\0');
  for (int b = 0; b < 256; ++b) {
    everyByte[static_cast<std::size_t>(b)] = static_cast<char>(b);
  }
  FixtureTable table;
  table.version = 0x30;
  table.languageDriver = 0x03;
  table.fields = {{"NAME", 'C', 8, 0, kFieldBinary},
                  {"VAR", 'V', 4, 0, kFieldBinary},
                  {"ALL", 'C', 256, 0, kFieldBinary},
                  {"PLAIN", 'C', 4},
                  {"_NullFlags", '0', 1, 0, kFieldSystem}};
  std::string allBlank(256, ' ');
  // VAR is the one V field and nothing is nullable, so bit 0 is its length bit. In record 1 the
  // bit is set and VAR's last byte is 3, which gives "ab" and a NUL; in the others VAR fills its
  // width. Record 3 holds the two text routes: NAME is valid UTF-8 and stays as it is, while VAR's
  // lone 0xE9 is not and goes through cp1252.
  table.records = {
      " Groot   " + std::string("ab\0\x03", 4) + allBlank + std::string("a\0b ", 4) + "\x01",
      " " + std::string("a\0b\0c   ", 8) + "ab  " + allBlank + "ab  " + std::string(1, '\0'),
      " caf\xC3\xA9   " + std::string("\xE9\0  ", 4) + everyByte + "    " + std::string(1, '\0'),
  };
  TempDir dir;
  std::string path = dir.write("t.dbf", fixtureBytes(table));
  {
    FixtureReader reader;
    ASSERT_EQ(reader.open(path), Status::Ok);
    EXPECT_EQ(describeField(reader.table(), 0).Flags, kFieldBinary);
    EXPECT_FALSE(describeField(reader.table(), 0).IsBinary);
    std::vector<std::string> lines = reader.readAll();
    ASSERT_EQ(lines.size(), 3u);
    // The explicit lengths keep the NULs in the expected text: a string built from the literal
    // alone would stop at the first one. The blanks of a C field are dropped even when it is
    // binary, so NAME is "Groot" and ALL is empty.
    EXPECT_EQ(lines[0], std::string("text:Groot | text:ab\0 | text: | text:a", 38));
    // VAR keeps its two trailing blanks, since its length is the full width and blanks within the
    // length of a V field are data. The blanks that end the C fields beside it go.
    EXPECT_EQ(lines[1], std::string("text:a\0b\0c | text:ab   | text: | text:ab", 40));
    std::string third = lines[2];
    EXPECT_EQ(third.substr(0, 31), std::string("text:caf\xC3\xA9 | text:\xC3\xA9\0   | text:", 31));
    // Every byte value, the NUL first, then cp1252's text of the bytes from
    // 0x80, the five it leaves undefined unmappable.
    EXPECT_EQ(third.substr(31, 7), std::string("\0\x01\x02\x03\x04\x05\x06", 7));
    EXPECT_NE(third.find("\xE2\x82\xAC"), std::string::npos);      // 0x80, the euro sign
    // The five undefined bytes of ALL make one unmappable between them: a defect is given for the
    // value, not for each byte in it.
    EXPECT_EQ(reader.defectNames(), "text_after_nul unmappable");  // PLAIN is unflagged
  }
  FixtureReader reader;
  OpenOptions options;
  options.BinaryFieldsAsBytes = true;
  ASSERT_EQ(reader.open(path, options), Status::Ok);
  EXPECT_TRUE(describeField(reader.table(), 0).IsBinary);
  EXPECT_TRUE(describeField(reader.table(), 1).IsBinary);
  EXPECT_FALSE(describeField(reader.table(), 3).IsBinary);
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), 3u);
  // As bytes, NAME keeps its three blanks, 20 20 20, which were dropped as text. VAR still obeys
  // its length bit: 616200 is three bytes, without the length byte 03.
  EXPECT_EQ(lines[0].substr(0, 46), "bytes:47726f6f74202020 | bytes:616200 | bytes:");
  EXPECT_EQ(lines[2].substr(0, 42), "bytes:636166c3a9202020 | bytes:e9002020 | ");
  std::string hexOfAll;
  for (int b = 0; b < 256; ++b) {
    static const char kHex[] = "0123456789abcdef";
    hexOfAll += kHex[b >> 4];
    hexOfAll += kHex[b & 15];
  }
  // Looked up by content rather than position, this finds the 256 bytes complete and in order:
  // neither the NUL at the start nor the blank at 0x20 ends or trims them.
  EXPECT_NE(lines[2].find("bytes:" + hexOfAll + " | text:"), std::string::npos);
}

TEST(ValueReaderTest, NullFlagsOutsideTheRecordIsNamedAsTheHiddenField) {
  // The record is 5 bytes short: _NullFlags, then B, lie outside it.
  FixtureTable table;
  table.version = 0x30;
  table.fields = {{"A", 'C', 5}, {"_NullFlags", '0', 4, 0, kFieldSystem}, {"B", 'C', 1}};
  // The widths ask for 1 + 5 + 4 + 1 = 11 bytes. Six cover the flag and A, which can still be
  // read.
  table.recordLength = 6;
  table.records = {" abcde"};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  ASSERT_EQ(fieldCount(reader.table()), 2);
  // Checked before any record is read: defects of the structure are known once open returns.
  EXPECT_EQ(reader.defectNames(),
            "record_length_mismatch field_outside_record field_outside_record");
  ASSERT_EQ(reader.defects().size(), 3u);
  // The hidden field has no number among the caller's fields, so its defect carries the constant
  // instead. B is then field 1, not 2, as the last check shows.
  EXPECT_EQ(reader.defects()[1].field, kNullFlagsField);
  EXPECT_EQ(reader.defects()[2].field, 1);
}

TEST(ValueReaderTest, NullableFieldsWithoutNullFlagsAreADefect) {
  FixtureTable table;
  table.version = 0x30;
  table.fields = {{"NAME", 'C', 3, 0, kFieldNullable}};
  table.records = {" abc"};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  // The defect is there as soon as the table is open, and it costs no data: with no bit to say
  // otherwise, the value is read as not null.
  EXPECT_EQ(reader.defectNames(), "bad_null_flags");
  EXPECT_EQ(join(reader.readAll()), "text:abc\n");
}

// A C field's width may go on into byte 17, where other types keep their decimals. The record
// length decides whether that byte belongs to the width.
TEST(ValueReaderTest, CharacterWidthTakesTwoBytesUnlessByte16AloneAgrees) {
  TempDir dir;
  {
    FixtureTable table;
    // 300 is 0x012C, so byte 16 holds 44 and byte 17 holds 1. Byte 16 alone would give a record of
    // 1 + 44 + 2 = 47 bytes against the stored 303, so both bytes count. The "y" at the very end
    // proves that the last byte is reached.
    table.fields = {{"WIDE", 'C', 300}, {"N", 'N', 2}};
    table.records = {" " + std::string(299, 'x') + "y" + " 7"};
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("wide.dbf", fixtureBytes(table))), Status::Ok);
    EXPECT_EQ(describeField(reader.table(), 0).Width, 300);
    EXPECT_EQ(join(reader.readAll()), "text:" + std::string(299, 'x') + "y | number:7\n");
    EXPECT_EQ(reader.defectNames(), "");
  }
  {
    // A writer that keeps decimals in byte 17 of a C field of 5 bytes.
    FixtureTable table;
    // Taken together, the two bytes would give a width of 2 * 256 + 5 = 517. Byte 16 alone gives 1
    // + 5 + 2 = 8, which is the record's length, so the 2 is left out of the width.
    table.fields = {{"C", 'C', 5, 2}, {"N", 'N', 2}};
    table.records = {" hello 7"};
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("narrow.dbf", fixtureBytes(table))), Status::Ok);
    EXPECT_EQ(describeField(reader.table(), 0).Width, 5);
    EXPECT_EQ(join(reader.readAll()), "text:hello | number:7\n");
    EXPECT_EQ(reader.defectNames(), "");
  }
}

TEST(ValueReaderTest, ManyFieldsAndLongRecords) {
  FixtureTable table;
  std::string record = " ";
  for (int field = 0; field < 120; ++field) {
    table.fields.push_back({"F" + std::to_string(field), 'C', 500});
    // The letter sits in the last byte of its field, behind 499 blanks, so an offset wrong by one
    // byte loses it or moves it. Field 0 ends in "a", field 119 in "p", as 119 % 26 is 15.
    record += std::string(499, ' ') + static_cast<char>('a' + field % 26);
  }
  table.records = {record, record};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  ASSERT_EQ(fieldCount(reader.table()), 120);
  // 1 + 120 * 500 = 60001, close to the 65535 that the two-byte record length can hold. It is also
  // more than a signed 16-bit number holds, so a narrower type would show here.
  EXPECT_EQ(describeTable(reader.table()).RecordLength, 60001);
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), 2u);
  std::string first = "text:" + std::string(499, ' ') + "a | ";
  std::string last = " | text:" + std::string(499, ' ') + "p";
  EXPECT_EQ(lines[1].substr(0, first.size()), first);
  EXPECT_EQ(lines[1].substr(lines[1].size() - last.size()), last);
}

// One field of one record: each type's rule, bad inputs included.
struct ValueCase {
  const char* name;
  std::uint8_t version;
  char type;
  int width;
  int decimals;
  std::string bytes;
  // The value in the form that FixtureReader prints, its kind before the colon: "number:" keeps
  // the decimal digits as text, "real:" is a binary double, and null has no kind.
  std::string expected;
  // Empty or a single name. The test expects one defect at record 1, field 0, so a row that gives
  // two kinds does not fit this table.
  std::string defects;
};

// The bytes of a row must fill its width exactly: the test puts a deletion flag before them and
// adds no padding. Many N rows repeat one form at several widths, such as a minus zero in 5, 7, 10
// and 20 bytes, because the width picks the way a number is read. A change to one of those ways
// needs rows of its widths, not just one that passes elsewhere.
std::vector<ValueCase> valueCases() {
  // Worked rows: Y is an integer of ten-thousandths, so 123456789 is 12345.6789. T is a Julian day
  // and milliseconds: 2460311 is 2024-01-01 and 40271123 is 11:11:11.123; 86400000 is one past the
  // day's last. O is a big-endian double with its sign bit inverted, or all its bits when
  // negative. The bytes of "@ first day" are the double 86400000, one day of milliseconds, so day
  // 1 is 0001-01-01.
  const std::uint8_t d3 = 0x03, vfp = 0x30, d7 = 0x8C;
  return {
      {"C trailing blanks go, leading stay", d3, 'C', 6, 0, "  ab  ", "text:  ab", ""},
      {"C blank is empty text", d3, 'C', 3, 0, "   ", "text:", ""},
      {"C ends at its first NUL", d3, 'C', 6, 0, std::string("ab\0\0 \0", 6), "text:ab", ""},
      {"C text after a NUL", d3, 'C', 6, 0, std::string("ab\0cd ", 6), "text:ab", "text_after_nul"},
      {"C caller's UTF-8, a sequence cut", d3, 'C', 4, 0, "\xC3\xA9t\xC3",
       "text:\xC3\xA9t\xEF\xBF\xBD", "unmappable"},
      {"C undeclared UTF-8", d3, 'C', 3, 0, "\xC3\xA9t", "text:\xC3\xA9t", ""},
      {"C 20 bytes, blanks past a word", d3, 'C', 20, 0, "abcdefghij          ", "text:abcdefghij",
       ""},
      {"C 20 bytes full", d3, 'C', 20, 0, "abcdefghijklmnopqrst", "text:abcdefghijklmnopqrst", ""},
      {"C 20 bytes blank", d3, 'C', 20, 0, std::string(20, ' '), "text:", ""},
      {"C 20 bytes, a NUL in the last word", d3, 'C', 20, 0,
       std::string("abcdefghijklmnop\0rs ", 20), "text:abcdefghijklmnop", "text_after_nul"},
      {"C 11 bytes, undeclared cp437", d3, 'C', 11, 0, "caf\x82       ", "text:caf\xC3\xA9", ""},
      {"N integer", d3, 'N', 5, 0, "  -42", "number:-42", ""},
      {"N decimals kept", d3, 'N', 8, 2, "  -12.50", "number:-12.50", ""},
      {"N plus and leading zeros", d3, 'N', 8, 2, " +007.5 ", "number:7.5", ""},
      {"N point first", d3, 'N', 5, 2, "  .25", "number:0.25", ""},
      {"N minus zero", d3, 'N', 5, 1, " -0.0", "number:0.0", ""},
      {"N NUL padding", d3, 'N', 5, 0, std::string("\0 12\0", 5), "number:12", ""},
      {"N exact beyond a double", d3, 'N', 21, 4, "1234567890123456.7891",
       "number:1234567890123456.7891", ""},
      {"N exponent", d3, 'F', 20, 3, "  3.85141393728e+008", "number:385141393.728", ""},
      {"N exponent, more integer digits than width less decimals", d3, 'F', 19, 11,
       " 3.85141393728e+008", "number:385141393.728", ""},
      {"N negative exponent", d3, 'F', 10, 4, "   -15E-3 ", "number:-0.015", ""},
      {"N zeros beyond the decimals", d3, 'N', 8, 1, "  1.5000", "number:1.5", ""},
      {"N blank is null", d3, 'N', 5, 0, "     ", "null", ""},
      // Fields of fewer than 8 bytes as stored, and the forms beside them.
      {"N 6 bytes as stored", d3, 'N', 6, 1, "  -6.5", "number:-6.5", ""},
      {"N 1 byte as stored", d3, 'N', 1, 0, "7", "number:7", ""},
      {"N 7 bytes zero", d3, 'N', 7, 2, "   0.00", "number:0.00", ""},
      {"N 7 bytes minus zero", d3, 'N', 7, 2, "  -0.00", "number:0.00", ""},
      {"N 7 bytes minus a fraction", d3, 'N', 7, 2, "  -0.05", "number:-0.05", ""},
      {"N 6 bytes leading zero", d3, 'N', 6, 0, "  0042", "number:42", ""},
      {"N 6 bytes more fraction digits than decimals", d3, 'N', 6, 1, "  1.25", "number:1.25", ""},
      {"N 6 bytes left-aligned", d3, 'N', 6, 1, "2.5   ", "number:2.5", ""},
      {"N 6 bytes NUL-padded", d3, 'N', 6, 0, std::string("\0\0\0\0\0\0", 6), "null", ""},
      {"N 6 bytes two points", d3, 'N', 6, 2, " 1.2.5", "null", "bad_number"},
      {"N 10 bytes blank", d3, 'N', 10, 2, std::string(10, ' '), "null", ""},
      // Fields of 8 to 16 bytes and wider are read a word at a time.
      {"N 10 bytes as stored", d3, 'N', 10, 2, "  -1234.50", "number:-1234.50", ""},
      {"N 16 bytes as stored", d3, 'N', 16, 0, "1234567890123456", "number:1234567890123456", ""},
      {"N 20 bytes as stored", d3, 'N', 20, 3, "          -98765.432", "number:-98765.432", ""},
      {"N 10 bytes zero", d3, 'N', 10, 0, "         0", "number:0", ""},
      {"N 10 bytes point first", d3, 'N', 10, 2, "       .50", "number:0.50", ""},
      {"N 10 bytes leading zero", d3, 'N', 10, 2, "    007.50", "number:7.50", ""},
      {"N 10 bytes plus", d3, 'N', 10, 0, "      +750", "number:750", ""},
      {"N 10 bytes minus zero", d3, 'N', 10, 2, "     -0.00", "number:0.00", ""},
      {"N 10 bytes minus a fraction", d3, 'N', 10, 2, "     -0.05", "number:-0.05", ""},
      {"N 20 bytes minus zero", d3, 'N', 20, 2, "               -0.00", "number:0.00", ""},
      {"N 10 bytes point last", d3, 'N', 10, 2, "       12.", "number:12", ""},
      {"N 10 bytes left-aligned", d3, 'N', 10, 2, "12.5      ", "number:12.5", ""},
      {"N 10 bytes two points", d3, 'N', 10, 2, "    1.2.50", "null", "bad_number"},
      {"N 10 bytes inner blank", d3, 'N', 10, 2, "    1 2.50", "null", "bad_number"},
      {"N 10 bytes minus after digits", d3, 'N', 10, 0, "     12-50", "null", "bad_number"},
      {"N 10 bytes a NUL inside", d3, 'N', 10, 2, std::string("    12\0.50", 10), "null",
       "bad_number"},
      {"N 12 bytes fraction past the decimals", d3, 'N', 12, 2, "    1234.567", "number:1234.567",
       ""},
      {"N 12 bytes blank", d3, 'N', 12, 2, "            ", "null", ""},
      {"N stars", d3, 'N', 5, 0, "*****", "null", "bad_number"},
      {"N inner minus", d3, 'N', 5, 0, "  1-2", "null", "bad_number"},
      {"N comma", d3, 'N', 5, 1, "  1,5", "null", "bad_number"},
      {"N lone point, dBASE IV's blank", d3, 'N', 7, 2, "   .   ", "null", ""},
      {"N signed point", d3, 'N', 5, 1, "   -.", "null", "bad_number"},
      {"N bare exponent", d3, 'N', 5, 1, "  1e+", "null", "bad_number"},
      // A number is what its digits say, whatever the field's decimals and
      // however far an exponent moves the point.
      {"N fraction digits of the decimals", d3, 'N', 6, 2, "  1.25", "number:1.25", ""},
      {"N more fraction digits than the decimals", d3, 'N', 6, 1, "  1.25", "number:1.25", ""},
      {"N 32 digits", d3, 'N', 32, 0, "12345678901234567890123456789012",
       "number:12345678901234567890123456789012", ""},
      {"N 13 decimals in 10", d3, 'N', 32, 10, "                12.1234567890123",
       "number:12.1234567890123", ""},
      {"N 13 decimals in 10, zeros past them", d3, 'N', 32, 10, "            12.12345678901230000",
       "number:12.1234567890123", ""},
      {"F exponent, digits past the decimals", d3, 'F', 13, 3, "1.3945052E+02", "number:139.45052",
       ""},
      {"F exponent, integer digits past the width", d3, 'F', 19, 11, "  1.23456789012E+19",
       "number:12345678901200000000", ""},
      {"N exponent, fraction digits of the decimals", d3, 'F', 8, 2, "  125e-2", "number:1.25", ""},
      {"N exponent, more fraction digits than the decimals", d3, 'F', 8, 2, "  125e-3",
       "number:0.125", ""},
      {"N exponent, too long written out", d3, 'N', 9, 0, "-1.50E+60", "number:-1.5e60", ""},
      {"N exponent, a small number too long written out", d3, 'N', 6, 0, " 1e-40", "number:1e-40",
       ""},
      {"N exponent, zero too long written out", d3, 'N', 6, 0, " 0e-40", "number:0", ""},
      {"N integer digits of width less decimals", d3, 'N', 6, 2, "1234.5", "number:1234.5", ""},
      {"N integer digits past width less decimals", d3, 'N', 5, 2, "1234.", "number:1234", ""},
      {"N integer filling a field with decimals", d3, 'N', 24, 15, "              1366417754",
       "number:1366417754", ""},
      {"N exponent, integer digits of the width", d3, 'N', 4, 0, " 1e3", "number:1000", ""},
      {"N exponent, more integer digits than the width", d3, 'N', 4, 0, " 1e4", "number:10000", ""},
      {"N exponent of 999", d3, 'N', 8, 0, "  1e+999", "number:1e999", ""},
      {"N exponent beyond every exact column", d3, 'N', 8, 0, "1e+99999", "null",
       "number_beyond_field"},
      {"N exponent beyond, the number zero", d3, 'N', 8, 0, "0e+99999", "number:0", ""},
      {"D date", d3, 'D', 8, 0, "20240229", "date:2024-02-29", ""},
      {"D padded", d3, 'D', 10, 0, " 20240101 ", "date:2024-01-01", ""},
      {"D blank", d3, 'D', 8, 0, "        ", "null", ""},
      {"D zeros", d3, 'D', 8, 0, "00000000", "null", ""},
      {"D no leap day", d3, 'D', 8, 0, "20230229", "null", "bad_date"},
      {"D month 13", d3, 'D', 8, 0, "20231301", "null", "bad_date"},
      {"D slashes", d3, 'D', 8, 0, "24/01/20", "null", "bad_date"},
      {"L T", d3, 'L', 1, 0, "T", "true", ""},
      {"L y", d3, 'L', 1, 0, "y", "true", ""},
      {"L n", d3, 'L', 1, 0, "n", "false", ""},
      {"L F", d3, 'L', 1, 0, "F", "false", ""},
      {"L ?", d3, 'L', 1, 0, "?", "null", ""},
      {"L blank", d3, 'L', 1, 0, " ", "null", ""},
      {"L other", d3, 'L', 1, 0, "X", "null", "bad_logical"},
      {"I little-endian", vfp, 'I', 4, 0, bytesLe(0xFFFFFFFE, 4), "int:-2", ""},
      {"I dBASE 7", d7, 'I', 4, 0, bytesBe(0x7FFFFFFE, 4), "int:-2", ""},
      {"+ dBASE 7", d7, '+', 4, 0, bytesBe(0x80000000 + 1000, 4), "int:1000", ""},
      {"B Visual FoxPro double", vfp, 'B', 8, 2, bytesLe(0x3FF8000000000000, 8), "real:1.5", ""},
      {"B not a number", vfp, 'B', 8, 2, bytesLe(0x7FF8000000000000, 8), "null", "bad_float"},
      {"B infinite", vfp, 'B', 8, 2, bytesLe(0x7FF0000000000000, 8), "null", "bad_float"},
      {"O positive", d7, 'O', 8, 0, bytesBe(0xBFF8000000000000, 8), "real:1.5", ""},
      {"O negative", d7, 'O', 8, 0, bytesBe(~0xBFF8000000000000, 8), "real:-1.5", ""},
      {"O zero", d7, 'O', 8, 0, bytesBe(0x8000000000000000, 8), "real:0", ""},
      {"O empty", d7, 'O', 8, 0, std::string(8, '\0'), "null", ""},
      {"Y currency", vfp, 'Y', 8, 4, bytesLe(123456789, 8), "number:12345.6789", ""},
      {"Y negative", vfp, 'Y', 8, 4, bytesLe(static_cast<std::uint64_t>(-5), 8), "number:-0.0005",
       ""},
      {"Y smallest", vfp, 'Y', 8, 4, bytesLe(0x8000000000000000, 8), "number:-922337203685477.5808",
       ""},
      {"T datetime", vfp, 'T', 8, 0, bytesLe(2460311, 4) + bytesLe(40271123, 4),
       "time:2024-01-01 11:11:11.123", ""},
      {"T empty", vfp, 'T', 8, 0, std::string(8, '\0'), "null", ""},
      {"T milliseconds beyond the day", vfp, 'T', 8, 0, bytesLe(2460311, 4) + bytesLe(86400000, 4),
       "null", "bad_timestamp"},
      {"T day before year 1", vfp, 'T', 8, 0, bytesLe(5, 4) + bytesLe(0, 4), "null",
       "bad_timestamp"},
      {"@ timestamp", d7, '@', 8, 0, bytesBe(0x42CCDB54D3164C00, 8), "time:2011-11-11 11:11:11.000",
       ""},
      {"@ first day", d7, '@', 8, 0, bytesBe(0x4194997000000000, 8), "time:0001-01-01 00:00:00.000",
       ""},
      {"@ empty", d7, '@', 8, 0, std::string(8, '\0'), "null", ""},
      {"@ negative", d7, '@', 8, 0, bytesBe(0xC2CCDB54D3164C00, 8), "null", "bad_timestamp"},
      {"unknown type", d3, 'X', 4, 0, "ab  ", "unknown:ab", ""},
  };
}

TEST(ValueReaderTest, EachFieldTypeDecodesByItsRule) {
  TempDir dir;
  for (const ValueCase& c : valueCases()) {
    SCOPED_TRACE(c.name);
    FixtureTable table;
    table.version = c.version;
    table.fields = {{"F", c.type, c.width, c.decimals}};
    table.records = {" " + c.bytes};
    OpenOptions options;
    // The row is picked by its name, compared as a string because == on the pointers would compare
    // addresses. Rename the row without this line and the option is silently gone: the cut
    // sequence would then be read as undeclared text, not as broken UTF-8.
    if (std::string(c.name) == "C caller's UTF-8, a sequence cut") {
      options.Encoding = "utf-8";
    }
    FixtureReader reader;
    // One value at a time, then the whole record at once: the same.
    for (bool atOnce : {false, true}) {
      SCOPED_TRACE(atOnce ? "readValues" : "readValue");
      // The same reader is opened twice for a row, so the second open must drop the defects of the
      // first. Otherwise the count of one below would fail on the second pass.
      ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
      std::vector<std::string> lines = atOnce ? reader.readAllAtOnce() : reader.readAll();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.expected);
      EXPECT_EQ(reader.defectNames(), c.defects);
      if (!c.defects.empty()) {
        ASSERT_EQ(reader.defects().size(), 1u);
        EXPECT_EQ(reader.defects()[0].record, 1u);
        EXPECT_EQ(reader.defects()[0].field, 0);
        // The offset is that of the field's first byte, just past the deletion flag, even where
        // the bad byte lies deeper: for "ab\0cd " it points at the "a".
        EXPECT_EQ(reader.defects()[0].offset, describeTable(reader.table()).HeaderLength + 1u);
      }
    }
  }
}

TEST(ValueReaderTest, SingleBytePageTextByEachRoute) {
  // cp1252 declared: text beyond ASCII, an undefined byte, a NUL after such
  // text; short and long fields, padding dropped and kept.
  struct Row {
    const char* name;
    std::string bytes;
    // Goes to OpenOptions.KeepPadding. One row appears with both settings, so the only difference
    // in its result is the six trailing blanks.
    bool keepPadding;
    std::string expected;
    std::string defects;
  };
  // The literal with \x81 is split because a hex escape takes in every hex digit after it:
  // "\x81cdef" would be read as one escape. The same goes for the text expected of that row. An
  // undefined byte becomes U+FFFD, EF BF BD in UTF-8, and the text around it is kept.
  const std::vector<Row> rows = {
      {"short", "Z\xFCrich", false, "text:Z\xC3\xBCrich", ""},
      {"long", "Gr\xE9goire M\xFCller \x80 5      ", false,
       "text:Gr\xC3\xA9goire M\xC3\xBCller \xE2\x82\xAC 5", ""},
      {"long, padding kept", "Gr\xE9goire M\xFCller \x80 5      ", true,
       "text:Gr\xC3\xA9goire M\xC3\xBCller \xE2\x82\xAC 5      ", ""},
      {"undefined byte",
       "ab\x81"
       "cdefghij          ",
       false,
       "text:ab\xEF\xBF\xBD"
       "cdefghij",
       "unmappable"},
      {"NUL after text", std::string("S\xF8ren\0Jensen           ", 24), false, "text:S\xC3\xB8ren",
       "text_after_nul"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FixtureTable table;
    table.languageDriver = 0x57;  // cp1252
    // The width follows the row's bytes, so rows of 6 bytes and of more than 20 reach the
    // decoder's short and long routes without a width to keep in step by hand.
    table.fields = {{"C", 'C', static_cast<int>(row.bytes.size())}};
    table.records = {" " + row.bytes};
    OpenOptions options;
    options.KeepPadding = row.keepPadding;
    for (bool atOnce : {false, true}) {
      SCOPED_TRACE(atOnce ? "readValues" : "readValue");
      FixtureReader reader;
      ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
      EXPECT_EQ(join(atOnce ? reader.readAllAtOnce() : reader.readAll()), row.expected + "\n");
      EXPECT_EQ(reader.defectNames(), row.defects);
    }
  }
}

TEST(ValueReaderTest, KeepPaddingKeepsTrailingBlanks) {
  FixtureTable table;
  table.fields = {{"C", 'C', 6}};
  table.records = {" ab    "};
  TempDir dir;
  FixtureReader reader;
  OpenOptions options;
  options.KeepPadding = true;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
  // Without the option the same bytes would give "ab", as the C rows above show. The blanks are
  // within the field's width, so they can be kept but not told from blanks that were typed.
  EXPECT_EQ(join(reader.readAll()), "text:ab    \n");
}

TEST(ValueReaderTest, RecordCountIsCappedAtTheWholeRecords) {
  struct Case {
    const char* name;
    std::uint32_t count;
    int records;
    std::string tail;
    int delivered;
    std::int64_t fileRecords;
    std::string defects;
  };
  // A record is 4 bytes, so the tail " 4" is a record cut after two and is not delivered. A single
  // 0x1A after the last record is the normal end mark and no defect. Two of them are more bytes
  // than the count explains, which gives record_count_too_small although no whole record is left
  // over and fileRecords stays 3.
  const Case cases[] = {
      {"as counted", 3, 3, "", 3, 3, ""},
      {"end-of-file mark", 3, 3, "\x1A", 3, 3, ""},
      {"count too large", 5, 3, "", 3, 3, "record_count_too_large"},
      {"count too large, last record cut", 5, 3, " 4", 3, 3,
       "record_count_too_large truncated_record"},
      {"count too small", 2, 3, "\x1A", 2, 3, "record_count_too_small"},
      {"bytes after the records", 3, 3, "\x1A\x1A", 3, 3, "record_count_too_small"},
      {"no records", 0, 0, "", 0, 0, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTable table;
    table.fields = {{"N", 'N', 3}};
    for (int record = 1; record <= c.records; ++record) {
      table.records.push_back("  " + std::to_string(record) + " ");
      // Holds the record at one flag and three field bytes whatever the number of digits. A longer
      // one would shift every record after it.
      table.records.back().resize(4);
    }
    table.recordCount = c.count;
    table.tail = c.tail;
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
    // Defects and FileRecordCount are checked after the reading, the point at which the count has
    // been compared with what the file holds. With a count of 2 for 3 records, two are delivered
    // but FileRecordCount says 3.
    EXPECT_EQ(static_cast<int>(reader.readAll().size()), c.delivered);
    EXPECT_EQ(describeTable(reader.table()).FileRecordCount, c.fileRecords);
    EXPECT_EQ(reader.defectNames(), c.defects);
  }
}

// RecordsFrom::File: every whole record, past a count too small; the
// count's defects as with the header's count.
TEST(ValueReaderTest, EveryWholeRecordOnRequest) {
  struct Case {
    const char* name;
    std::uint32_t count;
    int records;
    std::string tail;
    int delivered;
    std::string defects;
  };
  // The delivered number follows the file, not the count: 1 counted and 3 stored gives 3. When the
  // count is too small, a cut record at the end adds no truncated_record; the one defect covers
  // the bytes past the count.
  const Case cases[] = {
      {"count too small", 1, 3, "\x1A", 3, "record_count_too_small"},
      {"count too small, a record cut", 1, 3, " 4", 3, "record_count_too_small"},
      {"count too large", 5, 3, "", 3, "record_count_too_large"},
      {"as counted", 3, 3, "\x1A", 3, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTable table;
    table.fields = {{"N", 'N', 3}};
    for (int record = 1; record <= c.records; ++record) {
      table.records.push_back("   " + std::to_string(record));
    }
    table.recordCount = c.count;
    table.tail = c.tail;
    OpenOptions options;
    options.Records = RecordsFrom::File;
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
    EXPECT_EQ(static_cast<int>(reader.readAll().size()), c.delivered);
    EXPECT_EQ(describeTable(reader.table()).FileRecordCount, c.records);
    EXPECT_EQ(reader.defectNames(), c.defects);
    // A seek past the header's count reaches the records after it.
    Record record;
    Error error{};
    // Record numbers start at 1, and a seek places the table so that the next call to nextRecord
    // delivers that record. It also has to work after readAll has already run the table to its
    // end.
    ASSERT_EQ(seekRecord(reader.table(), 3, error), Status::Ok);
    ASSERT_EQ(nextRecord(reader.table(), record, error), Status::Ok);
    EXPECT_EQ(reader.show(record, 0), "number:3");
  }
}

TEST(ValueReaderTest, FileCutWhileReadEndsWithTheDefectsOfItsCount) {
  // More records than one read takes, so that those after the first read
  // come from the file as it is by then: cut to 2000 records and a half.
  TempDir dir;
  for (bool seek : {false, true}) {
    SCOPED_TRACE(seek ? "after seekRecord" : "read on");
    // Written anew on each turn, since the turn before has cut the file.
    std::string path = dir.write("t.dbf", fixtureBytes(largeFixture(3000)));
    FixtureReader reader;
    ASSERT_EQ(reader.open(path), Status::Ok);
    Record record;
    Error error{};
    // Must come before the cut: it makes the reader fill its first block from the whole file. The
    // records still to come are then read from a file that is shorter than it was at the open.
    ASSERT_EQ(nextRecord(reader.table(), record, error), Status::Ok);
    const TableDescription& description = describeTable(reader.table());
    std::uintmax_t length = description.RecordLength;
    // Leaves 2000 whole records and half of the next, so that both defects are due: the count of
    // 3000 is too large and record 2001 is cut.
    std::filesystem::resize_file(path, description.HeaderLength + 2000 * length + length / 2);
    if (seek) {
      // 1500 lies within what is left, so the seek itself succeeds. The shorter file is met only
      // when reading on, and the end must look the same as without the seek.
      ASSERT_EQ(seekRecord(reader.table(), 1500, error), Status::Ok);
    }
    std::uint64_t last = 0;
    Status status;
    while ((status = nextRecord(reader.table(), record, error)) == Status::Ok) {
      last = record.Number;
    }
    EXPECT_EQ(status, Status::End);
    EXPECT_EQ(last, 2000u);
    // The reference was taken before the cut, yet it shows the new number: describeTable gives the
    // table's own description, which reading brings up to date.
    EXPECT_EQ(description.FileRecordCount, 2000);
    EXPECT_EQ(reader.defectNames(), "record_count_too_large truncated_record");
    ASSERT_EQ(reader.defects().size(), 2u);
    EXPECT_EQ(reader.defects()[1].record, 2001u);
  }
}

TEST(ValueReaderTest, DeletionFlagsOtherThanBlankAndStarAreLiveRecords) {
  FixtureTable table;
  table.fields = {{"C", 'C', 1}};
  // The third record's literal is split because "c" is a hex digit and would join the escape,
  // making \x1Ac. Its flag is 0x1A, the end-of-file mark; since the count still covers it and the
  // record after it, reading goes on instead of stopping there.
  table.records = {" a", "*b",
                   "\x1A"
                   "c",
                   "Xd"};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  EXPECT_EQ(join(reader.readAll()), "text:a\n* text:b\ntext:c\ntext:d\n");
  EXPECT_EQ(reader.defectNames(), "stray_end_of_file bad_deletion_flag");
  ASSERT_EQ(reader.defects().size(), 2u);
  EXPECT_EQ(reader.defects()[0].record, 3u);
  // The defect points at the flag itself. Records are 2 bytes long, so the fourth starts 3 * 2
  // bytes past the header.
  EXPECT_EQ(reader.defects()[1].offset, describeTable(reader.table()).HeaderLength + 3u * 2);
}

TEST(ValueReaderTest, StructureDefects) {
  struct Case {
    const char* name;
    FixtureTable table;
    std::string defects;
  };
  // The record is 1 + 2 + 2 = 5 bytes and agrees with the header, so each case below starts from a
  // table without defects and changes just what it names.
  auto base = [] {
    FixtureTable table;
    table.fields = {{"A", 'C', 2}, {"B", 'N', 2}};
    table.records = {" ab 1"};
    return table;
  };
  std::vector<Case> cases;
  cases.push_back({"clean", base(), ""});
  {
    FixtureTable table = base();
    table.terminator = false;
    cases.push_back({"no 0x0D", table, "missing_terminator"});
  }
  {
    FixtureTable table = base();
    // The descriptors and their 0x0D end at 32 + 64 + 1 = 97, and the header claims 10 bytes more.
    // The fixture does not fill that gap, so the ten blanks in front of the record do it; without
    // them the record would start 10 bytes too early.
    table.headerLength = 32 + 64 + 1 + 10;
    table.records = {std::string(10, ' ') + " ab 1"};
    cases.push_back({"header longer than its descriptors", table, "header_length_mismatch"});
  }
  {
    FixtureTable table = base();
    table.recordLength = 6;
    table.records = {" ab 1 "};
    cases.push_back({"record longer than its fields", table, "record_length_mismatch"});
  }
  {
    FixtureTable table = base();
    // B takes bytes 3 and 4 of the record, which now ends after byte 3. The length disagrees with
    // the widths and the field runs over the end, hence two defects for one cause.
    table.recordLength = 4;
    table.records = {" ab "};
    cases.push_back(
        {"field past the record", table, "record_length_mismatch field_outside_record"});
  }
  {
    FixtureTable table = base();
    // "a" beside "A" counts as a duplicate: names are compared without regard to case.
    table.fields[1].name = "a";
    cases.push_back({"duplicate name", table, "duplicate_field_name"});
  }
  {
    FixtureTable table = base();
    table.fields[0].name = "";
    cases.push_back({"empty name", table, "empty_field_name"});
  }
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(c.table))), Status::Ok);
    std::vector<std::string> lines = reader.readAll();
    EXPECT_EQ(reader.defectNames(), c.defects);
    // None of these defects stops the reading: the one record still comes out in every case.
    ASSERT_EQ(lines.size(), 1u);
  }
}

TEST(ValueReaderTest, DescriptorsEndAtTheHeaderLength) {
  // The header ends inside a second descriptor, with no 0x0D: only the first
  // is a field, and the records start where the header says.
  FixtureTable table;
  table.fields = {{"A", 'C', 2}};
  table.terminator = false;
  // The first descriptor ends at byte 64 and the header at 80, halfway through the place of a
  // second one.
  table.headerLength = 32 + 32 + 16;
  // The first 16 bytes look like the start of a descriptor: a name "B", its padding and a type
  // "C". A reader that went on to a full 32 bytes would take in the record and make a field out of
  // it.
  table.records = {"B" + std::string(10, '\0') + "C" + std::string(4, '\0') + " ab"};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  ASSERT_EQ(fieldCount(reader.table()), 1);
  EXPECT_EQ(join(reader.readAll()), "text:ab\n");
  EXPECT_EQ(reader.defectNames(), "missing_terminator");
}

TEST(ValueReaderTest, FileCutInsideItsDescriptorsIsATruncatedHeader) {
  FixtureTable table;
  table.fields = {{"A", 'C', 2}, {"B", 'N', 3}};
  table.records = {" ab  1"};
  // 84 bytes hold the header, all of A's descriptor and 20 of the 32 bytes of B's. The cut
  // descriptor gives no field, and its start at byte 64 is the offset of the defect below.
  std::string bytes = fixtureBytes(table).substr(0, 32 + 32 + 20);
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", bytes)), Status::Ok);
  EXPECT_EQ(fieldCount(reader.table()), 1);
  EXPECT_TRUE(reader.readAll().empty());
  // The second defect follows from the first: the header still counts one record, and a file that
  // ends inside its descriptors has none.
  EXPECT_EQ(reader.defectNames(), "truncated_header record_count_too_large");
  EXPECT_EQ(reader.defects()[0].offset, 64u);
}

TEST(ValueReaderTest, NoTableWhenVersionHeaderAndRecordLengthAllDisagree) {
  auto base = [] {
    FixtureTable table;
    table.fields = {{"A", 'C', 2}, {"B", 'N', 3}};
    table.records = {" ab  1", " cd  2"};
    return table;
  };
  struct Case {
    const char* name;
    FixtureTable table;
    Status status;
    std::string defects;
  };
  std::vector<Case> cases;
  {
    FixtureTable table = base();
    // A version byte that fits no variant is not a defect by itself: as long as one of the two
    // lengths agrees with the descriptors, the table opens and the byte goes unmentioned.
    table.version = 0x01;
    cases.push_back({"a version byte of no variant, the rest agreeing", table, Status::Ok, ""});
  }
  {
    FixtureTable table = base();
    table.version = 0x01;
    table.recordLength = 9;
    cases.push_back({"a version byte of no variant and one length disagreeing", table, Status::Ok,
                     "record_length_mismatch"});
  }
  {
    FixtureTable table = base();
    // 105 is 8 more than the 97 bytes that descriptors and terminator take. The two records fill
    // 12 bytes from 97 on, so only 4 are left after 105. That is less than one record of 9, hence
    // a cut record and a count too large in this case.
    table.headerLength = 32 + 64 + 9;
    table.recordLength = 9;
    cases.push_back({"a known version byte and both lengths disagreeing", table, Status::Ok,
                     "header_length_mismatch record_length_mismatch record_count_too_large "
                     "truncated_record"});
  }
  {
    FixtureTable table = base();
    table.version = 0x01;
    table.headerLength = 32 + 64 + 9;
    table.recordLength = 9;
    cases.push_back({"all three disagreeing", table, Status::NotATable, ""});
  }
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(c.table))), c.status);
    if (c.status == Status::Ok) {
      reader.readAll();
    } else {
      // The message shows the three values that disagree, each with what it was held against: 96
      // is 32 + 2 * 32, the end of the descriptors, and 6 is 1 + 2 + 3, the flag and the widths.
      EXPECT_STREQ(reader.error().Message,
                   "version byte 0x01, header length 105 against descriptors ending at byte 96, "
                   "record length 9 against 6 from the widths");
    }
    // Holds for the refused table too, whose list of defects is empty: its disagreements are told
    // in the error message.
    EXPECT_EQ(reader.defectNames(), c.defects);
  }
}

TEST(ValueReaderTest, RecordStrideFromTheWidthsWhenTheFileSizeConfirmsThem) {
  FixtureTable table;
  table.fields = {{"A", 'C', 2}, {"B", 'N', 3}};
  table.records = {" ab  1", " cd  2", " ef  3"};
  table.tail = "\x1a";
  TempDir dir;
  struct Case {
    const char* name;
    int recordLength;
    std::string lines;
    std::string defects;
  };
  // The file has 3 * 6 = 18 bytes of records and one end mark. The flag and the widths make 6, and
  // the size confirms it for the count of 3, so 6 is the stride even though the header says 5 or
  // 7. The stored value stays visible as StoredRecordLength, and the disagreement is still a
  // defect.
  const Case cases[] = {
      {"one byte short", 5, "text:ab | number:1\ntext:cd | number:2\ntext:ef | number:3\n",
       "record_length_mismatch"},
      {"one byte long", 7, "text:ab | number:1\ntext:cd | number:2\ntext:ef | number:3\n",
       "record_length_mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.recordLength = c.recordLength;
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
    EXPECT_EQ(describeTable(reader.table()).RecordLength, 6);
    EXPECT_EQ(describeTable(reader.table()).StoredRecordLength, c.recordLength);
    EXPECT_EQ(join(reader.readAll()), c.lines);
    EXPECT_EQ(reader.defectNames(), c.defects);
  }
  // Where the size does not confirm the widths, the stored length stands.
  table.recordLength = 5;
  // Three marks make 21 bytes, neither the 18 of three records nor the 19 with one end mark. The
  // size no longer speaks for the widths, so the 5 of the header is used.
  table.tail = "\x1a\x1a\x1a";
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  EXPECT_EQ(describeTable(reader.table()).RecordLength, 5);
}

TEST(ValueReaderTest, RecordsStartAtTheStoredHeaderLength) {
  FixtureTable table;
  table.fields = {{"A", 'C', 2}};
  table.headerLength = 32 + 32 + 1 + 1;
  // The leading NUL is the one byte between the terminator at 64 and the header's end at 66. Taken
  // as a deletion flag, it would shift both records by one.
  table.records = {std::string("\0 ab", 4), " cd"};
  std::string bytes = fixtureBytes(table);
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", bytes)), Status::Ok);
  EXPECT_EQ(join(reader.readAll()), "text:ab\ntext:cd\n");
  // A single byte between the terminator and the records is accepted in silence, unlike the ten
  // bytes in StructureDefects, which give header_length_mismatch.
  EXPECT_EQ(reader.defectNames(), "");
}

TEST(ValueReaderTest, FailuresComeBackWithTheSystemsNumber) {
  TempDir dir;
  FixtureReader reader;
  EXPECT_EQ(reader.open(dir.path() + "/absent.dbf"), Status::SystemError);
  EXPECT_EQ(reader.error().SystemError, ENOENT);
  EXPECT_STRNE(reader.error().Message, "");
  EXPECT_EQ(reader.open(dir.path()), Status::SystemError);
  EXPECT_EQ(reader.error().SystemError, kFolderError);
  // One byte short of the 32-byte header. The version byte 0x03 is a known one, so the length is
  // the reason for the refusal.
  EXPECT_EQ(reader.open(dir.write("short.dbf", std::string(31, '\x03'))), Status::NotATable);
  EXPECT_EQ(reader.error().Code, Status::NotATable);
  FixtureTable table;
  // A dBASE 7 header is 68 bytes long, so 60 bytes are too few here although they would hold the
  // header of an older variant.
  table.version = 0x04;
  table.fields = {{"A", 'C', 2}};
  EXPECT_EQ(reader.open(dir.write("short7.dbf", fixtureBytes(table).substr(0, 60))),
            Status::NotATable);
  OpenOptions options;
  options.Encoding = "no-such-page";
  // A page that the caller asks for by an unknown name fails the open, whereas an unknown name in
  // a .cpg file leaves the table undeclared, as CodePageSourcesInOrder shows.
  EXPECT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::BadOption);
}

// Bytes handed out a piece at a time, as a decompressing stream would.
struct StringSource {
  std::string bytes;
  std::size_t position = 0;
  // Returns 0 for success and gives the number of bytes through got, which is 0 once the string is
  // used up. The context is a bare pointer to this object, so the object must outlive the table
  // that reads from it.
  static int read(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
    auto& self = *static_cast<StringSource*>(context);
    got = std::min(count, self.bytes.size() - self.position);
    std::memcpy(into, self.bytes.data() + self.position, got);
    self.position += got;
    return 0;
  }
};

TEST(ValueReaderTest, InterruptCheckStopsTheCallsThatReadOnByThemselves) {
  // 5000 records of 998 bytes: a question after each 1051 of them (1 MiB).
  constexpr std::uint64_t kPerQuestion = 1051;
  std::string bytes = fixtureBytes(largeFixture(5000));
  TempDir dir;
  std::string path = dir.write("t.dbf", bytes);
  // 1 stops at the first question, 3 in the middle, and 1000 is never reached: 5000 / 1051 is 4.8,
  // so the whole table brings four questions.
  for (int stopAt : {1, 3, 1000}) {
    SCOPED_TRACE(stopAt);
    Interruption interruption;
    interruption.stopAt = stopAt;
    FixtureReader reader;
    ASSERT_EQ(reader.open(path, interruption.options()), Status::Ok);
    std::uint64_t records = 0;
    DecoderCounts counts{};
    Error error{};
    Status status =
        readEveryValue(reader.table(), reader.decoder(), nullptr, nullptr, records, counts, error);
    if (stopAt == 1000) {
      EXPECT_EQ(status, Status::Ok);
      EXPECT_EQ(records, 5000u);
      EXPECT_EQ(interruption.asked, 4);
      continue;
    }
    EXPECT_EQ(status, Status::SystemError);
    EXPECT_EQ(error.SystemError, kInterrupted);
    EXPECT_EQ(interruption.asked, stopAt);
    // The records read before the stop are still counted: stopping at the third question leaves 3
    // * 1051 = 3153.
    EXPECT_EQ(records, static_cast<std::uint64_t>(stopAt) * kPerQuestion);
  }
  // A stream skips by reading on, and a stream with more records than it
  // counts is read to its end to find its size: both ask between reads.
  for (bool skipping : {true, false}) {
    SCOPED_TRACE(skipping ? "skipping" : "to the end");
    FixtureTable table = largeFixture(5000);
    // With the true count the seek has to skip far ahead. With a count of 10 the reading delivers
    // ten records, and the next call reads the other 4990 to learn the stream's size.
    table.recordCount = skipping ? 5000 : 10;
    // Declared before the reader, so that it is destroyed after it: the reader holds a pointer to
    // it.
    StringSource source{fixtureBytes(table)};
    Interruption interruption;
    interruption.stopAt = 2;
    FixtureReader reader;
    ASSERT_EQ(reader.openFrom(ReadSource{&StringSource::read, &source}, interruption.options()),
              Status::Ok);
    Error error{};
    Record record;
    Status status = Status::Ok;
    if (skipping) {
      status = seekRecord(reader.table(), 4000, error);
    } else {
      // The loop is empty because the status that ends it is what matters. It must be the error of
      // the stopped call, not End.
      while ((status = nextRecord(reader.table(), record, error)) == Status::Ok) {
      }
    }
    EXPECT_EQ(status, Status::SystemError);
    EXPECT_EQ(error.SystemError, kInterrupted);
    EXPECT_EQ(interruption.asked, 2);
  }
}

TEST(ValueReaderTest, TablesOpenSideBySide) {
  TempDir dir;
  FixtureTable first;
  first.fields = {{"A", 'C', 1}};
  first.records = {" a", " b"};
  FixtureTable second;
  second.version = 0x30;
  second.fields = {{"I", 'I', 4}};
  second.records = {" " + bytesLe(1, 4), " " + bytesLe(2, 4)};
  FixtureReader a;
  FixtureReader b;
  ASSERT_EQ(a.open(dir.write("a.dbf", fixtureBytes(first))), Status::Ok);
  ASSERT_EQ(b.open(dir.write("b.dbf", fixtureBytes(second))), Status::Ok);
  Record ra;
  Record rb;
  Error error{};
  std::string seen;
  while (nextRecord(a.table(), ra, error) == Status::Ok &&
         nextRecord(b.table(), rb, error) == Status::Ok) {
    // Both records are shown after both reads. If the tables shared a buffer, reading from b would
    // have overwritten the bytes that ra refers to.
    seen += a.show(ra, 0) + " " + b.show(rb, 0) + ";";
  }
  EXPECT_EQ(seen, "text:a int:1;text:b int:2;");
}

// A table of several reads' worth, records cut by the ends of the blocks.
TEST(ValueReaderTest, LargeTablesReadInBlocksOneRecordOrManyAtATime) {
  const int records = 3000;  // about 3 MB
  TempDir dir;
  std::string path = dir.write("big.dbf", fixtureBytes(largeFixture(records)) + "\x1A");
  FixtureReader single;
  ASSERT_EQ(single.open(path), Status::Ok);
  std::vector<std::string> lines = single.readAll();
  ASSERT_EQ(static_cast<int>(lines.size()), records);
  // Visits records 1, 998, 1995 and 2992, a sample spread over the whole file. The first field is
  // the number and the last character follows from it: for 998, 998 % 26 is 10, a "k".
  for (int record = 1; record <= records; record += 997) {
    EXPECT_EQ(lines[record - 1].substr(0, 7 + std::to_string(record).size()),
              "number:" + std::to_string(record));
    EXPECT_EQ(lines[record - 1].back(), static_cast<char>('a' + record % 26));
  }
  // In blocks of the table's buffer, and in blocks of the caller's, which
  // stay as they were while the next ones are read.
  for (bool into : {false, true}) {
    SCOPED_TRACE(into ? "blocks of the caller's" : "blocks");
    FixtureReader blocks;
    ASSERT_EQ(blocks.open(path), Status::Ok);
    RecordBlock block;
    Error error{};
    std::vector<std::string> fromBlocks;
    std::size_t length = describeTable(blocks.table()).RecordLength;
    // Each room holds the 700 records asked for at a time, the most that nextRecordsInto may
    // write.
    std::vector<unsigned char> first(700 * length);
    std::vector<unsigned char> second(700 * length);
    RecordBlock before{};
    for (int turn = 0;; ++turn) {
      // The two rooms take turns, so the block before stays untouched while the next is read. With
      // one room the check on before below would see the new records.
      unsigned char* room = (turn % 2 == 0 ? first : second).data();
      Status status = into ? nextRecordsInto(blocks.table(), room, 700, block, error)
                           : nextRecords(blocks.table(), 700, block, error);
      if (status != Status::Ok) {
        EXPECT_EQ(status, Status::End);
        break;
      }
      // A block may hold fewer records than asked for, so the loop goes by Count. It must not be
      // empty while the status is Ok: the end is told by Status::End alone.
      EXPECT_LE(block.Count, 700u);
      EXPECT_GT(block.Count, 0u);
      if (into) {
        EXPECT_EQ(block.Bytes, room);
        if (before.Count > 0) {
          // The old block is read again after the new one has arrived. This is checked for the
          // caller's rooms only; blocks in the table's own buffer are not expected to outlast the
          // next call.
          EXPECT_EQ(blocks.show(blockRecord(blocks.table(), before, 0), 0),
                    "number:" + std::to_string(before.FirstNumber));
        }
      }
      for (std::size_t index = 0; index < block.Count; ++index) {
        Record record = blockRecord(blocks.table(), block, index);
        // Numbers start at 1 and run on across blocks, so the number is one more than the records
        // collected so far.
        EXPECT_EQ(record.Number, fromBlocks.size() + 1);
        fromBlocks.push_back(blocks.show(record, 0) + " | " + blocks.show(record, 1));
      }
      before = block;
    }
    // The lines from reading record by record are the measure: both kinds of block must give the
    // same text in the same order, with no record lost or repeated where one block ends and the
    // next begins.
    EXPECT_EQ(fromBlocks, lines);
    EXPECT_EQ(single.defectNames() + blocks.defectNames(), "");
  }
}

TEST(ValueReaderTest, UndeclaredTextIsUtf8WhenValidElseCp437) {
  FixtureTable table;
  table.fields = {{"C", 'C', 4}};
  table.records = {" \xC3\xA9t ", " \x82t  ", " abc "};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  EXPECT_EQ(describeTable(reader.table()).CodePageFrom, CodePageSource::Undeclared);
  EXPECT_STREQ(describeTable(reader.table()).CodePage, "");
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "text:\xC3\xA9t");
  EXPECT_EQ(lines[2], "text:abc");
  DecoderCounts counts = decoderCounts(reader.decoder());
  // Of three values one counts as UTF-8 and one as cp437. "abc" is in neither, since plain ASCII
  // reads the same in both and says nothing about the page.
  EXPECT_EQ(counts.Utf8Values, 1u);
  EXPECT_EQ(counts.Cp437Values, 1u);
}

TEST(ValueReaderTest, CodePageSourcesInOrder) {
  struct Case {
    const char* name;
    std::uint8_t languageDriver;
    const char* cpgName;  // nullptr: no .cpg
    const char* cpgContents;
    const char* encoding;
    CodePageSource source;
    const char* page;
    std::string defects;
    const char* cpgGives = "";  // CpgName
  };
  // The caller comes first, then the language driver, then the .cpg file. The file's text is
  // trimmed and its page found by name or number: both "UTF-8\r\n" and "65001" give utf-8. A page
  // the reader does not know leaves the table undeclared without a defect, and CpgName still
  // reports it. A known .cpg that contradicts the driver loses and gives language_driver_mismatch.
  const Case cases[] = {
      {"nothing declared", 0x00, nullptr, "", nullptr, CodePageSource::Undeclared, "", ""},
      {"language driver", 0x01, nullptr, "", nullptr, CodePageSource::LanguageDriver, "cp437", ""},
      {"unknown language driver", 0xEE, nullptr, "", nullptr, CodePageSource::Undeclared, "",
       "unknown_language_driver"},
      {".cpg", 0x00, "t.cpg", "UTF-8\r\n", nullptr, CodePageSource::CpgFile, "utf-8", "", "UTF-8"},
      {".CPG in capitals", 0x00, "t.CPG", "65001", nullptr, CodePageSource::CpgFile, "utf-8", "",
       "65001"},
      {".cpg the reader does not know", 0x00, "t.cpg", " EUC-JP\n", nullptr,
       CodePageSource::Undeclared, "", "", "EUC-JP"},
      {"driver before .cpg, disagreeing", 0x01, "t.cpg", "UTF-8", nullptr,
       CodePageSource::LanguageDriver, "cp437", "language_driver_mismatch", "UTF-8"},
      {"driver and .cpg agreeing", 0x01, "t.cpg", "cp437", nullptr, CodePageSource::LanguageDriver,
       "cp437", "", "cp437"},
      {"caller before all", 0x01, "t.cpg", "cp437", "UTF-8", CodePageSource::Caller, "utf-8", "",
       "cp437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because the reader finds the .cpg by itself beside the table:
    // one left from the case before would be picked up by the next.
    TempDir dir;
    FixtureTable table;
    table.languageDriver = c.languageDriver;
    table.fields = {{"C", 'C', 2}};
    table.records = {" ab"};
    if (c.cpgName != nullptr) {
      dir.write(c.cpgName, c.cpgContents);
    }
    OpenOptions options;
    // A null pointer means that the caller asks for no page, so the table's own declarations
    // decide.
    options.Encoding = c.encoding;
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
    EXPECT_EQ(describeTable(reader.table()).CodePageFrom, c.source);
    EXPECT_STREQ(describeTable(reader.table()).CodePage, c.page);
    EXPECT_EQ(reader.defectNames(), c.defects);
    EXPECT_STREQ(describeTable(reader.table()).CpgName, c.cpgGives);
  }
}

TEST(ValueReaderTest, FieldNamesDecodeByTheValuesCodePage) {
  struct Case {
    const char* name;
    const char* stored;
    std::uint8_t languageDriver;
    const char* encoding;
    const char* utf8;
  };
  // The byte 0xC9 is É in cp1252 and a box-drawing character in cp437, so the two NOMD rows show
  // which page was used. In cp936 the four bytes are two characters of two bytes each. "AB\xC0"
  // ends on the first byte of such a pair, and that half becomes U+FFFD instead of being dropped.
  const Case cases[] = {
      {"ASCII kept", "NAME", 0x57, nullptr, "NAME"},
      {"cp1252 by the language driver", "NOMD\xC9PART", 0x57, nullptr, "NOMD\xC3\x89PART"},
      {"undeclared and no UTF-8: cp437", "NOMD\xC9PART", 0x00, nullptr, "NOMD\xE2\x95\x94PART"},
      {"undeclared and valid UTF-8", "CAF\xC3\x89", 0x00, nullptr, "CAF\xC3\x89"},
      {"cp936 by the caller", "\xC0\xE0\xB1\xF0", 0x00, "cp936", "\xE7\xB1\xBB\xE5\x88\xAB"},
      {"the caller before the driver", "\xC0\xE0\xB1\xF0", 0x57, "gbk", "\xE7\xB1\xBB\xE5\x88\xAB"},
      {"a byte the page leaves undefined", "A\x81", 0x57, nullptr, "A\xEF\xBF\xBD"},
      {"a pair cut by the name's end", "AB\xC0", 0x00, "cp936", "AB\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FixtureTable table;
    table.languageDriver = c.languageDriver;
    table.fields = {{c.stored, 'C', 2}};
    table.records = {" ab"};
    OpenOptions options;
    options.Encoding = c.encoding;
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table)), options), Status::Ok);
    // Name keeps the bytes as they are in the file, whatever the page, and only NameUtf8 is
    // decoded. Callers that match a field by its stored bytes depend on the difference.
    EXPECT_STREQ(describeField(reader.table(), 0).Name, c.stored);
    EXPECT_STREQ(describeField(reader.table(), 0).NameUtf8, c.utf8);
  }
}

TEST(ValueReaderTest, UndeclaredTextToUtf8KeepsUtf8ElseReadsCp437) {
  // Three bytes of room for each byte of input, as a cp437 character takes up to three in UTF-8.
  // The four bytes of high become 2 + 2 + 3 + 1 = 8.
  char out[3 * 8];
  const std::string kept = "\xC3\xA9t";
  // The call returns the length it wrote and fills out before the string is built from it, since
  // arguments are evaluated before the constructor runs.
  EXPECT_EQ(std::string(out, undeclaredTextToUtf8(kept.data(), kept.size(), out)), kept);
  const std::string high = "\x80\xFF\xB0 ";  // the first, the last, a box-drawing byte
  EXPECT_EQ(std::string(out, undeclaredTextToUtf8(high.data(), high.size(), out)),
            "\xC3\x87\xC2\xA0\xE2\x96\x91 ");
}

TEST(ValueReaderTest, MissingMemoFileGivesNullMemosAndTheRest) {
  FixtureTable table;
  table.version = 0x83;
  table.fields = {{"NOTE", 'M', 10}, {"C", 'C', 2}};
  // After the flag come ten bytes of memo, the block number 1 or blanks, and two of C. The first
  // record points at a memo that cannot be read and the second has none; both give null, and C is
  // read as usual.
  table.records = {"          1ab", "           cd"};
  TempDir dir;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbf", fixtureBytes(table))), Status::Ok);
  EXPECT_TRUE(describeTable(reader.table()).MemoFileMissing);
  EXPECT_EQ(describeTable(reader.table()).Memo, MemoKind::None);
  EXPECT_EQ(join(reader.readAll()), "null | text:ab\nnull | text:cd\n");
  // One defect for the table, not one for each memo that could not be read.
  EXPECT_EQ(reader.defectNames(), "memo_file_missing");
  OpenOptions options;
  std::string named = dir.path() + "/absent.dbt";
  options.MemoPath = named.c_str();
  // The table itself is there, so the ENOENT is that of the memo file. A memo file that the caller
  // names must exist, whereas one that is merely expected beside the table may be absent at the
  // cost of a defect.
  EXPECT_EQ(reader.open(dir.path() + "/t.dbf", options), Status::SystemError);
  EXPECT_EQ(reader.error().SystemError, ENOENT);
}

}  // namespace
