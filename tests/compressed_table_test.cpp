// Compressed tables: the same records and values as the plain table they
// hold, from a file and a source, in either literal mode and each dictionary
// size; and damaged streams read to the records they hold, with their
// defects, never past what the header declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbfread/implode/crc32.h"
#include "dbfread/implode/explode.h"
#include "dbfread/values.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

#ifdef DBFREAD_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef DBFREAD_HAVE_LIBDYNAMITE
extern "C" {
#include <libdynamite.h>
}
#endif

using namespace dbfread;

namespace {

constexpr std::size_t kRecordCountAt = 4;

// Records of repeated text, numbers, dates, logicals and every byte value.
FixtureTable mixedTable(int records) {
  FixtureTable table;
  table.fields = {
      {"NAME", 'C', 20}, {"N", 'N', 6}, {"D", 'D', 8}, {"L", 'L', 1}, {"BYTES", 'C', 12}};
  for (int record = 1; record <= records; ++record) {
    std::string number = std::to_string(record * 7);
    std::string bytes;
    for (int i = 0; i < 12; ++i) {
      bytes.push_back(static_cast<char>((record * 12 + i) % 255 + 1));  // NUL would end the text
    }
    std::string name = record % 3 == 0 ? "REPEATED NAME" : "name " + std::to_string(record);
    table.records.push_back(std::string(record % 11 == 0 ? "*" : " ") + name +
                            std::string(20 - name.size(), ' ') +
                            std::string(6 - number.size(), ' ') + number + "20240229" +
                            (record % 2 == 0 ? "T" : "F") + bytes);
  }
  return table;
}

std::size_t headerLengthOf(const std::string& table) {
  return static_cast<unsigned char>(table[8]) |
         static_cast<std::size_t>(static_cast<unsigned char>(table[9])) << 8;
}

struct PieceSource {
  std::string bytes;
  std::size_t piece;
  std::size_t position = 0;

  static int read(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
    auto& self = *static_cast<PieceSource*>(context);
    got = std::min({count, self.piece, self.bytes.size() - self.position});
    std::memcpy(into, self.bytes.data() + self.position, got);
    self.position += got;
    return 0;
  }
  ReadSource source() { return {&PieceSource::read, this}; }
};

struct Mode {
  const char* name;
  ImplodeOptions options;
};

const Mode kModes[] = {
    {"stored literals, 4 KiB", {false, 6, false}},
    {"coded literals, 4 KiB", {true, 6, false}},
    {"stored literals and matches, 1 KiB", {false, 4, true}},
    {"stored literals and matches, 2 KiB", {false, 5, true}},
    {"stored literals and matches, 4 KiB", {false, 6, true}},
    {"coded literals and matches, 1 KiB", {true, 4, true}},
    {"coded literals and matches, 4 KiB", {true, 6, true}},
};

// What a table reads as: its lines and its defects.
struct Reading {
  Status opened;
  std::vector<std::string> lines;
  std::string defects;
  TableDescription description;
};

Reading readTable(const std::string& path) {
  FixtureReader reader;
  Reading reading{reader.open(path), {}, {}, {}};
  if (reading.opened == Status::Ok) {
    reading.lines = reader.readAll();
    reading.description = describeTable(reader.table());
  }
  reading.defects = reader.defectNames();
  return reading;
}

TEST(CompressedTableTest, ReadsAsThePlainTableInEveryModeFromAFileAndASource) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(300)) + "\x1A";
  Reading expected = readTable(dir.write("plain.dbf", plain));
  ASSERT_EQ(expected.lines.size(), 300u);
  ASSERT_EQ(expected.defects, "");
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    std::string compressed = compressedTable(plain, mode.options);
    if (mode.options.matches) {
      EXPECT_LT(compressed.size(), plain.size() / 2);
    }
    // The name does not decide: a compressed table named .dbf reads as one.
    for (const char* name : {"t.dbc", "t.dbf"}) {
      Reading got = readTable(dir.write(name, compressed));
      EXPECT_EQ(got.lines, expected.lines);
      EXPECT_EQ(got.defects, "");
      const TableDescription& d = got.description;
      EXPECT_TRUE(d.Compressed);
      EXPECT_EQ(d.CodedLiterals, mode.options.codedLiterals);
      EXPECT_EQ(d.DictionaryBytes, 1u << (mode.options.dictionaryBits + 6));
      EXPECT_EQ(d.CompressedBytes, static_cast<std::int64_t>(compressed.size()));
      EXPECT_EQ(d.DecodedBytes, plain.size());
      EXPECT_EQ(d.FileRecordCount, 300);
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{333}, compressed.size()}) {
      SCOPED_TRACE(piece);
      PieceSource source{compressed, piece};
      FixtureReader reader;
      ASSERT_EQ(reader.openFrom(source.source()), Status::Ok);
      EXPECT_EQ(reader.readAll(), expected.lines);
      EXPECT_EQ(reader.defectNames(), "");
      EXPECT_EQ(describeTable(reader.table()).CompressedBytes,
                static_cast<std::int64_t>(compressed.size()));
    }
  }
}

