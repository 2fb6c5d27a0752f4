// The costs the library promises, each beside the floor it cannot beat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_tables.h"
#include "console/console.h"
#include "console/number_format.h"
#include "dbfread/code_pages/code_page.h"
#include "dbfread/db/text_conversions.h"
#include "dbfread/dbfread.h"
#include "numbers/decimal_to_double.h"
#include "numbers/shortest_real.h"

using namespace dbfread;

namespace {

constexpr std::int64_t kScanRecords = 1000000;
constexpr std::int64_t kDumpRecords = 2000;
constexpr int kTableFields = 4;  // three reals, then an integer
constexpr int kHeaderLength = 32 + 32 * kTableFields + 1;
constexpr int kRecordLength = 1 + 8 * kTableFields;

std::string scratchDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/dbfread-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

// One table per shape, written once per run.
std::string benchTable(int fields, std::int64_t records) {
  std::string path =
      scratchDir() + "/T" + std::to_string(fields) + "x" + std::to_string(records) + ".DBF";
  if (access(path.c_str(), F_OK) != 0) {
    writeBenchTable(path, fields, records, records > 1000000);
  }
  return path;
}

int nullDevice() {
  static int null = open("/dev/null", O_RDWR);
  return null;
}

// Runs `first` and `second` once per iteration, alternating which goes first
// so that neither always pays for coming first, and sets the counter "ratio"
// to the time of `second` over that of `first`.
template <typename First, typename Second>
void runInTurns(benchmark::State& state, First first, Second second) {
  double firstTime = 0;
  double secondTime = 0;
  auto timed = [](auto pass) {
    auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  bool firstFirst = true;
  for (auto _ : state) {
    if (firstFirst) {
      firstTime += timed(first);
      secondTime += timed(second);
    } else {
      secondTime += timed(second);
      firstTime += timed(first);
    }
    firstFirst = !firstFirst;
  }
  state.counters["ratio"] = secondTime / firstTime;
}

void openPass(const DbText& name, int opens) {
  for (int i = 0; i < opens; ++i) {
    dbopen(name);
    dbstructure();
    dbclose();
  }
}

void BM_OpenAndStructure(benchmark::State& state) {
  Console::bind(nullDevice(), nullDevice());
  DbText name = makeText(benchTable(static_cast<int>(state.range(0)), state.range(1)));
  for (auto _ : state) {
    openPass(name, 1);
  }
}
BENCHMARK(BM_OpenAndStructure)
    ->ArgNames({"fields", "records"})
    ->MinWarmUpTime(0.1)
    ->ArgsProduct({{1, 10, 50}, {10, 10000, 10000000}});

// "ratio": opening a table of ten million records over one of ten.
void BM_OpenLargeAgainstSmall(benchmark::State& state) {
  Console::bind(nullDevice(), nullDevice());
  int fields = static_cast<int>(state.range(0));
  DbText small = makeText(benchTable(fields, 10));
  DbText large = makeText(benchTable(fields, 10000000));
  constexpr int kOpensPerPass = 200;
  runInTurns(
      state, [&] { openPass(small, kOpensPerPass); }, [&] { openPass(large, kOpensPerPass); });
}
BENCHMARK(BM_OpenLargeAgainstSmall)->ArgName("fields")->Arg(1)->Arg(10)->Arg(50)->MinTime(1);

// The scan: every record by dbgoto, a real and an integer read from each.
void scanPass() {
  DbFieldNumber real = dbfieldno(makeText("F1"));
  DbFieldNumber integer = dbfieldno(makeText("F4"));
  for (DbRecordNumber r = 1; r <= kScanRecords; ++r) {
    dbgoto(r);
    benchmark::DoNotOptimize(dbgetreal(real));
    benchmark::DoNotOptimize(dbgetint(integer));
  }
}

// Its floor: one pread of the record length per record.
void scanFloorPass(int fd) {
  unsigned char record[kRecordLength];
  for (std::int64_t r = 0; r < kScanRecords; ++r) {
    benchmark::DoNotOptimize(pread(fd, record, kRecordLength, kHeaderLength + r * kRecordLength));
  }
}

void BM_Scan(benchmark::State& state) {
  dbopen(makeText(benchTable(kTableFields, kScanRecords)));
  for (auto _ : state) {
    scanPass();
  }
  dbclose();
  state.SetItemsProcessed(state.iterations() * kScanRecords);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_ScanFloor(benchmark::State& state) {
  int fd = open(benchTable(kTableFields, kScanRecords).c_str(), O_RDONLY);
  for (auto _ : state) {
    scanFloorPass(fd);
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kScanRecords);
}
BENCHMARK(BM_ScanFloor)->Unit(benchmark::kMillisecond);

// "ratio": the scan over its floor.
void BM_ScanAgainstFloor(benchmark::State& state) {
  std::string path = benchTable(kTableFields, kScanRecords);
  int fd = open(path.c_str(), O_RDONLY);
  dbopen(makeText(path));
  runInTurns(
      state, [&] { scanFloorPass(fd); }, scanPass);
  dbclose();
  close(fd);
}
BENCHMARK(BM_ScanAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(6);

// The dump's floor: the bytes of its lines, one write each, from memory;
// with `fd`, also the one read of each record that the dump must make.
void dumpFloorPass(const std::vector<unsigned char>& records, int fd = -1) {
  unsigned char read[kRecordLength];
  for (std::int64_t r = 0; r < kDumpRecords; ++r) {
    if (fd >= 0) {
      benchmark::DoNotOptimize(pread(fd, read, kRecordLength, kHeaderLength + r * kRecordLength));
    }
    const unsigned char* record = records.data() + r * kRecordLength;
    benchmark::DoNotOptimize(write(nullDevice(), "!", 1));
    for (int j = 0; j < kRecordLength; ++j) {
      benchmark::DoNotOptimize(write(nullDevice(), record + j, 1));
    }
    benchmark::DoNotOptimize(write(nullDevice(), "!", 1));
    benchmark::DoNotOptimize(write(nullDevice(), "\r\n", 2));
  }
}

std::vector<unsigned char> dumpRecords(const std::string& path) {
  std::vector<unsigned char> records(static_cast<std::size_t>(kRecordLength * kDumpRecords));
  int fd = open(path.c_str(), O_RDONLY);
  benchmark::DoNotOptimize(pread(fd, records.data(), records.size(), kHeaderLength));
  close(fd);
  return records;
}

constexpr std::int64_t kDumpLineBytes = kDumpRecords * (kRecordLength + 4);

void BM_Dump(benchmark::State& state) {
  Console::bind(nullDevice(), nullDevice());
  dbopen(makeText(benchTable(kTableFields, kDumpRecords)));
  for (auto _ : state) {
    dbdump();
  }
  dbclose();
  state.SetBytesProcessed(state.iterations() * kDumpLineBytes);
}
BENCHMARK(BM_Dump)->Unit(benchmark::kMillisecond);

void BM_DumpFloor(benchmark::State& state) {
  std::vector<unsigned char> records = dumpRecords(benchTable(kTableFields, kDumpRecords));
  for (auto _ : state) {
    dumpFloorPass(records);
  }
  state.SetBytesProcessed(state.iterations() * kDumpLineBytes);
}
BENCHMARK(BM_DumpFloor)->Unit(benchmark::kMillisecond);

// "ratio": the dump over its floor.
void BM_DumpAgainstFloor(benchmark::State& state) {
  std::string path = benchTable(kTableFields, kDumpRecords);
  std::vector<unsigned char> records = dumpRecords(path);
  Console::bind(nullDevice(), nullDevice());
  dbopen(makeText(path));
  runInTurns(
      state, [&] { dumpFloorPass(records); }, dbdump);
  dbclose();
}
BENCHMARK(BM_DumpAgainstFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

// "ratio": the dump over its writes and its reads, which shows how much of
// the ratio above is the one read per record.
void BM_DumpAgainstWritesAndReads(benchmark::State& state) {
  std::string path = benchTable(kTableFields, kDumpRecords);
  std::vector<unsigned char> records = dumpRecords(path);
  int fd = open(path.c_str(), O_RDONLY);
  Console::bind(nullDevice(), nullDevice());
  dbopen(makeText(path));
  runInTurns(
      state, [&] { dumpFloorPass(records, fd); }, dbdump);
  dbclose();
  close(fd);
}
BENCHMARK(BM_DumpAgainstWritesAndReads)->Unit(benchmark::kMillisecond)->MinTime(2);

const char* const kRealTexts[] = {
    "  12.346",                                        // typical
    "-170141183460314489226776631181521715200.0E-37",  // worst: 39 digits, exponent
    "0.1234567890123456789012345678901234567E-37",     // worst: smallest scale
};
const char* const kIntegerTexts[] = {"      42", "$FFFF8000", "-2147483647"};

void BM_ParseReal(benchmark::State& state) {
  std::string text = kRealTexts[state.range(0)];
  double value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parseReal(reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()), value));
  }
}
BENCHMARK(BM_ParseReal)->DenseRange(0, 2);

void BM_ParseInteger(benchmark::State& state) {
  std::string text = kIntegerTexts[state.range(0)];
  std::int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parseInteger(reinterpret_cast<const unsigned char*>(text.data()),
                                          static_cast<int>(text.size()), value));
  }
}
BENCHMARK(BM_ParseInteger)->DenseRange(0, 2);

