// The tables the export benchmark reads: people and their accounts in the
// dBASE III+ types, with varied values from a fixed-seed generator, plain or
// with a memo field in a dBASE III .dbt or a FoxPro .fpt (on 40% of the
// records, or on every one), measurements in numbers, a folder of many small
// tables, and a folder where a few tables lie among many other files.
//   dbfread_export_tables table plain|dbt|fpt|dbt-every|fpt-every|numeric PATH RECORDS
//   dbfread_export_tables many DIR TABLES RECORDS
//   dbfread_export_tables crowd DIR TABLES OTHERS RECORDS
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds each table by streaming: the header goes out first with the record count already in it,
// then one reused record buffer is filled, gathered into large blocks and written. main picks a
// mode and writeTable does the work for every table. One Random, seeded per table, is drawn from
// by the field and memo fillers in turn, so adding, dropping or reordering a draw changes every
// value after it. Memo text goes to its own file as each record is made, and the block number it
// got becomes the record's pointer. Any I/O failure ends the program.
constexpr int kHeaderSize = 32;      // the table header
constexpr int kDescriptorSize = 32;  // one field descriptor
constexpr unsigned char kEndOfDescriptors = 0x0D;
constexpr unsigned char kEndOfFile = 0x1A;
constexpr unsigned char kDBase3 = 0x03;           // version byte, no memo
constexpr unsigned char kDBase3WithMemo = 0x83;   // version byte, .dbt
constexpr unsigned char kFoxPro2WithMemo = 0xF5;  // version byte, .fpt
constexpr unsigned char kDriverCp1252 = 0x57;     // language driver byte 29
constexpr std::size_t kDbtBlockSize = 512;        // dBASE III memo blocks
// Has to divide kMemoHeaderSize evenly, since the first free block is 512 / 64 = 8, and has to
// stay below 256, since finish() stores it in a single byte.
constexpr std::size_t kFptBlockSize = 64;         // the block size this .fpt states
constexpr std::size_t kMemoHeaderSize = 512;      // both memo files' first block(s)
constexpr std::uint32_t kFptTextBlock = 1;        // .fpt block type of a text memo
constexpr int kMemoPointerWidth = 10;
// Records gather in memory until at least this many bytes are ready for one write.
constexpr std::size_t kWriteBlock = 1 << 20;

// One column of a table. The header keeps Width and Decimals in one byte each, and the type byte
// sits 11 bytes into the descriptor, so a name can take at most 11 bytes.
struct Field {
  const char* Name;
  char Type;
  int Width;
  int Decimals;
};

// Twelve fields, 217 bytes, 218 with the deletion flag.
const Field kFields[] = {
    {"ID", 'N', 9, 0},     {"NAME", 'C', 30, 0},  {"CITY", 'C', 25, 0},   {"STREET", 'C', 40, 0},
    {"ZIP", 'C', 10, 0},   {"BORN", 'D', 8, 0},   {"SALARY", 'N', 12, 2}, {"RATE", 'N', 8, 4},
    {"ACTIVE", 'L', 1, 0}, {"JOINED", 'D', 8, 0}, {"NOTES", 'C', 52, 0},  {"BALANCE", 'N', 14, 2},
};
// Goes last in the field list, because writeTable finds the memo pointer by counting back from the
// end of the record.
const Field kMemoField = {"HISTORY", 'M', kMemoPointerWidth, 0};

// The numeric table: eight N fields, a D and a C, 100 bytes with the
// deletion flag.
const Field kNumericFields[] = {
    {"ID", 'N', 9, 0},    {"STATION", 'N', 5, 0}, {"TEMP", 'N', 6, 1}, {"PRESSURE", 'N', 7, 1},
    {"RAIN", 'N', 8, 2},  {"LAT", 'N', 11, 6},    {"LON", 'N', 11, 6}, {"AMOUNT", 'N', 14, 2},
    {"TAKEN", 'D', 8, 0}, {"CODE", 'C', 20, 0},
};