TEST(CompressedTableTest, RecordsBeyondABlockAndAWindowReadWhole) {
  TempDir dir;
  FixtureTable large = largeFixture(1200);  // 1.2 MB, repetitive
  std::string plain = fixtureBytes(large);
  Reading expected = readTable(dir.write("plain.dbf", plain));
  for (const Mode& mode : {kModes[0], kModes[2]}) {
    SCOPED_TRACE(mode.name);
    Reading got = readTable(dir.write("t.dbc", compressedTable(plain, mode.options)));
    EXPECT_EQ(got.lines, expected.lines);
    EXPECT_EQ(got.defects, "");
  }
}

// The example that the format's common description gives: literals stored,
// a 1 KiB dictionary, "AIAIAIAIAIAIA" from 8 bytes; read in pieces of one
// byte, and bounded one byte short of it.
TEST(CompressedTableTest, TheDescribedExampleStreamDecodes) {
  const std::string stream("\x00\x04\x82\x24\x25\x8f\x80\x7f", 8);
  struct Pull {
    std::string bytes;
    std::size_t at = 0;
    static int one(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
      auto& self = *static_cast<Pull*>(context);
      got = count > 0 && self.at < self.bytes.size() ? 1 : 0;
      if (got > 0) {
        *into = static_cast<unsigned char>(self.bytes[self.at++]);
      }
      return 0;
    }
  };
  for (std::uint64_t limit : {13u, 12u}) {
    SCOPED_TRACE(limit);
    auto state = std::make_unique<implode::ExplodeState>();
    Pull pull{stream.substr(3)};
    implode::beginExplode(*state, reinterpret_cast<const unsigned char*>(stream.data()), 3, 0,
                          limit, -1, false, &Pull::one, &pull);
    std::string out;
    unsigned char piece[5];
    std::size_t got = 0;
    while (implode::explode(*state, piece, sizeof piece, got) == 0 && got > 0) {
      out.append(reinterpret_cast<const char*>(piece), got);
    }
    EXPECT_EQ(out, std::string("AIAIAIAIAIAIA").substr(0, limit));
    EXPECT_EQ(state->Status,
              limit == 13 ? implode::StreamStatus::Ended : implode::StreamStatus::PastLimit);
    EXPECT_FALSE(state->TrailingInput);
  }
}

// Bytes for every way a match copies: runs of one byte, short periods,
// copies from far back, among bytes with nothing to match.
std::string matchableBytes() {
  std::string bytes;
  std::uint32_t seed = 12345;
  auto noise = [&](int count) {
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes.push_back(static_cast<char>(seed >> 23));
    }
  };
  noise(3000);
  bytes.append(600, ' ');
  for (const char* period : {"ab", "abc", "abcdefg", "abcdefgh", "abcdefghijklmnopq"}) {
    for (int i = 0; i < 40; ++i) {
      bytes += period;
    }
    noise(5);
  }
  bytes += bytes.substr(bytes.size() - 4096, 700);
  bytes += bytes.substr(1000, 900);
  noise(3000);
  return bytes;
}

