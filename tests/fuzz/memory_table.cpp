// A table file in memory for the fuzz targets, and a console that discards.
#include "tests/fuzz/memory_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

using namespace dbfread;

namespace {
// Keeps one anonymous memory file for the whole process and hands out its /proc path, so code that
// opens tables by name can read a fuzzer's bytes without touching a disk.
int tableFile = -1;
DbText tableName;
}  // namespace

DbText memoryTableName() {
  if (tableFile < 0) {
    tableFile = memfd_create("table", 0);
    int discard = open("/dev/null", O_RDWR);
    if (tableFile < 0 || discard < 0) {
      std::abort();
    }
    Console::bind(discard, discard);
    Console::discardOutput();
    char name[64];
    int length = std::snprintf(name, sizeof name, "/proc/self/fd/%d", tableFile);
    tableName = makeText(std::string_view(name, static_cast<std::size_t>(length)));
  }
  return tableName;
}

void fillMemoryTable(const void* bytes, std::size_t size) {
  memoryTableName();
  // Cutting to zero first keeps a shorter input from inheriting the tail of a longer earlier one.
  if (ftruncate(tableFile, 0) != 0 ||
      pwrite(tableFile, bytes, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
}