// Names in cp1252, the table's code page.
const char* const kFirstNames[] = {"Anna",
                                   "Bob",
                                   "Carla",
                                   "David",
                                   "Elena",
                                   "Frank",
                                   "Gr\xE9goire",
                                   "Hannah",
                                   "Ivan",
                                   "Jos\xE9",
                                   "Karin",
                                   "Lars",
                                   "Mar\xED"
                                   "a",
                                   "Nils",
                                   "Olga",
                                   "Peter",
                                   "Quentin",
                                   "Rita",
                                   "S\xF8ren",
                                   "Tom",
                                   "Ursula",
                                   "Victor",
                                   "Wendy",
                                   "Xavier",
                                   "Yvonne",
                                   "Zo\xEB",
                                   "Ang\xE9lique",
                                   "Bj\xF6rn"};
// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: "\xED" and "a" written together would read as the single escape \xEDa. The two halves
// join into one entry.
const char* const kLastNames[] = {"Smith",
                                  "M\xFCller",
                                  "Garc\xED"
                                  "a",
                                  "Johnson",
                                  "Rossi",
                                  "Dubois",
                                  "Nowak",
                                  "Jensen",
                                  "Silva",
                                  "Kowalski",
                                  "O'Brien",
                                  "Van der Berg",
                                  "Nakamura",
                                  "\xC5ngstr\xF6m",
                                  "Fern\xE1ndez",
                                  "Schmidt",
                                  "Brown",
                                  "Lef\xE8vre",
                                  "Novak",
                                  "Peterson",
                                  "Ivanova",
                                  "Moreau",
                                  "Weber"};
// As in the last names, "K\xF8" is cut before "benhavn" because b and e are hex digits. A comma
// between the halves would make two cities of one.
const char* const kCities[] = {"London",
                               "Paris",
                               "Berlin",
                               "Madrid",
                               "Roma",
                               "Amsterdam",
                               "Z\xFCrich",
                               "Wien",
                               "Praha",
                               "Warszawa",
                               "K\xF8"
                               "benhavn",
                               "Stockholm",
                               "Lisboa",
                               "Dublin",
                               "Bruxelles",
                               "M\xFCnchen",
                               "Springfield",
                               "Portland",
                               "Austin",
                               "Montr\xE9"
                               "al",
                               "S\xE3o Paulo",
                               "Krak\xF3w"};
// The longest entry has 14 bytes, so even "Apt 40, 250 Rue de la Paix" takes 26 of the 40 that
// STREET holds.
const char* const kStreets[] = {"High Street",
                                "Main Street",
                                "Oak Avenue",
                                "Rue de la Paix",
                                "Hauptstra\xDF"
                                "e",
                                "Calle Mayor",
                                "Via Roma",
                                "Station Road",
                                "Church Lane",
                                "Mill Road",
                                "Park Avenue",
                                "Kings Road",
                                "Elm Street",
                                "Bahnhofstra\xDF"
                                "e",
                                "Queen's Walk",
                                "Market Square"};
// pick() takes a draw modulo the list's length, so adding a word changes the sentences of every
// table.
const char* const kWords[] = {
    "account", "reviewed", "by",      "branch", "office", "customer", "called",       "about",
    "the",     "invoice",  "payment", "late",   "again",  "new",      "address",      "pending",
    "credit",  "limit",    "raised",  "to",     "and",    "contract", "renewed",      "for",
    "two",     "years",    "see",     "letter", "of",     "March",    "r\xE9sum\xE9", "on",
    "file",    "VIP",      "no",      "mail",   "please"};

// splitmix64: fixed seed, the same tables on every machine.
struct Random {
  // Starts as the seed and moves by one fixed step per draw; nothing else carries over between
  // draws.
  std::uint64_t State;
  std::uint64_t next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1. n must be positive: 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // True for p of 100 values, so 0 is never true and 100 always is. It uses up a draw even then.
  bool percent(int p) { return below(100) < p; }
  // N comes from the array itself, so the bound follows the list when entries are added.
  template <std::size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(static_cast<int>(N))];
  }
};

