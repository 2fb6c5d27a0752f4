// Code pages: finding them by name and language driver, and decoding them to
// UTF-8 whole and in pieces.
#include "dbfread/code_pages/code_page.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dbfread/code_pages/tables.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Checks the code page lookups and the piecewise decoder against tables of literal cases. Expected
// text is written as code points and encoded here by separate arithmetic, so the library's own
// encoder does not vouch for itself. decode() carries one DecodeState through decodeText piece by
// piece and returns text and unmappable count together as a Decoded, which the tests compare
// whole. page() and expectPage() turn a failed lookup into a reported failure instead of a null
// dereference, so the remaining rows of a table still run.
std::string utf8(const std::u32string& points) {
  std::string out;
  for (char32_t point : points) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      // U+20AC takes this branch: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving
      // 82; the low six are 0x2C, giving AC. A surrogate would be encoded the same way, so the
      // expected texts must hold none.
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

// Both fields take part in the comparison, so a right text with a wrong count still fails.
struct Decoded {
  std::string text;
  // decodeText adds to this count and does not reset it, so it must start at zero; it then sums
  // over the pieces.
  std::size_t unmappable = 0;
  bool operator==(const Decoded& other) const {
    return text == other.text && unmappable == other.unmappable;
  }
};

// GoogleTest prints a failed comparison through this operator. Bytes outside printable ASCII come
// out as hex, so U+00E9 reads \xC3\xA9 and broken UTF-8 stays legible in the log.
std::ostream& operator<<(std::ostream& out, const Decoded& decoded) {
  out << '"';
  // The loop variable has to be unsigned: 0xC3 >> 4 is then 12, a valid index into kHex, where a
  // negative char would index before the array.
  for (unsigned char c : decoded.text) {
    static const char kHex[] = "0123456789ABCDEF";
    if (c >= 0x20 && c < 0x7F) {
      out << c;
    } else {
      out << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  return out << "\", " << decoded.unmappable << " unmappable";
}

// Decodes `bytes` in the pieces that end at `cuts` and then at its end, each
// into an output of exactly the room the contract promises.
Decoded decode(const CodePage& page, const std::string& bytes, std::vector<std::size_t> cuts = {}) {
  Decoded decoded;
  // One state serves all the pieces, since it holds the bytes of a character that a cut has split.
  DecodeState state{};
  // The end of the text becomes the last cut, so without cuts the text is one piece. The vector is
  // a copy, and the caller's list stays as it was.
  cuts.push_back(bytes.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // Cuts must ascend and stay within the text, or this unsigned subtraction wraps. A repeated
    // cut, or one at either end, is allowed and gives an empty piece.
    std::size_t size = cuts[i] - from;
    // One bad byte can grow to the three bytes of U+FFFD. An empty piece still gets 3 * 4 = 12
    // bytes, because a character left waiting by the piece before may come out in it.
    std::vector<char> out(3 * (size + 4));
    // The piece is copied into a vector of its own size, so a read past its end leaves the vector
    // instead of quietly finding the next piece's bytes.
    std::vector<unsigned char> piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(cuts[i]));
    // Only the final piece is marked as last. Before that, an incomplete character has to wait in
    // the state and must not be counted as unmappable.
    std::size_t written = decodeText(page, piece.data(), size, out.data(), state,
                                     i + 1 == cuts.size(), decoded.unmappable);
    EXPECT_LE(written, out.size());
    decoded.text.append(out.data(), written);
    from = cuts[i];
  }
  EXPECT_EQ(state.PendingCount, 0) << "nothing waits after the last piece";
  return decoded;
}

const CodePage& page(const char* name) {
  const CodePage* found = findCodePage(name);
  // The reference needs something to refer to after a failed lookup, so the UTF-8 page stands in;
  // the test has already been marked as failed by then.
  if (found == nullptr) {
    ADD_FAILURE() << "no page " << name;
    return utf8CodePage();
  }
  return *found;
}

bool validUtf8(const std::string& bytes) {
  return isValidUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// `page` names the page expected, or is nullptr for none.
void expectPage(const CodePage* found, const char* page) {
  // The message is evaluated only when the check fails, and then found is not null, so the
  // dereference is sound.
  if (page == nullptr) {
    EXPECT_EQ(found, nullptr) << codePageName(*found);
  } else if (found == nullptr) {
    ADD_FAILURE() << "no page, expected " << page;
  } else {
    EXPECT_STREQ(codePageName(*found), page);
  }
}

// Used for the driver names of dBASE 7 headers as well as for the names in .cpg files.
struct NameCase {
  const char* name;
  const char* page;  // nullptr: not found
};

TEST(CodePageTest, NamesOfCpgFilesAndIconvFindTheirPage) {
  // Besides spelling variants, the rows pin what must not match. A prefix does not go with just
  // any number: windows-1252 and IBM866 are found, windows-866 and IBM1252 are not. A leading zero
  // or a trailing letter also spoils a number. The last row repeats a good name, so a lookup that
  // judged only the start of its input would wrongly accept it.
  const NameCase cases[] = {
      {"UTF-8", "utf-8"},
      {"utf8", "utf-8"},
      {"65001", "utf-8"},
      {"UTF-8\r\n", "utf-8"},
      {"\xEF\xBB\xBFUTF-8", "utf-8"},
      {"1252", "cp1252"},
      {"CP1252", "cp1252"},
      {"cp1252", "cp1252"},
      {"windows-1252", "cp1252"},
      {"WINDOWS1252", "cp1252"},
      {"ANSI 1251", "cp1251"},
      {"CP1251", "cp1251"},
      {"1250", "cp1250"},
      {"ISO-8859-1", "iso-8859-1"},
      {"ISO88591", "iso-8859-1"},
      {"88591", "iso-8859-1"},
      {"8859_1", "iso-8859-1"},
      {"iso_8859-15", "iso-8859-15"},
      {"ISO-8859-16", "iso-8859-16"},
      {"LATIN1", "iso-8859-1"},
      {"latin9", "iso-8859-15"},
      {"866", "cp866"},
      {"CP866", "cp866"},
      {"IBM866", "cp866"},
      {"ibm437", "cp437"},
      {"437", "cp437"},
      {"OEM 850", "cp850"},
      {"GBK", "cp936"},
      {"CP936", "cp936"},
      {"936", "cp936"},
      {"GB2312", "cp936"},
      {"SHIFT_JIS", "cp932"},
      {"Shift_JIS", "cp932"},
      {"SJIS", "cp932"},
      {"CP932", "cp932"},
      {"932", "cp932"},
      {"BIG5", "cp950"},
      {"Big5", "cp950"},
      {"CP950", "cp950"},
      {"EUC-KR", "cp949"},
      {"CP949", "cp949"},
      {"UHC", "cp949"},
      {"949", "cp949"},
      {"windows-874", "cp874"},
      {"TIS-620", "cp874"},
      {"MACINTOSH", "mac-roman"},
      {"MAC", "mac-roman"},
      {"MacRoman", "mac-roman"},
      {"x-mac-cyrillic", "mac-cyrillic"},
      {"10007", "mac-cyrillic"},
      {"CP10029", "mac-latin2"},
      {"ASCII", "ascii"},
      {"US-ASCII", "ascii"},
      {"KOI8-R", "koi8-r"},
      {"", nullptr},
      {"UTF-16", nullptr},
      {"1252x", nullptr},
      {"01252", nullptr},
      {"CP", nullptr},
      {"CP99999", nullptr},
      {"CP1259", nullptr},
      {"ISO-8859-12", nullptr},
      {"ISO-8859-0", nullptr},
      {"ISO-8859-17", nullptr},
      {"windows-866", nullptr},
      {"IBM1252", nullptr},
      {"BIG5-HKSCS", nullptr},
      {"GB18030", nullptr},
      {"EBCDIC", nullptr},
      {"864", nullptr},
      {"OEM", nullptr},
      {"UTF-8 UTF-8 UTF-8 UTF-8 UTF-8 UTF-8 UTF-8 UTF-8", nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectPage(findCodePage(c.name), c.page);
  }
  // Addresses are compared here: the accessors and the lookup must hand out the same object, not
  // merely pages of equal name.
  EXPECT_EQ(&utf8CodePage(), findCodePage("UTF-8"));
  EXPECT_EQ(&cp437CodePage(), findCodePage("437"));
}

TEST(CodePageTest, EveryCanonicalNameFindsItsOwnPage) {
  // Walking kCodePages means a page added there is covered without a new row. Comparing pointers
  // catches a name that an alias of another page would claim first.
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    SCOPED_TRACE(kCodePages[i]->Name);
    EXPECT_EQ(findCodePage(kCodePages[i]->Name), kCodePages[i]);
  }
}

// The id is an int so that the trace prints it as a hex number; a std::uint8_t would be streamed
// as a character.
struct DriverCase {
  int id;
  const char* page;
};

TEST(CodePageTest, LanguageDriverBytesDeclareTheirPage) {
  // Several bytes may declare one page, as 0x03, 0x57 and 0x59 do for cp1252. 0x68 and 0x69 lie
  // between mapped bytes and must still give none.
  const DriverCase cases[] = {
      {0x00, nullptr},        {0x01, "cp437"},      {0x02, "cp850"},     {0x03, "cp1252"},
      {0x04, "mac-roman"},    {0x08, "cp865"},      {0x13, "cp932"},     {0x1C, "cp863"},
      {0x26, "cp866"},        {0x4D, "cp936"},      {0x4E, "cp949"},     {0x4F, "cp950"},
      {0x50, "cp874"},        {0x57, "cp1252"},     {0x59, "cp1252"},    {0x64, "cp852"},
      {0x65, "cp866"},        {0x66, "cp865"},      {0x67, "cp861"},     {0x68, nullptr},
      {0x69, nullptr},        {0x6A, "cp737"},      {0x6B, "cp857"},     {0x7A, "cp936"},
      {0x7B, "cp932"},        {0x7D, "cp1255"},     {0x7E, "cp1256"},    {0x87, "cp852"},
      {0x96, "mac-cyrillic"}, {0x97, "mac-latin2"}, {0x98, "mac-greek"}, {0xC8, "cp1250"},
      {0xC9, "cp1251"},       {0xCA, "cp1254"},     {0xCB, "cp1253"},    {0xCC, "cp1257"},
      {0xF0, "utf-8"},        {0x05, nullptr},      {0x7F, nullptr},     {0xFF, nullptr},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << c.id);
    expectPage(codePageOfLanguageDriver(static_cast<std::uint8_t>(c.id)), c.page);
  }
}

TEST(CodePageTest, DriverNamesOfDbase7HeadersDeclareTheirPage) {
  // The digits in a name do not settle the page: DB437GR0 means cp737, and DBWINUS0 has no digits
  // at all. Case is ignored, but the length counts, so DB437US and DB437US00, one character short
  // and one too long, find nothing.
  const NameCase cases[] = {
      {"DB437US0", "cp437"},  {"db437us0", "cp437"}, {"DBWINUS0", "cp1252"}, {"DBWINWE0", "cp1252"},
      {"DB866RU0", "cp866"},  {"DB850US0", "cp850"}, {"DB437GR0", "cp737"},  {"DB932JP0", "cp932"},
      {"DBHEBREW", "cp862"},  {"DB0", nullptr},      {"DB867CZ0", nullptr},  {"DB437US", nullptr},
      {"DB437US00", nullptr}, {"", nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectPage(codePageOfDriverName(c.name), c.page);
  }
  // As the header holds it: padded with NULs to 32 bytes.
  const char padded[32] = "DB866RU0";
  // The explicit size keeps the 24 NULs after the eight characters in the view. Built from the
  // pointer alone, it would end at the first NUL and leave the padding untested.
  EXPECT_EQ(codePageOfDriverName(std::string_view(padded, sizeof padded)), findCodePage("866"));
}

// The bytes are a std::string and not a char pointer, so that a row can hold a NUL.
struct BytesCase {
  const char* page;
  std::string bytes;
  std::u32string text;
  std::size_t unmappable;
};

TEST(CodePageTest, BytesGiveTheirPagesCodePoints) {
  // The row beginning with NUL gives its length of 4 for both strings; from the bare literals both
  // would be empty. The last field counts the U+FFFD that replace input, so an undefined pair such
  // as 81 AD in cp932 counts once although it takes two bytes.
  const BytesCase cases[] = {
      {"cp437", "\x80\xE1\xFE\xFF", U"\u00C7\u00DF\u25A0\u00A0", 0},
      {"cp437", std::string("\x00\x01\x1A\x7F", 4), std::u32string(U"\x00\x01\x1A\x7F", 4), 0},
      {"cp737", "\x80", U"\u0391", 0},
      {"cp850", "\x9B\xD5", U"\u00F8\u0131", 0},
      {"cp852", "\xA5\xE4", U"\u0105\u0144", 0},
      {"cp857", "\x8D", U"\u0131", 0},
      {"cp860", "\x86", U"\u00C1", 0},
      {"cp861", "\x8C", U"\u00F0", 0},
      {"cp862", "\x80", U"\u05D0", 0},
      {"cp863", "\x84", U"\u00C2", 0},
      {"cp865", "\x9B", U"\u00F8", 0},
      {"cp866", "\x80\xA0\xE0\xF0\xFC", U"\u0410\u0430\u0440\u0401\u2116", 0},
      {"cp874", "\xA1\x80\xDB", U"\u0E01\u20AC\uFFFD", 1},
      {"cp1250", "\x8A\xB9\x81", U"\u0160\u0105\uFFFD", 1},
      {"cp1251", "\xC0\xFF\xB9\x98", U"\u0410\u044F\u2116\uFFFD", 1},
      {"cp1252", "\x80\x81\x9F\xE9", U"\u20AC\uFFFD\u0178\u00E9", 1},
      {"cp1252", "caf\xE9 \x8D\x8F\x90\x9D!", U"caf\u00E9 \uFFFD\uFFFD\uFFFD\uFFFD!", 4},
      {"cp1253", "\xC1", U"\u0391", 0},
      {"cp1254", "\xD0", U"\u011E", 0},
      {"cp1255", "\xE0", U"\u05D0", 0},
      {"cp1256", "\xC7", U"\u0627", 0},
      {"cp1257", "\xC0", U"\u0104", 0},
      {"cp1258", "\xD2", U"\u0309", 0},
      {"mac-roman", "\x80\xDB\xF0", U"\u00C4\u20AC\uF8FF", 0},
      {"mac-cyrillic", "\x80\xDF", U"\u0410\u044F", 0},
      {"mac-latin2", "\x81", U"\u0100", 0},
      {"mac-greek", "\xA1", U"\u0393", 0},
      {"iso-8859-1", "\x80\xFF", U"\u0080\u00FF", 0},
      {"iso-8859-2", "\xA1", U"\u0104", 0},
      {"iso-8859-5", "\xB0", U"\u0410", 0},
      {"iso-8859-15", "\xA4", U"\u20AC", 0},
      {"koi8-r", "\xC1", U"\u0430", 0},
      {"ascii", "a\x80z\xFF", U"a\uFFFDz\uFFFD", 2},
      // The double-byte pages.
      {"cp932", "\x93\xFA\x96\x7B", U"\u65E5\u672C", 0},
      {"cp932", "\xB1 \x5C~", U"\uFF71 \\~", 0},
      {"cp936", "\xD6\xD0\xCE\xC4", U"\u4E2D\u6587", 0},
      {"cp936", "\x80", U"\u20AC", 0},
      {"cp949", "\xC7\xD1\xB1\xB9", U"\uD55C\uAD6D", 0},
      {"cp950", "\xA4\xA4\xA4\xE5", U"\u4E2D\u6587", 0},
      // A lead byte before ASCII: the ASCII byte is read on its own.
      {"cp932", "\x93,x", U"\uFFFD,x", 1},
      {"cp936", "\xD6\x20", U"\uFFFD ", 1},
      // A pair the page leaves undefined: one U+FFFD for both.
      {"cp932", "\x81\xAD!", U"\uFFFD!", 1},
      {"cp936", "\xA1\x80z", U"\uFFFDz", 1},
      {"cp949", "\xA2\xE8z", U"\uFFFDz", 1},
      {"cp950", "\xA3\xC0z", U"\uFFFDz", 1},
      // A lead byte and a byte that trails none: U+FFFD, and the byte is
      // read on its own.
      {"cp932", "\xE0\xFD", U"\uFFFD\uF8F1", 1},
      {"cp936", "\x81\xFFz", U"\uFFFD\uFFFDz", 2},
      {"cp950", "\xA4\x80z", U"\uFFFD\uFFFDz", 2},
      // A byte that is neither a character nor a lead byte.
      {"cp936", "\xFF\xD6\xD0", U"\uFFFD\u4E2D", 1},
      {"cp949", "\x80", U"\uFFFD", 1},
      // A lead byte at the very end of the text.
      {"cp950", "ab\xA4", U"ab\uFFFD", 1},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << testing::PrintToString(c.bytes));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(decode(page(c.page), c.bytes), (Decoded{utf8(c.text), c.unmappable}));
  }
}

TEST(CodePageTest, AsciiRunsOfAnyLengthAndAlignmentPassUnchanged) {
  // The runs around a non-ASCII byte at each position of a long text.
  std::string text(70, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cycles through '0' to 'Z'. Neighbours differ, and the period of 43 is no multiple of eight,
    // so a byte lost or a block copied to the wrong place shows in the comparison.
    text[i] = static_cast<char>('0' + i % 43);
  }
  // The bound is inclusive, so the odd byte also stands before the whole text and after it, and
  // the runs on both sides take each length from 0 to 70.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE(at);
    std::string bytes = text.substr(0, at) + "\x80" + text.substr(at);
    // The euro sign is three bytes for one, so the run after it is written two places further on
    // than it was read, and source and target differ in alignment.
    std::string expected = text.substr(0, at) + utf8(U"\u20AC") + text.substr(at);
    EXPECT_EQ(decode(page("cp1252"), bytes), (Decoded{expected, 0}));
    // The prefix alone ends the input after 0 to 70 bytes, which covers each remainder that a loop
    // over whole words can leave.
    EXPECT_EQ(decode(page("utf-8"), text.substr(0, at)), (Decoded{text.substr(0, at), 0}));
  }
}

// Every cut into two pieces, and one into single bytes, decodes as the
// whole text does.
void expectCutsDecodeAsWhole(const CodePage& codePage, const std::string& bytes) {
  Decoded whole = decode(codePage, bytes);
  // The cuts at 0 and at the size are included on purpose: they give an empty first piece and an
  // empty last one.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    EXPECT_EQ(decode(codePage, bytes, {cut}), whole);
  }
  std::vector<std::size_t> everyByte;
  // Starting at 0 makes the first piece empty. Three bytes give the cuts 0, 1 and 2, to which
  // decode() adds 3, so the pieces hold 0, 1, 1 and 1 bytes.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    everyByte.push_back(cut);
  }
  EXPECT_EQ(decode(codePage, bytes, everyByte), whole);
}

