// A program of one's own that defines, at global scope, the names the
// library uses inside: it compiles and links beside the library only while
// the library keeps them in its namespace. Then it reads the sample table
// and checks the version macros. Exits 0 when all holds.
//   dbfread_guest_names TEST.DBF
#include <dbfread/dbfread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// The program's own names, with the same signatures the library's have.
constexpr int kMaxTextLength = 80;
// The values differ from one another and are tested by number below, so a check shows which
// constant the compiler picked.
constexpr int kStatusSuccess = 7;
constexpr int kErrorFileNotFound = 9;
int Table = 0;

// The result comes from length alone and the characters are never read: a length of 3 gives 3.0,
// whatever the byte holds.
bool parseReal(const unsigned char* chars, int length, double& value) {
  value = static_cast<double>(length);
  return chars != nullptr;
}
bool parseInteger(const unsigned char* chars, int length, std::int32_t& value) {
  value = length;
  return chars != nullptr;
}
// Twelve bytes hold the longest 32-bit value, "-2147483648" with its 11 characters, and the
// closing null.
int formatInteger(std::int32_t value, char* out) { return std::snprintf(out, 12, "%d", value); }
int formatReal(double value, int decimals, char* out) {
  return std::snprintf(out, 40, "%.*f", decimals, value);
}
// Returns to its caller and leaves its trace in Table: error 9 with a non-null call site gives 10.
void fatalStop(int errorNumber, const void* callSite) {
  Table = errorNumber + (callSite != nullptr ? 1 : 0);
}
void decodeHeader(const unsigned char* bytes, int& header) { header = bytes[0]; }
std::string makeText(std::string_view chars) { return std::string(chars); }
std::string_view textView(const std::string& text) { return text; }

// Prints nothing: written adds up the text lengths and one for each ended line, so a single total
// shows that both calls arrived here.
struct Console {
  static void writeText(const DbText& text) { written += text.Length; }
  static void flush() {}
  static void endLine() { ++written; }
  static int written;
};
int Console::written = 0;

namespace platform {
std::uintptr_t programImageBase() { return 1; }
}  // namespace platform

namespace {

int failures = 0;

// Records a failure and carries on, so one run reports every check that fails; main turns the
// count into the exit status.
void check(bool holds, const char* what) {
  if (!holds) {
    std::printf("guest_names: %s\n", what);
    ++failures;
  }
}

void useOwnNames() {
  double real = 0;
  std::int32_t integer = 0;
  char chars[40];
  int header = 0;
  const unsigned char byte = 42;
  check(parseReal(&byte, 3, real) && real == 3, "own parseReal");
  check(parseInteger(&byte, 4, integer) && integer == 4, "own parseInteger");
  // 80 prints as two characters and 0.5 with one decimal as three, which snprintf returns.
  check(formatInteger(kMaxTextLength, chars) == 2 && formatReal(0.5, 1, chars) == 3,
        "own formatInteger and formatReal");
  decodeHeader(&byte, header);
  check(header == 42, "own decodeHeader");
  fatalStop(kErrorFileNotFound, &byte);
  check(Table == 10, "own fatalStop and Table");
  // The view points into the temporary string, which lives until the end of this full expression;
  // keeping the view longer would leave it dangling.
  check(textView(makeText("own")) == "own" && kStatusSuccess == 7, "own makeText and textView");
  Console::writeText(dbversion());
  Console::endLine();
  // 12 is the version text's 11 characters plus one for endLine, so a version text of another
  // length changes this number.
  check(Console::written == 12 && platform::programImageBase() == 1, "own Console and platform");
}

// The table must be open before the counts and fields are read, and dbclose comes last. A failed
// open does not stop the later checks.
void useLibrary(const char* table) {
  check(dbopen(dbfread::makeText(table)) == dbfread::kStatusSuccess, "dbopen of the sample");
  check(dbreccount() == 2 && dbfieldcount() == 4, "the sample's counts");
  DbFieldInfo info{};
  check(dbfieldinfo(2, info) && dbfread::textView(info.Name) == "REAL", "the sample's field 2");
  DbText alpha = dbgetstr(dbfieldno(dbfread::makeText("ALPHA")));
  // Character fields keep their padding: "Apple" is compared with five blanks after it, to the
  // full width of 10.
  check(dbfread::textView(alpha) == "Apple     ", "the sample's ALPHA");
  check(dbclose() == 0, "dbclose");
}

void checkVersion() {
  char composed[40];
  std::snprintf(composed, sizeof composed, "%d.%d.%d", DBFREAD_VERSION_MAJOR, DBFREAD_VERSION_MINOR,
                DBFREAD_VERSION_PATCH);
  // DBFREAD_EXPECTED_VERSION must come from the build, as a string literal.
  check(std::strcmp(DBFREAD_VERSION_STRING, DBFREAD_EXPECTED_VERSION) == 0,
        "DBFREAD_VERSION_STRING is the project's version");
  check(std::strcmp(composed, DBFREAD_VERSION_STRING) == 0,
        "the version numbers make up the version string");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: dbfread_guest_names TEST.DBF\n");
    // 64 keeps a wrong call apart from the 1 that failed checks return.
    return 64;
  }
  useOwnNames();
  useLibrary(argv[1]);
  checkVersion();
  return failures == 0 ? 0 : 1;
}