// Reads errno through perror, so call it straight after the call that failed. It doesn't return,
// and callers go on without checking; files written so far stay on disk.
void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// A short count is a failure. An empty write is skipped, so `bytes` isn't looked at when `count`
// is 0.
void writeAll(std::FILE* file, const void* bytes, std::size_t count, const std::string& path) {
  if (count != 0 && std::fwrite(bytes, 1, count, file) != count) fail(path);
}

// Low byte first: a header length of 417 (0x01A1) is stored as A1 01. Bits above the 16th are
// dropped.
void putUint16Le(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void putUint32Le(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// High byte first, the order of the .fpt numbers: block 8 is stored as 00 00 00 08.
void putUint32Be(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (24 - 8 * i)) & 0xFF);
}

// Left-aligned text, blank-padded to the width (cut if longer).
void putText(unsigned char* at, int width, const std::string& text) {
  std::size_t n =
      text.size() < static_cast<std::size_t>(width) ? text.size() : static_cast<std::size_t>(width);
  // Blanks the whole width before the text goes over it, so an empty string gives a blank field.
  // The fillers rely on this for missing numbers, dates and memo pointers, and it clears what the
  // previous record left in the buffer.
  std::memset(at, ' ', static_cast<std::size_t>(width));
  std::memcpy(at, text.data(), n);
}

// A number right-aligned as dBASE writes it: `units` in 10^-decimals.
void putNumber(unsigned char* at, int width, int decimals, std::int64_t units) {
  char text[64];
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Splits the magnitude and prints the sign apart, since a whole part of 0 would lose it: -5 with
  // 1 decimal gives 0 and 5, written "-0.5". The part is zero-padded to `decimals` digits, so 1205
  // with 2 decimals is "12.05".
  std::int64_t whole = (units < 0 ? -units : units) / scale;
  std::int64_t part = (units < 0 ? -units : units) % scale;
  int n = decimals == 0 ? std::snprintf(text, sizeof text, "%s%lld", units < 0 ? "-" : "",
                                        static_cast<long long>(whole))
                        : std::snprintf(text, sizeof text, "%s%lld.%0*lld", units < 0 ? "-" : "",
                                        static_cast<long long>(whole), decimals,
                                        static_cast<long long>(part));
  std::memset(at, ' ', static_cast<std::size_t>(width));
  // A number too long for its field leaves the field blank instead of being cut to a wrong value.
  if (n <= width) std::memcpy(at + width - n, text, static_cast<std::size_t>(n));
}

// Years run from `firstYear` to firstYear + years - 1, so 1930 and 76 end at 2005. Exactly 8 bytes
// are written, with no terminator.
void putDate(unsigned char* at, Random& random, int firstYear, int years) {
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = firstYear + random.below(years);
  int month = 1 + random.below(12);
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February gets its 29th day only in a leap year: 2000 counts through the 400 rule.
  int day = 1 + random.below(kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0));
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  std::memcpy(at, text, 8);
}

// Up to 12 words and never longer than `maxLength`. Its commas and quotes give the CSV writer
// fields that it must quote.
std::string sentence(Random& random, std::size_t maxLength) {
  std::string text;
  int words = 1 + random.below(12);
  for (int w = 0; w < words; ++w) {
    std::string word = random.pick(kWords);
    // The 2 leaves room for the longest separator, ", ", and is counted for the first word too.
    if (text.size() + word.size() + 2 > maxLength) break;
    if (!text.empty()) text += random.percent(8) ? ", " : " ";
    text += word;
  }
  // The suffix is 9 bytes long, so the length test keeps the result within the limit.
  if (random.percent(3) && text.size() + 9 < maxLength) text += " \"urgent\"";
  return text;
}