const double kRealValues[] = {12.346, 1.7014118346031449e38, 2.938735877055719e-39};

void BM_FormatReal(benchmark::State& state) {
  double value = kRealValues[state.range(0)];
  char out[kMaxRealChars];
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatReal(value, 2, out));
  }
}
BENCHMARK(BM_FormatReal)->DenseRange(0, 2);

// The exports' shortest text of a real: a typical value, one that needs 17
// digits, and one far from 1.
const double kShortestValues[] = {12.346, 0.30000000000000004, 6.02214076e-300};

void BM_ShortestReal(benchmark::State& state) {
  double value = kShortestValues[state.range(0)];
  char out[kShortestRealSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(writeShortestReal(out, value));
  }
}
BENCHMARK(BM_ShortestReal)->DenseRange(0, 2);

// A number's exact decimal text read as a double: a typical N(12,2), an
// exponent form, a wide field's decimals ending in zeros, and 40 digits.
const char* const kDecimalTexts[] = {"123456.78", "1.5e-30", "1.234567890123457000",
                                     "1234567890.123456789012345678901234567890"};

void BM_ReadDecimalText(benchmark::State& state) {
  std::string_view text = kDecimalTexts[state.range(0)];
  double value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readDecimalText(text, value));
  }
}
BENCHMARK(BM_ReadDecimalText)->DenseRange(0, 3);

