// The costs the library promises, each beside the floor it cannot beat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "console/console.h"
#include "console/number_format.h"
#include "dbfread/dbfread.h"
#include "dbfread/text_conversions.h"

namespace {

std::string scratchDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/dbfread-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

// One table per shape, written once per run.
std::string benchTable(int fields, std::int64_t records) {
  std::string path = scratchDir() + "/T" + std::to_string(fields) + "x" + std::to_string(records) + ".DBF";
  if (access(path.c_str(), F_OK) != 0) {
    writeBenchTable(path, fields, records, records > 1000000);
  }
  return path;
}

void bindConsoleToNull() {
  static int null = open("/dev/null", O_RDWR);
  Console::bind(null, null);
}

void BM_OpenAndStructure(benchmark::State& state) {
  bindConsoleToNull();
  DbText name = makeText(benchTable(static_cast<int>(state.range(0)), state.range(1)));
  for (auto _ : state) {
    dbopen(name);
    dbstructure();
    dbclose();
  }
}
BENCHMARK(BM_OpenAndStructure)
    ->ArgNames({"fields", "records"})
    ->MinWarmUpTime(0.1)
    ->ArgsProduct({{1, 10, 50}, {10, 10000, 10000000}});

// Opening a table of ten million records and one of ten, taken in turns;
// "ratio" is the large table's time over the small one's.
void BM_OpenLargeAgainstSmall(benchmark::State& state) {
  bindConsoleToNull();
  int fields = static_cast<int>(state.range(0));
  DbText small = makeText(benchTable(fields, 10));
  DbText large = makeText(benchTable(fields, 10000000));
  constexpr int kOpensPerPass = 200;
  auto pass = [](const DbText& name) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kOpensPerPass; ++i) {
      dbopen(name);
      dbstructure();
      dbclose();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double smallTime = 0;
  double largeTime = 0;
  bool smallFirst = true;
  for (auto _ : state) {
    if (smallFirst) {
      smallTime += pass(small);
      largeTime += pass(large);
    } else {
      largeTime += pass(large);
      smallTime += pass(small);
    }
    smallFirst = !smallFirst;
  }
  state.counters["ratio"] = largeTime / smallTime;
}
BENCHMARK(BM_OpenLargeAgainstSmall)->ArgName("fields")->Arg(1)->Arg(10)->Arg(50)->MinTime(1);

constexpr std::int64_t kScanRecords = 1000000;
constexpr int kScanFields = 4;

void BM_Scan(benchmark::State& state) {
  DbText name = makeText(benchTable(kScanFields, kScanRecords));
  dbopen(name);
  DbFieldNumber real = dbfieldno(makeText("F1"));
  DbFieldNumber integer = dbfieldno(makeText("F4"));
  for (auto _ : state) {
    for (DbRecordNumber r = 1; r <= kScanRecords; ++r) {
      dbgoto(r);
      benchmark::DoNotOptimize(dbgetreal(real));
      benchmark::DoNotOptimize(dbgetint(integer));
    }
  }
  dbclose();
  state.SetItemsProcessed(state.iterations() * kScanRecords);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

// The floor of the scan: one pread of the record length per record.
void BM_ScanFloor(benchmark::State& state) {
  std::string path = benchTable(kScanFields, kScanRecords);
  int fd = open(path.c_str(), O_RDONLY);
  const int headerLength = 32 + 32 * kScanFields + 1;
  const int recordLength = 1 + 8 * kScanFields;
  unsigned char record[4096];
  for (auto _ : state) {
    for (std::int64_t r = 0; r < kScanRecords; ++r) {
      benchmark::DoNotOptimize(pread(fd, record, recordLength, headerLength + r * recordLength));
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kScanRecords);
}
BENCHMARK(BM_ScanFloor)->Unit(benchmark::kMillisecond);

// The scan and its floor, taken in turns within each iteration so that both
// see the same machine (the dump below likewise); "ratio" is the scan's time over the floor's.
void BM_ScanAgainstFloor(benchmark::State& state) {
  std::string path = benchTable(kScanFields, kScanRecords);
  int fd = open(path.c_str(), O_RDONLY);
  const int headerLength = 32 + 32 * kScanFields + 1;
  const int recordLength = 1 + 8 * kScanFields;
  unsigned char record[4096];
  dbopen(makeText(path));
  DbFieldNumber real = dbfieldno(makeText("F1"));
  DbFieldNumber integer = dbfieldno(makeText("F4"));
  auto floorPass = [&] {
    for (std::int64_t r = 0; r < kScanRecords; ++r) {
      benchmark::DoNotOptimize(pread(fd, record, recordLength, headerLength + r * recordLength));
    }
  };
  auto scanPass = [&] {
    for (DbRecordNumber r = 1; r <= kScanRecords; ++r) {
      dbgoto(r);
      benchmark::DoNotOptimize(dbgetreal(real));
      benchmark::DoNotOptimize(dbgetint(integer));
    }
  };
  double scan = 0;
  double floor = 0;
  bool floorFirst = true;
  for (auto _ : state) {
    // Alternating the order cancels what the first of two passes pays.
    auto start = std::chrono::steady_clock::now();
    floorFirst ? floorPass() : scanPass();
    auto middle = std::chrono::steady_clock::now();
    floorFirst ? scanPass() : floorPass();
    auto end = std::chrono::steady_clock::now();
    double first = std::chrono::duration<double>(middle - start).count();
    double second = std::chrono::duration<double>(end - middle).count();
    floor += floorFirst ? first : second;
    scan += floorFirst ? second : first;
    floorFirst = !floorFirst;
  }
  dbclose();
  close(fd);
  state.counters["ratio"] = scan / floor;
}
BENCHMARK(BM_ScanAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(6);

constexpr std::int64_t kDumpRecords = 2000;

void BM_Dump(benchmark::State& state) {
  bindConsoleToNull();
  dbopen(makeText(benchTable(kScanFields, kDumpRecords)));
  for (auto _ : state) {
    dbdump();
  }
  dbclose();
  state.SetBytesProcessed(state.iterations() * kDumpRecords * (1 + 8 * kScanFields + 4));
}
BENCHMARK(BM_Dump)->Unit(benchmark::kMillisecond);

// The floor of the dump: the same bytes, one write each, from a buffer.
void BM_DumpFloor(benchmark::State& state) {
  std::string path = benchTable(kScanFields, kDumpRecords);
  int table = open(path.c_str(), O_RDONLY);
  int null = open("/dev/null", O_WRONLY);
  const int headerLength = 32 + 32 * kScanFields + 1;
  const int recordLength = 1 + 8 * kScanFields;
  std::vector<unsigned char> records(static_cast<std::size_t>(recordLength * kDumpRecords));
  benchmark::DoNotOptimize(pread(table, records.data(), records.size(), headerLength));
  for (auto _ : state) {
    for (std::int64_t r = 0; r < kDumpRecords; ++r) {
      const unsigned char* record = records.data() + r * recordLength;
      benchmark::DoNotOptimize(write(null, "!", 1));
      for (int j = 0; j < recordLength; ++j) {
        benchmark::DoNotOptimize(write(null, record + j, 1));
      }
      benchmark::DoNotOptimize(write(null, "!", 1));
      benchmark::DoNotOptimize(write(null, "\r\n", 2));
    }
  }
  close(table);
  close(null);
  state.SetBytesProcessed(state.iterations() * kDumpRecords * (recordLength + 4));
}
BENCHMARK(BM_DumpFloor)->Unit(benchmark::kMillisecond);

void BM_DumpAgainstFloor(benchmark::State& state) {
  std::string path = benchTable(kScanFields, kDumpRecords);
  int table = open(path.c_str(), O_RDONLY);
  int null = open("/dev/null", O_WRONLY);
  bindConsoleToNull();
  const int headerLength = 32 + 32 * kScanFields + 1;
  const int recordLength = 1 + 8 * kScanFields;
  std::vector<unsigned char> records(static_cast<std::size_t>(recordLength * kDumpRecords));
  benchmark::DoNotOptimize(pread(table, records.data(), records.size(), headerLength));
  dbopen(makeText(path));
  auto floorPass = [&] {
    for (std::int64_t r = 0; r < kDumpRecords; ++r) {
      const unsigned char* record = records.data() + r * recordLength;
      benchmark::DoNotOptimize(write(null, "!", 1));
      for (int j = 0; j < recordLength; ++j) {
        benchmark::DoNotOptimize(write(null, record + j, 1));
      }
      benchmark::DoNotOptimize(write(null, "!", 1));
      benchmark::DoNotOptimize(write(null, "\r\n", 2));
    }
  };
  double dump = 0;
  double floor = 0;
  bool floorFirst = true;
  for (auto _ : state) {
    // Alternating the order cancels what the first of two passes pays.
    auto start = std::chrono::steady_clock::now();
    if (floorFirst) {
      floorPass();
    } else {
      dbdump();
    }
    auto middle = std::chrono::steady_clock::now();
    if (floorFirst) {
      dbdump();
    } else {
      floorPass();
    }
    auto end = std::chrono::steady_clock::now();
    double first = std::chrono::duration<double>(middle - start).count();
    double second = std::chrono::duration<double>(end - middle).count();
    floor += floorFirst ? first : second;
    dump += floorFirst ? second : first;
    floorFirst = !floorFirst;
  }
  dbclose();
  close(table);
  close(null);
  state.counters["ratio"] = dump / floor;
}
BENCHMARK(BM_DumpAgainstFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

const char* const kRealTexts[] = {
    "  12.346",                                          // typical
    "-170141183460314489226776631181521715200.0E-37",    // worst: 39 digits, exponent
    "0.1234567890123456789012345678901234567E-37",       // worst: smallest scale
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

}  // namespace

BENCHMARK_MAIN();