// The twelve fields of one record, after its deletion flag.
void fillRecord(unsigned char* record, std::uint64_t number, Random& random) {
  // `at` skips the deletion flag and then moves on by each field's width. The order and widths
  // here must match kFields, or all later fields shift. A memo pointer after them is left to
  // writeTable.
  unsigned char* at = record + 1;
  putNumber(at, 9, 0, static_cast<std::int64_t>(number));
  at += 9;
  std::string name;
  if (!random.percent(2)) {
    name = std::string(random.pick(kFirstNames)) + " " + random.pick(kLastNames);
    if (random.percent(1)) name += ", Jr.";
    // The longest case still fits the 30 bytes: 9 + 1 + 12 for the two names, 5 for ", Jr." and 2
    // for the quotes make 29.
    if (random.percent(1)) name = "\"" + name + "\"";
  }
  putText(at, 30, name);
  at += 30;
  putText(at, 25, random.percent(1) ? std::string() : std::string(random.pick(kCities)));
  at += 25;
  std::string street = std::to_string(1 + random.below(250)) + " " + random.pick(kStreets);
  if (random.percent(10)) street = "Apt " + std::to_string(1 + random.below(40)) + ", " + street;
  putText(at, 40, street);
  at += 40;
  char zip[16];
  // A few codes with a leading blank, as typed.
  if (random.percent(1)) {
    std::snprintf(zip, sizeof zip, " %04d", random.below(10000));
  } else {
    // Zero-padded, so 42 becomes "00042"; the field is text and keeps its leading zeros.
    std::snprintf(zip, sizeof zip, "%05d", random.below(100000));
  }
  putText(at, 10, zip);
  at += 10;
  if (random.percent(3))
    putText(at, 8, "");
  else
    putDate(at, random, 1930, 76);
  at += 8;
  if (random.percent(2))
    putText(at, 12, "");
  else
    putNumber(at, 12, 2, random.below(25000000));
  at += 12;
  // From -10.0000 to 99.9999. The lowest value takes all 8 characters.
  putNumber(at, 8, 4, random.below(1100000) - 100000);
  at += 8;
  // One draw settles all four cases: 60% true, 35% false, 3% '?' and 2% blank. The last two both
  // stand for an unset logical.
  int logical = random.below(100);
  *at = logical < 60 ? 'T' : logical < 95 ? 'F' : logical < 98 ? '?' : ' ';
  at += 1;
  putDate(at, random, 1990, 35);
  at += 8;
  putText(at, 52, random.percent(10) ? std::string() : sentence(random, 52));
  at += 52;
  // Uses next() because 200000000000 doesn't fit the int that below() takes. In hundredths the
  // lowest value is -1000000000.00, exactly the field's 14 characters.
  std::int64_t balance =
      static_cast<std::int64_t>(random.next() % 200000000000ull) - 100000000000ll;
  putNumber(at, 14, 2, balance);
  // About one record in a hundred is marked deleted, which a reader has to skip though the header
  // counts it.
  record[0] = random.percent(1) ? '*' : ' ';
}

// The ten fields of a record of the numeric table: readings of a station,
// some blank, some negative.
void fillNumericRecord(unsigned char* record, std::uint64_t number, Random& random) {
  // Same walk as in fillRecord, here bound to the order and widths of kNumericFields.
  unsigned char* at = record + 1;
  auto put = [&](int width, int decimals, std::int64_t units, int blankPercent) {
    // The value was drawn before this call, so a blank field uses up the same draws as a filled
    // one.
    if (random.percent(blankPercent))
      putText(at, width, "");
    else
      putNumber(at, width, decimals, units);
    at += width;
  };
  put(9, 0, static_cast<std::int64_t>(number), 0);
  put(5, 0, 1 + random.below(5000), 0);
  put(6, 1, random.below(900) - 400, 2);
  put(7, 1, 9000 + random.below(1500), 2);
  // Seven readings in ten are zero, written "0.00" and so distinct from a blank field.
  put(8, 2, random.percent(70) ? 0 : random.below(20000), 2);
  put(11, 6, random.below(180000000) - 90000000, 0);
  put(11, 6, static_cast<std::int64_t>(random.next() % 360000000ull) - 180000000, 0);
  put(14, 2, static_cast<std::int64_t>(random.next() % 2000000000000ull) - 1000000000000ll, 1);
  putDate(at, random, 1950, 75);
  at += 8;
  char code[24];
  std::snprintf(code, sizeof code, "ST-%04d/%c%c", random.below(10000), 'A' + random.below(26),
                'A' + random.below(26));
  putText(at, 20, code);
  record[0] = random.percent(1) ? '*' : ' ';
}

