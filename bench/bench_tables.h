// Generated tables for the benchmarks and the system-call probe.
#ifndef BENCH_BENCH_TABLES_H
#define BENCH_BENCH_TABLES_H

#include <cstdint>
#include <string>

// Writes a table of `fields` fields and `records` records to `path`. Every
// field is 8 bytes wide: a numeric field with 3 decimals holding a real, the
// last one a numeric field holding an integer. With `sparse`, only the first
// 1000 records are written and the file is extended to its full length, so
// that tables of ten million records cost no disk.
void writeBenchTable(const std::string& path, int fields, std::int64_t records, bool sparse);

#endif