// The decoder gives the same bytes whatever the pieces it is given its input
// in and asked for its output in: matches reach back into earlier calls'
// output, and one call's output may end inside a match.
TEST(CompressedTableTest, TheDecoderGivesTheSameBytesInAnyPieces) {
  std::string data = matchableBytes();
  auto state = std::make_unique<implode::ExplodeState>();
  std::vector<unsigned char> room(1u << 20);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    std::string stream = implodeStream(data, mode.options);
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, stream.size()}) {
      for (std::size_t ask : {std::size_t{1}, std::size_t{5}, std::size_t{4097}, room.size()}) {
        SCOPED_TRACE(std::to_string(piece) + " in, " + std::to_string(ask) + " out");
        PieceSource pulled{stream.substr(2), piece};
        implode::beginExplode(*state, reinterpret_cast<const unsigned char*>(stream.data()), 2, 0,
                              data.size(), -1, false, &PieceSource::read, &pulled);
        std::string out;
        std::size_t got = 0;
        while (implode::explode(*state, room.data(), ask, got) == 0 && got > 0) {
          out.append(reinterpret_cast<const char*>(room.data()), got);
        }
        ASSERT_EQ(out, data);
        EXPECT_EQ(state->Status, implode::StreamStatus::Ended);
        EXPECT_FALSE(state->TrailingInput);
      }
    }
  }
}

// Room made ahead for a compressed file's records: the header's count, or
// what its stream can hold when the header claims more.
TEST(CompressedTableTest, MostRecordsIsTheHeadersCountWithinWhatTheStreamCanHold) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(300)) + "\x1A";
  std::string compressed = compressedTable(plain, kModes[0].options);
  std::string liar = compressed.substr(0, 1000);
  liar.replace(kRecordCountAt, 4, "\xFF\xFF\xFF\xFF");
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t atOpen;
  };
  const std::size_t recordLength = 1 + 20 + 6 + 8 + 1 + 12;
  const std::int64_t liarBound = static_cast<std::int64_t>(
      implode::mostOutput(1000 - headerLengthOf(plain) - 4) / recordLength);
  for (const Case& c : {Case{"plain", plain, 300}, Case{"compressed", compressed, 300},
                        Case{"a count past the stream", liar, liarBound}}) {
    SCOPED_TRACE(c.name);
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write("t.dbc", c.bytes)), Status::Ok);
    EXPECT_EQ(mostRecords(reader.table()), c.atOpen);
    std::int64_t read = static_cast<std::int64_t>(reader.readAll().size());
    EXPECT_LE(read, mostRecords(reader.table()));
    EXPECT_EQ(mostRecords(reader.table()), describeTable(reader.table()).FileRecordCount);
  }
  EXPECT_LT(liarBound, 4000);
  PieceSource source{compressed, 4096};
  FixtureReader piped;
  ASSERT_EQ(piped.openFrom(source.source()), Status::Ok);
  EXPECT_EQ(mostRecords(piped.table()), -1);
}

TEST(CompressedTableTest, AnEmptyTableAndOneWithoutItsEndMarkHaveNoDefect) {
  TempDir dir;
  FixtureTable table = mixedTable(0);
  for (const std::string& plain :
       {fixtureBytes(table), fixtureBytes(table) + "\x1A", fixtureBytes(mixedTable(3))}) {
    Reading got = readTable(dir.write("t.dbc", compressedTable(plain)));
    EXPECT_TRUE(got.description.Compressed);
    EXPECT_EQ(got.defects, "");
    EXPECT_EQ(got.description.DecodedBytes, plain.size());
  }
}

TEST(CompressedTableTest, CutAtEveryByteGivesTheRecordsItHoldsAndADefect) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(12)) + "\x1A";
  std::size_t header = headerLengthOf(plain);
  Reading whole = readTable(dir.write("plain.dbf", plain));
  for (const Mode& mode : {kModes[0], kModes[6]}) {
    SCOPED_TRACE(mode.name);
    std::string compressed = compressedTable(plain, mode.options);
    for (std::size_t cut = header; cut < compressed.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::string bytes = compressed.substr(0, cut);
      Reading got = readTable(dir.write("t.dbc", bytes));
      ASSERT_EQ(got.opened, Status::Ok);
      if (!got.description.Compressed) {
        // Too little of the stream is left to tell it from records.
        EXPECT_LT(cut, header + 8);
        continue;
      }
      ASSERT_LE(got.lines.size(), whole.lines.size());
      EXPECT_TRUE(std::equal(got.lines.begin(), got.lines.end(), whole.lines.begin()));
      EXPECT_NE(got.defects.find("truncated_stream"), std::string::npos) << got.defects;
      PieceSource source{bytes, 5};
      FixtureReader piped;
      ASSERT_EQ(piped.openFrom(source.source()), Status::Ok);
      EXPECT_EQ(piped.readAll(), got.lines);
      EXPECT_EQ(piped.defectNames(), got.defects);
    }
  }
}