std::string memoText(Random& random) {
  std::string text;
  // One memo in ten may run to 12 paragraphs, the others to 3, so most are short while a few can
  // spill over several dBASE III blocks.
  int paragraphs = 1 + random.below(random.percent(10) ? 12 : 3);
  for (int p = 0; p < paragraphs; ++p) {
    // Line breaks inside the text make the CSV writer quote the memo.
    if (p != 0) text += "\r\n";
    char date[32];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d: ", 1 + random.below(28), 1 + random.below(12),
                  1995 + random.below(30));
    text += date;
    text += sentence(random, 120);
    text += ".";
  }
  return text;
}

// Decides the version byte, the memo file's extension and the layout of its blocks.
enum class Memo { None, Dbt, Fpt };
enum class Shape { People, Numeric };

// The memo file being written: its bytes past the header, block by block.
struct MemoFile {
  Memo Kind;
  // Opened by writeTable and closed by finish(); stays null for a table without memos.
  std::FILE* File;
  std::string Path;
  // Number of the next free block, counted from the start of the file in blocks of this kind's
  // size. It begins past the header, at 1 for .dbt and 8 for .fpt.
  std::uint32_t NextBlock;

  // Appends one memo and returns the number of its first block, for the record's pointer. Padding
  // to whole blocks keeps the file position in step with NextBlock.
  std::uint32_t add(const std::string& text) {
    std::uint32_t block = NextBlock;
    std::vector<unsigned char> bytes;
    if (Kind == Memo::Dbt) {
      bytes.assign(text.begin(), text.end());
      // A .dbt memo stores no length; a reader stops at this byte, so the text must not contain
      // it.
      bytes.push_back(kEndOfFile);
      bytes.push_back(kEndOfFile);
      // Rounds up to whole blocks: 600 characters and the 2 end marks make 602 bytes, which grow
      // to 1024, two blocks.
      bytes.resize((bytes.size() + kDbtBlockSize - 1) / kDbtBlockSize * kDbtBlockSize, 0);
      NextBlock += static_cast<std::uint32_t>(bytes.size() / kDbtBlockSize);
    } else {
      unsigned char header[8];
      putUint32Be(header, kFptTextBlock);
      // Counts the text alone, without these 8 bytes or the padding; a reader takes the memo's end
      // from it.
      putUint32Be(header + 4, static_cast<std::uint32_t>(text.size()));
      bytes.resize(sizeof header + text.size());
      std::copy(header, header + sizeof header, bytes.begin());
      std::copy(text.begin(), text.end(), bytes.begin() + sizeof header);
      // The 8-byte header counts towards the block: 56 characters fill one block of 64, and 57
      // need two.
      bytes.resize((bytes.size() + kFptBlockSize - 1) / kFptBlockSize * kFptBlockSize, 0);
      NextBlock += static_cast<std::uint32_t>(bytes.size() / kFptBlockSize);
    }
    writeAll(File, bytes.data(), bytes.size(), Path);
    return block;
  }

