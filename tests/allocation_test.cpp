// The library's operations never touch the heap: malloc and its kin are
// counted around every operation on a table. A program of its own, since it
// replaces the C library's allocator entry points.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "dbfread/dbfread.h"
#include "tests/table_builder.h"
#include "tests/test_support.h"

using namespace dbfread;

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

// The address sanitizer brings an allocator of its own.
#if defined(__SANITIZE_ADDRESS__)
#define DBFREAD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DBFREAD_UNDER_ASAN 1
#endif
#endif
#ifndef DBFREAD_UNDER_ASAN
#define DBFREAD_COUNTS_ALLOCATIONS 1
#endif

#ifdef DBFREAD_COUNTS_ALLOCATIONS
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void note() {
  if (counting) {
    ++allocations;
  }
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  note();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  note();
  *block = __libc_memalign(alignment, size);
  return *block == nullptr ? 12 : 0;
}
void free(void* block) { __libc_free(block); }
}
#endif

namespace {

TEST(Allocation, NoOperationAllocates) {
#ifndef DBFREAD_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "the address sanitizer owns the allocator";
#else
  TempDir dir;
  std::string table = dir.write("T.DBF", tableBytes(sampleTableLayout()));
  int discard = open("/dev/null", O_RDWR);
  Console::bind(discard, discard);
  DbText name = text(table);
  DbText alpha = text("ALPHA");
  DbText real = text("REAL");

  counting = true;
  for (int round = 0; round < 3; ++round) {
    dbopen(name);
    dbstructure();
    dbgoto(2);
    dbtop();
    dbgoto(-1);
    dbgoto(99);
    Console::writeText(dbgetstr(dbfieldno(alpha)));
    Console::writeReal(dbgetreal(dbfieldno(real)), 8, 2);
    Console::writeInteger(dbgetint(4), 0);
    Console::writeBool(dbgetbool(3));
    Console::endLine();
    dbdump();
    dbclose();
  }
  counting = false;
  close(discard);
  Console::bind(STDIN_FILENO, STDOUT_FILENO);
  // The counter itself works.
  counting = true;
  void* probe = malloc(16);
  counting = false;
  free(probe);
  EXPECT_EQ(allocations, 1);
#endif
}

}  // namespace