constexpr std::size_t kDecodedTextBytes = 200 * 1000 * 1000;
constexpr std::size_t kTextPieceBytes = 65536;
constexpr std::size_t kValueBytes = 24;  // a typical text field's
const char* const kDecodedPages[] = {"utf-8", "cp1252", "cp936"};

// Mostly ASCII: words, with one character beyond it in about 40 bytes,
// written as the page writes it.
std::vector<unsigned char> mostlyAsciiText(const std::string& pageName) {
  std::string other = pageName == "utf-8" ? "\xC3\xA9" : pageName == "cp1252" ? "\xE9" : "\xD6\xD0";
  std::string line = "Main Street 12, Springfield " + other + " Lake County, north side. ";
  std::vector<unsigned char> text;
  text.reserve(kDecodedTextBytes);
  while (text.size() + line.size() <= kDecodedTextBytes) {
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

// 200 MB of text decoded as pieces of 64 KiB (range 1 = 0) or as values of
// 24 bytes (range 1 = 1).
void BM_DecodeText(benchmark::State& state) {
  const char* pageName = kDecodedPages[state.range(0)];
  const CodePage& page = *findCodePage(pageName);
  std::size_t piece = state.range(1) == 0 ? kTextPieceBytes : kValueBytes;
  std::vector<unsigned char> text = mostlyAsciiText(pageName);
  std::vector<char> out(3 * (piece + 4));
  std::size_t unmappable = 0;
  for (auto _ : state) {
    DecodeState decodeState{};
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      std::size_t size = text.size() - at < piece ? text.size() - at : piece;
      written +=
          decodeText(page, text.data() + at, size, out.data(), decodeState, true, unmappable);
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(pageName);
}
BENCHMARK(BM_DecodeText)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