TEST(CompressedTableTest, AFlippedBitChangesNothingUnseen) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(10)) + "\x1A";
  std::size_t header = headerLengthOf(plain);
  Reading whole = readTable(dir.write("plain.dbf", plain));
  for (const Mode& mode : {kModes[1], kModes[4]}) {
    SCOPED_TRACE(mode.name);
    std::string compressed = compressedTable(plain, mode.options);
    for (std::size_t bit = 8 * header; bit < 8 * compressed.size(); ++bit) {
      SCOPED_TRACE(bit);
      std::string bytes = compressed;
      bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
      Reading got = readTable(dir.write("t.dbc", bytes));
      ASSERT_EQ(got.opened, Status::Ok);
      ASSERT_LE(got.lines.size(), 10u);
      // A flip may leave the table as it was (padding, the dictionary size of
      // a stream of literals, a match moved to equal bytes); any change shows.
      if (got.lines != whole.lines) {
        EXPECT_NE(got.defects, "");
      }
    }
  }
}

TEST(CompressedTableTest, AWrongCrcIsOneDefectAndTheValuesStay) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(20));
  std::size_t header = headerLengthOf(plain);
  Reading whole = readTable(dir.write("plain.dbf", plain));
  std::string compressed = compressedTable(plain);
  compressed[header + 3] = static_cast<char>(compressed[header + 3] ^ 0x80);
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbc", compressed)), Status::Ok);
  EXPECT_EQ(reader.readAll(), whole.lines);
  ASSERT_EQ(reader.defectNames(), "bad_checksum");
  EXPECT_EQ(reader.defects()[0].record, 0u);
  EXPECT_EQ(reader.defects()[0].offset, header);
}

TEST(CompressedTableTest, AStreamPastTheDeclaredRecordsIsADefectNotMoreRecords) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(20)) + "\x1A";
  struct Case {
    const char* name;
    std::uint32_t count;
    std::string after;  // bytes after the stream
    std::size_t records;
    const char* defects;
  };
  const Case cases[] = {
      {"bytes after the end code", 20, "junk", 20, "trailing_stream_data"},
      {"a header that counts fewer", 12, "", 12, "trailing_stream_data"},
      {"a header that counts none", 0, "", 0, "trailing_stream_data"},
      // The stream ends where the records do: at once, however many the header claims.
      {"a header that claims 2^31", 1u << 31, "", 20, "bad_checksum record_count_too_large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = compressedTable(plain) + c.after;
    for (int i = 0; i < 4; ++i) {
      bytes[kRecordCountAt + i] = static_cast<char>(c.count >> (8 * i));
    }
    Reading got = readTable(dir.write("t.dbc", bytes));
    EXPECT_EQ(got.lines.size(), c.records);
    EXPECT_EQ(got.defects, c.defects);
  }
}

TEST(CompressedTableTest, ADistanceBeforeTheFirstByteStopsTheStream) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(4));
  std::size_t header = headerLengthOf(plain);
  std::size_t recordLength = plain.size() - header;
  recordLength /= 4;
  // Two records as literals, then a match of 3 bytes from 4096 back.
  std::string stream = implodeStream(plain.substr(header, 2 * recordLength));
  // Keep the header bytes and the literals, drop the end code, and add the
  // match: bit 1, length 3 (symbol 0, code 00, inverted 11), distance code 63
  // (the last, all ones, inverted all zeros) and six low bits all 1: 4096.
  std::size_t bits = 16 + 9 * 2 * recordLength;
  std::vector<int> out;
  for (std::size_t i = 0; i < bits; ++i) {
    out.push_back((static_cast<unsigned char>(stream[i / 8]) >> (i % 8)) & 1);
  }
  for (int i = 0; i < 3 + 8 + 6; ++i) {
    out.push_back(i < 3 || i >= 11 ? 1 : 0);
  }
  std::string damaged;
  for (std::size_t i = 0; i < out.size(); i += 8) {
    int byte = 0;
    for (std::size_t j = 0; j < 8 && i + j < out.size(); ++j) {
      byte |= out[i + j] << j;
    }
    damaged.push_back(static_cast<char>(byte));
  }
  damaged += std::string(8, '\xFF');
  std::string table = plain.substr(0, header) + std::string(4, '\0') + damaged;
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbc", table)), Status::Ok);
  EXPECT_EQ(reader.readAll().size(), 2u);
  EXPECT_EQ(reader.defectNames(), "bad_stream_distance record_count_too_large");
  EXPECT_EQ(reader.defects()[0].record, 3u);
}

