// The console's line input: where a line ends, how long it may be, and what
// end of input does to it.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// Feeds the console prepared input and checks what its line and answer reads return. Each case
// makes two reads in a row; the second shows where the first stopped, so a half-consumed line end
// or the rest of an overlong line would surface there. Lines are copied by their Length, so they
// need no terminator.
std::string textOf(const DbText& line) {
  return std::string(reinterpret_cast<const char*>(line.Chars),
                     static_cast<std::size_t>(line.Length));
}

TEST(ConsoleTest, ReadLineEndsAtLfOrCrLfAndKeepsTheFirst255Bytes) {
  const std::string x254(254, 'x');
  const std::string x255(255, 'x');
  const std::string x256(256, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::string first;
    std::string second;  // the line after it
  };
  // The line end does not count towards the 255 bytes: 255 and CR LF come back whole. A CR belongs
  // to the line end only directly before LF or the end of input, so of CR CR LF the first stays in
  // the line.
  const Case cases[] = {
      {"254 bytes, LF", x254 + "\nnext\n", x254, "next"},
      {"255 bytes, LF", x255 + "\nnext\n", x255, "next"},
      {"256 bytes, LF: the last is dropped with the line end", x256 + "\nnext\n", x255, "next"},
      {"254 bytes, CR LF", x254 + "\r\nnext\r\n", x254, "next"},
      {"255 bytes, CR LF", x255 + "\r\nnext\r\n", x255, "next"},
      {"256 bytes, CR LF", x256 + "\r\nnext\r\n", x255, "next"},
      {"a lone CR inside a line is a byte of it", "a\rb\nnext\n", "a\rb", "next"},
      {"CR CR LF keeps the first CR", "a\r\r\nnext\n", "a\r", "next"},
      {"an empty line", "\nnext\n", "", "next"},
      {"end of input in mid-line ends the line", "abc", "abc", ""},
      {"end of input right after a CR: the CR ends the line", "a\rb\r", "a\rb", ""},
      {"end of input at once", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole console(c.input);
    EXPECT_EQ(textOf(Console::readLine()), c.first);
    EXPECT_EQ(textOf(Console::readLine()), c.second);
  }
}

TEST(ConsoleTest, ReadAnswerTakesTheFirstByteOfOneLine) {
  struct Case {
    const char* name;
    const char* input;
    unsigned char answer;
    const char* next;
  };
  // The rest of the answer's line is consumed too: after 'y' the next read gives "next", not "es".
  // An empty line and the end of input both give CR.
  const Case cases[] = {
      {"a word", "yes\nnext\n", 'y', "next"},
      {"an empty line gives CR", "\nnext\n", '\r', "next"},
      {"CR LF alone gives CR", "\r\nnext\n", '\r', "next"},
      {"end of input gives CR", "", '\r', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole console(c.input);
    EXPECT_EQ(Console::readAnswer(), c.answer);
    EXPECT_EQ(textOf(Console::readLine()), c.next);
  }
}

}  // namespace
