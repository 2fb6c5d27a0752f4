// Fuzz target: table and memo bytes exported in every format into memory.
// Whatever the bytes, the output must be valid UTF-8, every JSON line must
// parse, the CSV must hold a row per record, and the SQL a statement (SQLite)
// or a COPY line (PostgreSQL) per record. A finding aborts.
//
// Input, as the value reader's target takes it: a little-endian 16-bit
// length, that many table bytes, then the memo file's bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dbfexport/options.h"
#include "dbfexport/output/buffer.h"
#include "dbfexport/runs/table_export.h"
#include "dbfread/values.h"

using namespace dbfread;
using namespace dbfread::exporter;

namespace {

constexpr std::size_t kLengthBytes = 2;  // the table's length ahead of its bytes

// A file that lives in memory yet opens by path, since /proc/self/fd names the descriptor. Fd is
// -1 until the first fill; after that the same descriptor and path serve every later input.
struct MemoryFile {
  int Fd = -1;
  char Path[64] = {};
};

MemoryFile tableFile;
MemoryFile memoFile;

// Replaces the file's whole contents, creating the file on first use. Empty contents are valid and
// leave a file of length zero.
void fill(MemoryFile& file, const char* name, const std::uint8_t* bytes, std::size_t size) {
  if (file.Fd < 0) {
    file.Fd = memfd_create(name, 0);
    if (file.Fd < 0) {
      std::abort();
    }
    std::snprintf(file.Path, sizeof file.Path, "/proc/self/fd/%d", file.Fd);
  }
  // Truncating comes first: without it, an input shorter than the one before would keep that one's
  // tail.
  if (ftruncate(file.Fd, 0) != 0 ||
      (size > 0 && pwrite(file.Fd, bytes, size, 0) != static_cast<ssize_t>(size))) {
    std::abort();
  }
}

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_export: %s\n", what);
    std::abort();
  }
}

// Strict decoding: the lead byte gives the length, with 0 for bytes that cannot lead (80 to C1, F5
// to FF). The code point is then rebuilt to refuse what the byte patterns alone let through.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    // The shift leaves the lead byte's payload bits for lengths 2 to 4. For E2 82 AC the mask is
    // 0x0F, so the point goes 0x2, 0x82, 0x20AC.
    std::uint32_t point = c & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      point = (point << 6) | (next & 0x3F);
    }
    // The smallest point that needs this length, which refuses overlong forms: E0 80 80 yields 0,
    // below 0x800. The next test also refuses surrogates (ED A0 80 is 0xD800) and points past the
    // Unicode range (F4 90 80 80 is 0x110000).
    std::uint32_t lowest = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// A JSON checker of one value, enough for the objects the writer makes and
