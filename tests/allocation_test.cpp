// The library's operations never touch the heap: malloc and its kin are
// counted around every operation on a table. A program of its own, since it
// replaces the C library's allocator entry points (allocation_hooks_*.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "dbfread/dbfread.h"
#include "tests/support/allocation_hooks.h"
#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void noteAllocation() {
  if (counting) {
    ++allocations;
  }
}

namespace {

TEST(AllocationTest, NoOperationAllocates) {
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
  // The counter itself works. The call goes through a pointer the compiler
  // cannot see through, or it might drop a malloc whose block is unused.
  void* (*volatile allocate)(std::size_t) = std::malloc;
  counting = true;
  void* probe = allocate(16);
  counting = false;
  std::free(probe);
  EXPECT_EQ(allocations, 1);
#endif
}

// A name that must be matched without regard to case reads its directories.
// The Linux listing reads into a buffer on the stack; the POSIX one
// (opendir, readdir) has the C library allocate the directory stream.
TEST(AllocationTest, CaseInsensitiveMatchAllocatesOnlyInThePosixListing) {
#ifndef DBFREAD_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "the address sanitizer owns the allocator";
#else
  TempDir dir;
  dir.write("lower.dbf", tableBytes(sampleTableLayout()));
  DbText name = text(dir.path() + "/LOWER.DBF");
  allocations = 0;
  counting = true;
  DbStatus status = dbopen(name);
  counting = false;
  EXPECT_EQ(status, 0);
  dbclose();
  if (DBFREAD_DIRECTORY_LISTING_ALLOCATES) {
    EXPECT_GT(allocations, 0);
  } else {
    EXPECT_EQ(allocations, 0);
  }
#endif
}

}  // namespace