TEST(CompressedTableTest, APlainTableReadsAsPlainWhateverItsName) {
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(5));
  Reading expected = readTable(dir.write("plain.dbf", plain));
  // Bytes after the header that open like a stream, in a file the records fill.
  std::string lookalike = plain;
  std::size_t header = headerLengthOf(plain);
  lookalike[header + 4] = '\0';
  lookalike[header + 5] = '\x06';
  lookalike[header + 6] = '\x40';  // a literal ' '
  lookalike[header + 7] = '\0';
  for (const std::string& bytes : {plain, lookalike}) {
    for (const char* name : {"t.dbc", "t.scx", "t.dbf"}) {
      Reading got = readTable(dir.write(name, bytes));
      EXPECT_FALSE(got.description.Compressed) << name;
      EXPECT_EQ(got.lines.size(), 5u);
    }
    // A stream has no size to weigh: the bits after the opening are no
    // stream's codes.
    PieceSource source{bytes, bytes.size()};
    FixtureReader piped;
    ASSERT_EQ(piped.openFrom(source.source()), Status::Ok);
    EXPECT_FALSE(describeTable(piped.table()).Compressed);
    EXPECT_EQ(piped.readAll(), readTable(dir.write("t.dbf", bytes)).lines);
  }
}

TEST(CompressedTableTest, VisualFoxProTableKindsFindTheirOwnMemoFiles) {
  FixtureTable table;
  table.version = 0x30;
  table.fields = {{"NAME", 'C', 8}, {"NOTES", 'M', 4}};
  table.records = {" first   " + bytesLe(8, 4)};
  // An FPT memo file of 64-byte blocks, the memo in block 8.
  std::string memo = bytesBe(9, 4) + std::string(2, '\0') + bytesBe(64, 2);
  memo += std::string(512 - memo.size(), '\0');
  memo += bytesBe(1, 4) + bytesBe(8, 4) + "the memo" + std::string(48, '\0');
  const char* const kinds[][2] = {{"dbc", "dct"}, {"scx", "sct"}, {"vcx", "vct"}, {"frx", "frt"},
                                  {"lbx", "lbt"}, {"mnx", "mnt"}, {"pjx", "pjt"}, {"DBC", "DCT"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind[0]);
    TempDir dir;
    dir.write(std::string("t.") + kind[1], memo);
    FixtureReader reader;
    ASSERT_EQ(reader.open(dir.write(std::string("t.") + kind[0], fixtureBytes(table))), Status::Ok);
    std::vector<std::string> lines = reader.readAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("memo:the memo"), std::string::npos) << lines[0];
    EXPECT_EQ(reader.defectNames(), "");
  }
  // A compressed table named .dbc is no database container: its memo file is
  // that of the table it holds, and a .dct beside it is not taken.
  TempDir dir;
  dir.write("t.dct", "");
  dir.write("t.fpt", memo);
  FixtureReader reader;
  ASSERT_EQ(reader.open(dir.write("t.dbc", compressedTable(fixtureBytes(table)))), Status::Ok);
  std::vector<std::string> lines = reader.readAll();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("memo:the memo"), std::string::npos) << lines[0];
  EXPECT_EQ(reader.defectNames(), "");
  EXPECT_STREQ(memoExtension(describeTable(reader.table()), "t.dbc"), "fpt");
}