  // Writes the real header over the blank one, since the next free block is known only after the
  // last add(). Closes the file, so nothing may be added afterwards.
  void finish() {
    unsigned char header[kMemoHeaderSize] = {};
    if (Kind == Memo::Dbt) {
      putUint32Le(header, NextBlock);
    } else {
      putUint32Be(header, NextBlock);
      header[6] = 0;
      header[7] = static_cast<unsigned char>(kFptBlockSize);
    }
    if (std::fseek(File, 0, SEEK_SET) != 0) fail(Path);
    writeAll(File, header, sizeof header, Path);
    // Buffered bytes may reach the disk only here, so a full disk can show up first in this
    // result.
    if (std::fclose(File) != 0) fail(Path);
  }
};

// Creates or overwrites the table at `path` and, with a memo kind, the memo file beside it.
// `memoPercent` is the share of records with a memo and has no effect for Memo::None.
void writeTable(const std::string& path, Shape shape, Memo memo, int memoPercent,
                std::uint64_t records, std::uint64_t seed) {
  std::vector<Field> fields(std::begin(kFields), std::end(kFields));
  if (shape == Shape::Numeric) fields.assign(std::begin(kNumericFields), std::end(kNumericFields));
  if (memo != Memo::None) fields.push_back(kMemoField);
  // The 1 is the end mark after the descriptors: twelve fields give 32 + 384 + 1 = 417 bytes, and
  // the memo field makes it 449.
  int headerLength = kHeaderSize + kDescriptorSize * static_cast<int>(fields.size()) + 1;
  // Starts at 1 for the deletion flag.
  int recordLength = 1;
  for (const Field& f : fields) recordLength += f.Width;

  std::vector<unsigned char> header(static_cast<std::size_t>(headerLength), 0);
  header[0] = memo == Memo::None ? kDBase3 : memo == Memo::Dbt ? kDBase3WithMemo : kFoxPro2WithMemo;
  // Bytes 1 to 3 are the date of last update, fixed here so that the day of the run doesn't change
  // the file.
  header[1] = 124;
  header[2] = 6;
  header[3] = 30;
  putUint32Le(&header[4], static_cast<std::uint32_t>(records));
  putUint16Le(&header[8], static_cast<unsigned>(headerLength));
  putUint16Le(&header[10], static_cast<unsigned>(recordLength));
  header[29] = kDriverCp1252;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    unsigned char* d = &header[kHeaderSize + kDescriptorSize * f];
    // Copies no terminator; the zero-filled header already pads the name.
    std::memcpy(d, fields[f].Name, std::strlen(fields[f].Name));
    d[11] = static_cast<unsigned char>(fields[f].Type);
    d[16] = static_cast<unsigned char>(fields[f].Width);
    d[17] = static_cast<unsigned char>(fields[f].Decimals);
  }
  header.back() = kEndOfDescriptors;

  std::FILE* table = std::fopen(path.c_str(), "wb");
  if (!table) fail(path);
  writeAll(table, header.data(), header.size(), path);

  // The memo file shares the table's name up to the last dot, which is how a reader finds it:
  // "a/T.dbf" goes with "a/T.dbt".
  MemoFile memoFile{
      memo, nullptr, path.substr(0, path.rfind('.')) + (memo == Memo::Dbt ? ".dbt" : ".fpt"),
      static_cast<std::uint32_t>(memo == Memo::Dbt ? kMemoHeaderSize / kDbtBlockSize
                                                   : kMemoHeaderSize / kFptBlockSize)};
  if (memo != Memo::None) {
    memoFile.File = std::fopen(memoFile.Path.c_str(), "wb");
    if (!memoFile.File) fail(memoFile.Path);
    // Holds the header's place so that the first memo lands on the block NextBlock names; finish()
    // fills it in.
    unsigned char blank[kMemoHeaderSize] = {};
    writeAll(memoFile.File, blank, sizeof blank, memoFile.Path);
  }

  Random random{seed};
  std::vector<unsigned char> block;
  // A block is below the limit before each record is added, so it passes it by less than one
  // record and never has to grow.
  block.reserve(kWriteBlock + static_cast<std::size_t>(recordLength));
  std::vector<unsigned char> record(static_cast<std::size_t>(recordLength));
  for (std::uint64_t r = 1; r <= records; ++r) {
    if (shape == Shape::Numeric)
      fillNumericRecord(record.data(), r, random);
    else
      fillRecord(record.data(), r, random);
    if (memo != Memo::None) {
      unsigned char* pointer = &record[static_cast<std::size_t>(recordLength - kMemoPointerWidth)];
      if (random.percent(memoPercent)) {
        // The pointer is the block number as right-aligned digits; 10 places hold any 32-bit
        // number.
        putNumber(pointer, kMemoPointerWidth, 0, memoFile.add(memoText(random)));
      } else {
        putText(pointer, kMemoPointerWidth, "");
      }
    }
    block.insert(block.end(), record.begin(), record.end());
    // With records of 218 bytes this happens after 4810 of them, at 1048580 bytes, so a write
    // always ends on a whole record.
    if (block.size() >= kWriteBlock) {
      writeAll(table, block.data(), block.size(), path);
      block.clear();
    }
  }
  // Sent with the remaining records, so a table of no records still gets its end mark.
  block.push_back(kEndOfFile);
  writeAll(table, block.data(), block.size(), path);
  if (std::fclose(table) != 0) fail(path);
  if (memo != Memo::None) memoFile.finish();
}

