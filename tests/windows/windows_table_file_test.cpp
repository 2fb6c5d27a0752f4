// The table file on Windows: positioned reads, and files that other programs
// hold open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbfread/db/table_file.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

TableFile openFile(const std::string& path) {
  TableFile file{};
  openTableFile(file, reinterpret_cast<const unsigned char*>(path.data()),
                static_cast<int>(path.size()));
  return file;
}

std::string readAt(TableFile& file, std::int64_t position, int count) {
  unsigned char bytes[64] = {};
  moveTableFile(file, position);
  int got = readTableFile(file, bytes, count);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(got));
}

TEST(WindowsTableFileTest, ReadsAtThePositionWhereverTheLastReadEnded) {
  TempDir dir;
  std::string path = dir.write("digits.dbf", "0123456789");
  TableFile file = openFile(path);
  struct Case {
    const char* name;
    std::int64_t position;
    int count;
    std::string bytes;
  };
  const Case cases[] = {
      {"from the start", 0, 4, "0123"},
      {"backwards", 2, 3, "234"},
      {"across the end", 8, 4, "89"},
      {"at the end", 10, 4, ""},
      {"behind the end", 11, 4, ""},
      {"below 0", -1, 4, ""},
      {"beyond 4 GiB, where the high half of the offset counts", (std::int64_t{1} << 32) + 1, 4,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAt(file, c.position, c.count), c.bytes);
  }
  // Each read moves the position behind what it delivered.
  moveTableFile(file, 3);
  unsigned char bytes[2];
  ASSERT_EQ(readTableFile(file, bytes, 2), 2);
  EXPECT_EQ(file.Position, 5);
  ASSERT_EQ(readTableFile(file, bytes, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "56");
  closeTableFile(file);
  EXPECT_FALSE(file.IsOpen);
}

// The table is opened sharing reading and writing: a program that holds it
// open for writing does not keep it from opening, nor the other way round.
TEST(WindowsTableFileTest, OpensBesideOtherWritersAndLetsThemIn) {
  TempDir dir;
  std::string path = dir.write("shared.dbf", "shared");
  HANDLE writer =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  TableFile file = openFile(path);
  HANDLE later =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(later, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAt(file, 0, 6), "shared");
  closeTableFile(file);
  CloseHandle(later);
  CloseHandle(writer);
}

// The empty name binds standard input when it is a file; closing the table
// leaves standard input open.
TEST(WindowsTableFileTest, EmptyNameReadsStandardInputAndLeavesItOpen) {
  TempDir dir;
  std::string path = dir.write("input.dbf", "standard input");
  HANDLE input = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, input);
  TableFile file = openFile("");
  EXPECT_TRUE(file.IsStandardInput);
  EXPECT_EQ(readAt(file, 9, 5), "input");
  closeTableFile(file);
  char byte = 0;
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(input, &byte, 1, &got, nullptr));
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(input);
}

}  // namespace