TEST(CompressedTableTest, TheCrcIsZlibsInAnySplit) {
  std::string bytes;
  for (int i = 0; i < 40000; ++i) {
    bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
  }
  // Short lengths, and those around the 16 KiB that four lanes take at once.
  for (std::size_t length : {0, 1, 7, 8, 9, 63, 4999, 16383, 16384, 16385, 39999}) {
    SCOPED_TRACE(length);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint32_t whole = implode::updateCrc32(implode::kCrc32Start, data, length);
    EXPECT_EQ(whole, plainCrc32(bytes.substr(0, length)));
    std::size_t half = length / 3;
    EXPECT_EQ(implode::updateCrc32(implode::updateCrc32(implode::kCrc32Start, data, half),
                                   data + half, length - half),
              whole);
#ifdef DBFREAD_HAVE_ZLIB
    EXPECT_EQ(whole, crc32(0, data, static_cast<uInt>(length)));
#endif
  }
#ifndef DBFREAD_HAVE_ZLIB
  GTEST_SKIP() << "compared with the CRC's definition only: zlib is not installed";
#endif
}

std::string corpusFile(const char* name) {
  std::string dir = sharedCorpusDir();
  return dir.empty() ? std::string() : readFile(dir + "/" + name);
}

TEST(CompressedTableTest, TheRealTableReadsAsItsPlainCopy) {
  if (sharedCorpusDir().empty()) {
    GTEST_SKIP() << "no shared corpus beside the project";
  }
  std::string dir = sharedCorpusDir();
  Reading plain = readTable(dir + "/storm.dbf");
  Reading compressed = readTable(dir + "/storm.dbc");
  EXPECT_EQ(compressed.lines, plain.lines);
  EXPECT_EQ(compressed.defects, "");
  EXPECT_TRUE(compressed.description.Compressed);
  EXPECT_EQ(compressed.description.DecodedBytes, corpusFile("storm.dbf").size());
}

#ifdef DBFREAD_HAVE_LIBDYNAMITE
struct DynamiteRun {
  std::string in;
  std::size_t at = 0;
  std::string out;
  static std::size_t read(void* buffer, std::size_t size, void* cookie) {
    auto& self = *static_cast<DynamiteRun*>(cookie);
    std::size_t n = std::min(size, self.in.size() - self.at);
    std::memcpy(buffer, self.in.data() + self.at, n);
    self.at += n;
    return n;
  }
  // A stream it misreads may give output without end: 16 MB stops it.
  static std::size_t write(void* buffer, std::size_t size, void* cookie) {
    auto& self = *static_cast<DynamiteRun*>(cookie);
    if (self.out.size() > (16u << 20)) {
      return 0;
    }
    self.out.append(static_cast<const char*>(buffer), size);
    return size;
  }
};

// libdynamite's output of a whole stream (it must not be given a cut one).
std::string dynamiteOutput(const std::string& stream) {
  DynamiteRun run;
  run.in = stream;
  EXPECT_EQ(dynamite_explode(&DynamiteRun::read, &DynamiteRun::write, &run), DYNAMITE_SUCCESS);
  return run.out;
}
#endif

TEST(CompressedTableTest, AgreesWithLibdynamite) {
#ifndef DBFREAD_HAVE_LIBDYNAMITE
  GTEST_SKIP() << "libdynamite is not installed";
#else
  TempDir dir;
  std::string plain = fixtureBytes(mixedTable(300)) + "\x1A";
  std::size_t header = headerLengthOf(plain);
  // libdynamite has no coded literals (DYNAMITE_NOT_IMPLEMENTED).
  for (const Mode& mode : kModes) {
    if (mode.options.codedLiterals) {
      continue;
    }
    SCOPED_TRACE(mode.name);
    std::string compressed = compressedTable(plain, mode.options);
    EXPECT_EQ(dynamiteOutput(compressed.substr(header + 4)), plain.substr(header));
  }
  std::string real = corpusFile("storm.dbc");
  if (!real.empty()) {
    std::size_t realHeader = headerLengthOf(real);
    EXPECT_EQ(plainCrc32(real.substr(0, realHeader) + dynamiteOutput(real.substr(realHeader + 4))),
              plainCrc32(corpusFile("storm.dbf")));
  }
#endif
}

}  // namespace