TEST(CodePageTest, CharactersCutBetweenPiecesDecodeAsWhole) {
  // The rows mix whole characters with broken ones, and most end in an incomplete one, so that
  // cuts also fall beside errors and before the end of the text.
  const struct {
    const char* page;
    std::string bytes;
  } cases[] = {
      {"cp932", "\x93\xFA\x96\x7B!\xB1\x93,\x81"},
      {"cp936", "\xD6\xD0\xCE\xC4\x81\xFF\xD6 \x80"},
      {"cp949", "\xC7\xD1\xB1\xB9"},
      {"cp950", "\xA4\xA4x\xA4\xE5\xA4"},
      {"utf-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82z\xF0\x9F\x98\xED\xA0\x80\xF4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    expectCutsDecodeAsWhole(page(c.page), c.bytes);
  }
  // A lead byte that ends one piece waits for its trail byte in the next.
  const CodePage& cp932 = page("cp932");
  // This part calls decodeText directly, because decode() checks the state only after its last
  // piece and the steps between are the point here.
  DecodeState state{};
  std::size_t unmappable = 0;
  // Sized by the same formula as in decode(), for the larger of the two pieces. Each call writes
  // from the start of the buffer again.
  char out[3 * (2 + 4)];
  const unsigned char first[] = {'a', 0x93};
  const unsigned char second[] = {0xFA};
  // Only the 'a' is written; 0x93 could begin a pair and is held back.
  EXPECT_EQ(decodeText(cp932, first, sizeof first, out, state, false, unmappable), 1u);
  EXPECT_EQ(state.PendingCount, 1);
  // 0xFA completes the pair 93 FA, which is written at once as three bytes. Nothing waits
  // afterwards, although this piece is not marked as last.
  EXPECT_EQ(decodeText(cp932, second, sizeof second, out, state, false, unmappable), 3u);
  EXPECT_EQ(std::string(out, 3), utf8(U"\u65E5"));
  EXPECT_EQ(state.PendingCount, 0);
  // Cut at the very end: with `last`, U+FFFD and nothing waits.
  EXPECT_EQ(decodeText(cp932, first, sizeof first, out, state, true, unmappable), 4u);
  EXPECT_EQ(std::string(out, 4), utf8(U"a\uFFFD"));
  EXPECT_EQ(state.PendingCount, 0);
  EXPECT_EQ(unmappable, 1u);
  // An empty last piece ends what waits.
  EXPECT_EQ(decodeText(cp932, first, sizeof first, out, state, false, unmappable), 1u);
  // With size 0 the 0xFA in `second` takes no part; the three bytes are the U+FFFD for the 0x93
  // still waiting.
  EXPECT_EQ(decodeText(cp932, second, 0, out, state, true, unmappable), 3u);
  EXPECT_EQ(std::string(out, 3), utf8(U"\uFFFD"));
  // The same variable has run through all the calls, so this is the earlier 1 plus 1.
  EXPECT_EQ(unmappable, 2u);
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::u32string decoded;  // with one U+FFFD per maximal invalid subpart
};

TEST(CodePageTest, Utf8IsCheckedStrictlyAndRepairedByMaximalSubparts) {
  // A subpart lasts as long as the bytes could still begin a valid sequence. E2 82 could, so it
  // gives one U+FFFD; ED allows only 80 to 9F next, so ED A0 80 falls into three single bytes. The
  // literals of the last row are split because b, c and d are hex digits and would be drawn into
  // the escape before them.
  const Utf8Case cases[] = {
      {"empty", "", true, U""},
      {"ASCII with NUL", std::string("a\0b", 3), true, std::u32string(U"a\0b", 3)},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       U"\u00E9\u20AC\U0001F600"},
      {"bounds", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
       U"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, U"\uD7FF\uE000"},
      {"overlong two bytes", "\xC0\xAF", false, U"\uFFFD\uFFFD"},
      {"overlong C1", "\xC1\xBF", false, U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", false, U"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD"},
      {"last surrogate", "\xED\xBF\xBF", false, U"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 lead", "\xF5\x80\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"FF byte", "a\xFF", false, U"a\uFFFD"},
      {"lone trail byte", "\x80z", false, U"\uFFFDz"},
      {"cut two bytes", "\xC3", false, U"\uFFFD"},
      {"cut three bytes", "\xE2\x82", false, U"\uFFFD"},
      {"cut four bytes", "\xF0\x9F\x98", false, U"\uFFFD"},
      {"cut, then ASCII", "\xF0\x9F\x98z", false, U"\uFFFDz"},
      {"cut, then a lead", "\xE2\x82\xC3\xA9", false, U"\uFFFD\u00E9"},
      {"the standard's example",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       false, U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validUtf8(c.bytes), c.valid);
    Decoded decoded = decode(utf8CodePage(), c.bytes);
    EXPECT_EQ(decoded.text, utf8(c.decoded));
    // Text is valid exactly when the decoder had nothing to replace, which ties isValidUtf8 and
    // decodeText to one definition.
    EXPECT_EQ(decoded.unmappable == 0, c.valid);
    // The repaired text must itself pass the strict check, whatever the input was.
    EXPECT_TRUE(validUtf8(decoded.text));
    expectCutsDecodeAsWhole(utf8CodePage(), c.bytes);
  }
}

TEST(CodePageTest, EveryPageDecodesEveryByteAndPairToValidUtf8) {
  std::string bytes;
  for (int lead = 0; lead < 256; ++lead) {
    // Each lead byte meets 30 trail values, 0x30 to 0xFB in steps of 7, which makes 256 * 30 * 2 =
    // 15360 bytes and keeps the run over all the pages short.
    for (int trail = 0x30; trail < 256; trail += 7) {
      bytes += static_cast<char>(lead);
      bytes += static_cast<char>(trail);
    }
  }
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    SCOPED_TRACE(kCodePages[i]->Name);
    // The cuts fall at 5120 and 7681. Pairs start at even offsets, so the second cut separates a
    // lead byte from its trail byte.
    Decoded decoded = decode(*kCodePages[i], bytes, {bytes.size() / 3, bytes.size() / 2 + 1});
    EXPECT_TRUE(validUtf8(decoded.text));
    EXPECT_EQ(decoded, decode(*kCodePages[i], bytes));
  }
}

constexpr std::size_t kHeaderLengthOffset = 8;     // 16-bit little-endian
constexpr std::size_t kLanguageDriverOffset = 29;  // byte 29

TEST(CodePageTest, LanguageDriversOfRealTablesDecodeTheirText) {
  std::string corpus = sharedCorpusDir();
  // The tables are not needed to build or run the other tests, so their absence skips this one and
  // does not fail it.
  if (corpus.empty()) {
    GTEST_SKIP() << "no corpus of real tables";
  }
  const struct {
    const char* table;
    const char* page;
    std::u32string word;
  } cases[] = {
      {"javadbf__src_test_resources_gbk.dbf", "cp936", U"\u7261\u4E39\u6C5F\u6797\u53E3"},
      {"dbase-rs__tests_data_cp936.dbf", "cp936", U"\u6D4B\u8BD5\u4E2D\u6587"},
      {"infused-dbf__fixtures_cp1251.dbf", "cp1251",
       U"\u0430\u043C\u0431\u0443\u043B\u0430\u0442\u043E\u0440\u043D\u043E"},
      {"infused-dbf__fixtures_dbase_03_cyrillic.dbf", "utf-8", U"\u041D\u043E\u043C\u0435\u0440"},
      {"javadbf__src_test_resources_provincias_es.dbf", "cp1252", U"Almer\u00EDa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::string bytes = readFile(corpus + "/" + c.table);
    // Guards the reads at offsets 8, 9 and 29 below. A file that is too short ends the whole test,
    // not just its row.
    ASSERT_GT(bytes.size(), kLanguageDriverOffset);
    const CodePage* declared =
        codePageOfLanguageDriver(static_cast<std::uint8_t>(bytes[kLanguageDriverOffset]));
    expectPage(declared, c.page);
    // expectPage has already reported the missing page; without this the dereference below would
    // crash.
    if (declared == nullptr) {
      continue;
    }
    // The shift binds tighter than the |, so bytes 41 01 give 0x41 | 0x100 = 321. Without the
    // casts, a byte of 0x80 or more could turn negative and spoil the upper bits.
    std::size_t headerLength = static_cast<unsigned char>(bytes[kHeaderLengthOffset]) |
                               static_cast<unsigned char>(bytes[kHeaderLengthOffset + 1]) << 8;
    // Decoding starts behind the header, whose binary fields are not text and could add to the
    // unmappable count. substr throws if the header claims to be longer than the file.
    Decoded records = decode(*declared, bytes.substr(headerLength));
    EXPECT_EQ(records.unmappable, 0u);
    EXPECT_NE(records.text.find(utf8(c.word)), std::string::npos);
  }
}

}  // namespace