// strict about the grammar.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : text_(text) {}

  // Nothing here skips white space, so a blank between tokens or after the value fails. The
  // position is not reset, so a checker serves for one call.
  bool wholeValue() { return value(0) && at_ == text_.size(); }

 private:
  // Bounds the recursion through object and array, so deeply nested input fails instead of
  // exhausting the stack.
  static constexpr int kMaxDepth = 64;

  // Chooses by the first character without consuming it. On success each parser leaves at_ just
  // behind what it read; on failure at_ has no meaning and the callers give up.
  bool value(int depth) {
    if (depth > kMaxDepth || at_ >= text_.size()) {
      return false;
    }
    char c = text_[at_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return word("true") || word("false") || word("null");
  }

  // Entered with at_ on the opening brace. After a comma the loop demands another key, so a
  // trailing comma fails. Repeated keys are accepted.
  bool object(int depth) {
    ++at_;
    if (peek('}')) return ++at_, true;
    for (;;) {
      if (!string() || !peek(':')) return false;
      ++at_;
      if (!value(depth + 1)) return false;
      if (peek('}')) return ++at_, true;
      if (!peek(',')) return false;
      ++at_;
    }
  }

  bool array(int depth) {
    ++at_;
    if (peek(']')) return ++at_, true;
    for (;;) {
      if (!value(depth + 1)) return false;
      if (peek(']')) return ++at_, true;
      if (!peek(',')) return false;
      ++at_;
    }
  }

  // Serves keys and values alike. Bytes from 0x80 up pass unexamined, because the caller has
  // already checked the whole text as UTF-8.
  bool string() {
    if (!peek('"')) return false;
    for (++at_; at_ < text_.size(); ++at_) {
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= text_.size()) return false;
        char e = text_[at_];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (++at_ >= text_.size() || !std::strchr("0123456789abcdefABCDEF", text_[at_])) {
              return false;
            }
          }
        } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
          return false;
        }
      }
    }
    return false;
  }

  bool digits() {
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  // After a leading zero no further digits are taken: "01" stops behind the 0, and the caller then
  // fails on the 1 it did not expect.
  bool number() {
    if (peek('-')) ++at_;
    if (peek('0')) {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (peek('.')) {
      ++at_;
      if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (peek('+') || peek('-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }

  bool word(const char* w) {
    std::size_t length = std::strlen(w);
    if (text_.substr(at_, length) != w) return false;
    at_ += length;
    return true;
  }

  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Lines of the text, each without its LF; the text ends in LF or is empty.
template <typename Each>
std::size_t forEachLine(std::string_view text, Each each) {
  // Empty lines count too: "a\n\n" gives two. The COPY rows of a table without columns rely on
  // this.
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    require(end != std::string_view::npos, "output does not end in a line end");
    each(text.substr(start, end - start));
    ++lines;
    start = end + 1;
  }
  return lines;
}

// RFC 4180 records: LF ends one outside quotes.
std::size_t csvRows(std::string_view text) {
  std::size_t rows = 0;
  bool quoted = false;
  // True at the start of the text and after each comma or LF outside quotes, the only places where
  // a quote may open a field.
  bool fieldStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote is data, so both characters are passed at once and the field stays open.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
          require(i + 1 == text.size() || text[i + 1] == ',' || text[i + 1] == '\n',
                  "csv: a closing quote inside a field");
        }
      }
      // Skips the counting below, so an LF inside quotes ends no row: "a\nb" in quotes followed by
      // LF is one row.
      continue;
    }
    if (c == '"') {
      require(fieldStart, "csv: a quote inside an unquoted field");
      quoted = true;
    } else if (c == '\r' || c == '\0') {
      require(false, "csv: CR or NUL in an unquoted field");
    }
    fieldStart = c == ',' || c == '\n';
    rows += c == '\n' ? 1 : 0;
  }
  require(!quoted, "csv: unterminated quoted field");
  return rows;
}

// Statements of an SQL script: semicolons outside literals and identifiers.
std::size_t sqlStatements(std::string_view text) {
  std::size_t statements = 0;
  char quote = 0;
  for (char c : text) {
    // Remembers which quote opened the literal, so the other kind and any semicolon inside it are
    // plain text.
    if (quote != 0) {
      quote = c == quote ? 0 : quote;  // a doubled quote leaves and enters again
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      ++statements;
    }
  }
  require(quote == 0, "sql: unterminated literal");
  return statements;
}

// Where the COPY rows start: after the statement that begins with COPY,
// each statement ending at the first ";\n" outside a quoted identifier, since
// a field's name may hold any text, " FROM stdin;\n" included.
std::size_t copyRowsStart(std::string_view text) {
  bool quoted = false;
  std::size_t statement = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // A doubled quote inside an identifier toggles twice and so changes nothing.
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && text[i] == ';' && text[i + 1] == '\n') {
      if (text.compare(statement, 5, "COPY ") == 0) {
        return i + 2;
      }
      statement = i + 2;
    }
  }
  return std::string_view::npos;
}

// Text points into the output buffer that the next exportAs overwrites, so each result's text must
// be checked before the next export. Columns is -1 when the table did not open, which differs from
// 0, a table without fields.
struct Result {
  std::string_view Text;
  FormattedTable Formatted;
  int Columns;
};

