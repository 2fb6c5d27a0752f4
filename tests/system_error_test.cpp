// The system's text for an error number: one form for every part, that of
// Linux, with no trailing period or line end, cut to the room given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace {

std::string textOf(int error, std::size_t size = 256) {
  std::vector<char> text(size + 1, '#');
  dbfread::platform::systemErrorText(error, text.data(), size);
  EXPECT_EQ(text[size], '#') << "written past the room given";
  return size == 0 ? std::string(text.data(), 1) : std::string(text.data());
}

// The numbers the programs meet: a missing file, one that may not be read, a
// full disk, and numbers the system has no text for. Windows' text is given
// as Windows and as Wine write it.
struct Case {
  const char* name;
  int error;
  std::vector<std::string> texts;  // any one of them
};

#ifdef _WIN32
const Case kCases[] = {
    {"a missing file", 2, {"The system cannot find the file specified", "File not found"}},
    {"access denied", 5, {"Access is denied", "Access denied"}},
    {"a full disk", 112, {"There is not enough space on the disk", "Disk full"}},
    {"no text", 99999, {"Unknown error 99999"}},
    {"a negative number", -1, {"Unknown error -1"}},
};
#else
const Case kCases[] = {
    {"a missing file", ENOENT, {"No such file or directory"}},
    {"access denied", EACCES, {"Permission denied"}},
    {"a full disk", ENOSPC, {"No space left on device"}},
#ifdef __GLIBC__
    {"no text", 99999, {"Unknown error 99999"}},
    {"a negative number", -1, {"Unknown error -1"}},
#endif
};
#endif

TEST(SystemErrorTest, EachNumberHasItsTextWithoutPeriodOrLineEnd) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = textOf(c.error);
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(SystemErrorTest, TextIsCutToTheRoomGiven) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string whole = textOf(c.error);
    EXPECT_EQ(textOf(c.error, 5), whole.substr(0, 4));
    EXPECT_EQ(textOf(c.error, 1), "");
    EXPECT_EQ(textOf(c.error, 0), "#");  // nothing written
  }
}

}  // namespace