struct TableKind {
  const char* Name;
  Shape Form;
  Memo MemoFile;
  int MemoPercent;
};
const TableKind kTableKinds[] = {
    {"plain", Shape::People, Memo::None, 0},      {"dbt", Shape::People, Memo::Dbt, 40},
    {"fpt", Shape::People, Memo::Fpt, 40},        {"dbt-every", Shape::People, Memo::Dbt, 100},
    {"fpt-every", Shape::People, Memo::Fpt, 100}, {"numeric", Shape::Numeric, Memo::None, 0},
};

// Tables t00001.dbf ... of the twelve fields in `dir`, each of its own seed.
void writeTables(const std::string& dir, unsigned long tables, std::uint64_t records) {
  // The number is also the seed, so the first table has the same bytes as a "plain" one of as many
  // records.
  for (unsigned long t = 1; t <= tables; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "/t%05lu.dbf", t);
    writeTable(dir + name, Shape::People, Memo::None, 0, records, t);
  }
}

// Creates an empty file, or empties one that is there. The folder must already exist.
void touch(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fclose(file) != 0) fail(path);
}

}  // namespace

int main(int argc, char** argv) {
  // An unknown kind matches nothing below either and ends at the usage text.
  if (argc == 5 && std::strcmp(argv[1], "table") == 0) {
    for (const TableKind& kind : kTableKinds) {
      if (std::strcmp(argv[2], kind.Name) == 0) {
        // A count that isn't a number reads as 0 and gives a table without records.
        writeTable(argv[3], kind.Form, kind.MemoFile, kind.MemoPercent,
                   std::strtoull(argv[4], nullptr, 10), 1);
        return 0;
      }
    }
  }
  if (argc == 5 && std::strcmp(argv[1], "many") == 0) {
    writeTables(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
    return 0;
  }
  // The tables, then empty files of other names until the folder holds
  // TABLES + OTHERS entries.
  if (argc == 6 && std::strcmp(argv[1], "crowd") == 0) {
    // RECORDS is the last argument here, after OTHERS, unlike in "many".
    writeTables(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoull(argv[5], nullptr, 10));
    unsigned long others = std::strtoul(argv[4], nullptr, 10);
    for (unsigned long o = 1; o <= others; ++o) {
      char name[32];
      std::snprintf(name, sizeof name, "/other%06lu.txt", o);
      touch(argv[2] + std::string(name));
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s table plain|dbt|fpt|dbt-every|fpt-every|numeric PATH RECORDS\n"
               "       %s many DIR TABLES RECORDS\n"
               "       %s crowd DIR TABLES OTHERS RECORDS\n",
               argv[0], argv[0], argv[0]);
  // Wrong arguments return 2, while a failed file operation exits with 1.
  return 2;
}