// Opens the table afresh, formats it into `out` from the buffer's start and closes it again. The
// view is built last, from the pointer and size that formatting leaves.
Result exportAs(const char* format, SqlDialect dialect, bool includeDeleted, int threads,
                OutputBuffer& out) {
  Options options;
  options.Format = findFormat(format);
  options.Dialect = dialect;
  options.IncludeDeleted = includeDeleted;
  options.Memo = memoFile.Path;
  options.Quiet = true;
  OpenOptions open{};
  open.MemoPath = memoFile.Path;
  static Table table;
  Error error{};
  out.Size = 0;
  if (openTable(table, tableFile.Path, open, error) != Status::Ok) {
    return {std::string_view(), FormattedTable{}, -1};
  }
  // Deleted records bring one more column: 3 fields make 4 columns.
  int columns = fieldCount(table) + (includeDeleted ? 1 : 0);
  FormattedTable formatted = formatTable(table, "fuzz.dbf", options, threads, false, out);
  closeTable(table);
  return {std::string_view(out.Data, out.Size), formatted, columns};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kLengthBytes) {
    return 0;
  }
  std::size_t tableLength = std::size_t{data[0]} | std::size_t{data[1]} << 8;
  std::size_t rest = size - kLengthBytes;
  // A length beyond the input is cut to what is there: 500 claimed with 100 bytes left gives a
  // table of 100 bytes and an empty memo file.
  tableLength = tableLength < rest ? tableLength : rest;
  fill(tableFile, "table", data + kLengthBytes, tableLength);
  fill(memoFile, "memo", data + kLengthBytes + tableLength, rest - tableLength);
  static OutputBuffer out;
  // The buffer is set up once and reused by all exports and inputs.
  if (out.Data == nullptr) {
    initBuffer(out, kOutputBlockSize, nullptr);
  }
  // Half the inputs take the deleted records too: the flag's byte decides.
  bool withDeleted = size > kLengthBytes && (data[size - 1] & 1) != 0;

  Result csv = exportAs("csv", SqlDialect::PostgreSql, withDeleted, 1, out);
  // Bytes that open as no table end the run here; the later exports read the same two files.
  if (csv.Columns < 0) {
    return 0;
  }
  require(validUtf8(csv.Text), "csv: invalid UTF-8");
  // Counts are compared only when reading succeeded to the end. The encoding must be valid even
  // after a failed read.
  if (csv.Formatted.Read == Status::Ok) {
    std::size_t rows = csvRows(csv.Text);
    // One row more than the records, for the header: 3 records give 4 rows. Without columns the
    // output must hold no row at all.
    require(rows == (csv.Columns > 0 ? csv.Formatted.Exported + 1 : 0), "csv: row count");
  }

  Result jsonl = exportAs("jsonl", SqlDialect::PostgreSql, withDeleted, 1, out);
  require(validUtf8(jsonl.Text), "jsonl: invalid UTF-8");
  std::size_t lines = forEachLine(jsonl.Text, [](std::string_view line) {
    JsonChecker checker(line);
    require(checker.wholeValue(), "jsonl: a line that is no JSON");
  });
  if (jsonl.Formatted.Read == Status::Ok) {
    require(lines == jsonl.Formatted.Exported, "jsonl: line count");
  }

  Result sqlite = exportAs("sql", SqlDialect::Sqlite, withDeleted, 1, out);
  require(validUtf8(sqlite.Text), "sqlite: invalid UTF-8");
  if (sqlite.Formatted.Read == Status::Ok) {
    // Three statements come on top of one per record, so an empty table still gives 3.
    require(sqlStatements(sqlite.Text) == sqlite.Formatted.Exported + 3, "sqlite: statement count");
  }

  Result copy = exportAs("sql", SqlDialect::PostgreSql, withDeleted, 1, out);
  require(validUtf8(copy.Text), "postgresql: invalid UTF-8");
  if (copy.Formatted.Read == Status::Ok) {
    std::size_t begin = copyRowsStart(copy.Text);
    // Searched from the end, so the last such mark closes the rows. With no records it lies right
    // at `begin`, and the rows are empty.
    std::size_t end = copy.Text.rfind("\\.\nCOMMIT;\n");
    require(begin != std::string_view::npos && end != std::string_view::npos && begin <= end,
            "postgresql: no COPY");
    std::string_view rows = copy.Text.substr(begin, end - begin);
    std::size_t count = forEachLine(rows, [&](std::string_view line) {
      std::size_t tabs = 0;
      for (char c : line) {
        require(c != '\r' && c != '\0', "postgresql: CR or NUL in a COPY row");
        tabs += c == '\t' ? 1 : 0;
      }
      // Tabs only separate values, so 3 columns mean 2 tabs; a raw tab inside a value would raise
      // the count and fail here.
      require(copy.Columns == 0 ? line.empty() : tabs + 1 == static_cast<std::size_t>(copy.Columns),
              "postgresql: COPY columns");
    });
    require(count == copy.Formatted.Exported, "postgresql: COPY row count");
    // The count includes the COPY statement itself, as `begin` lies behind its semicolon.
    require(sqlStatements(copy.Text.substr(0, begin)) == 4, "postgresql: statements before COPY");
  }

  Result grid = exportAs("text", SqlDialect::PostgreSql, withDeleted, 1, out);
  require(validUtf8(grid.Text), "text: invalid UTF-8");
  return 0;
}
