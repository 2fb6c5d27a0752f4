// The module's arguments: the path, then key=value options.
#include "sqlite/arguments.h"

#include <cstdio>
#include <cstring>

namespace dbfread::sqlite {

namespace {

// Splits each argument into blank-trimmed slices, then copies the unquoted path and option values
// one after another into the caller's storage. parseArguments drives it: the path is read first,
// then each further argument is cut at its first '=', its key matched without regard to ASCII
// case, and its value unquoted and checked. The slices point into the arguments themselves, while
// the results point into the storage, which must be sized by argumentStorageSize beforehand and
// outlive them. The first problem ends the parse with a message.
struct Text {
  const char* Start;
  std::size_t Size;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Works on the half-open range from start to end, so an all-blank or empty range gives Size 0 and
// is never read past.
Text trimmed(const char* start, const char* end) {
  while (start < end && isBlank(*start)) {
    ++start;
  }
  while (end > start && isBlank(end[-1])) {
    --end;
  }
  return Text{start, static_cast<std::size_t>(end - start)};
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `word` must be given in lower case. Comparing the sizes first keeps
// "memos" from matching "memo".
bool sameWord(Text text, const char* word) {
  std::size_t size = std::strlen(word);
  if (text.Size != size) {
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (lowerAscii(text.Start[i]) != word[i]) {
      return false;
    }
  }
  return true;
}

// Gives 0 for a character that opens no quote; a NUL cannot be a closing quote, since the
// arguments are C strings.
char closingQuote(char open) {
  switch (open) {
    case '\'':
    case '"':
    case '`':
      return open;
    case '[':
      return ']';
    default:
      return 0;
  }
}

// At most this much of a user's text goes into a message.
constexpr int kQuotedInMessage = 60;

// Copies `text` unquoted into `storage` at `at`, NUL-terminated; false when
// a quote is not closed or text follows it.
bool unquote(Text text, char* storage, std::size_t& at, const char*& value) {
  // The value starts where the previous one ended. At most text.Size + 1 bytes are written, which
  // is what argumentStorageSize counts for an argument.
  value = storage + at;
  char close = text.Size > 0 ? closingQuote(text.Start[0]) : 0;
  if (close == 0) {
    std::memcpy(storage + at, text.Start, text.Size);
    at += text.Size;
    storage[at++] = '\0';
    return true;
  }
  // For 'it''s' the doubled quote at 3 and 4 stores one quote, and the one at 6 closes: 6 + 1
  // equals the size 7, so it is accepted.
  std::size_t i = 1;
  for (;; ++i) {
    if (i >= text.Size) {
      return false;
    }
    char c = text.Start[i];
    if (c == close) {
      // A doubled quote stands for one; [ ] has no doubling.
      if (close != ']' && i + 1 < text.Size && text.Start[i + 1] == close) {
        storage[at++] = c;
        ++i;
        continue;
      }
      break;
    }
    storage[at++] = c;
  }
  storage[at++] = '\0';
  // In 'cp1252'1252 the quote closes at 7 but the size is 12, so the text after it is refused.
  return i + 1 == text.Size;
}

struct Option {
  const char* Key;
  bool Given;
};

}  // namespace

// Unquoting never lengthens a text, so the lengths plus a NUL each are enough.
std::size_t argumentStorageSize(int count, const char* const* arguments) {
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) {
    size += std::strlen(arguments[i]) + 1;
  }
  return size;
}

bool parseArguments(int count, const char* const* arguments, char* storage, ModuleArguments& parsed,
                    char (&message)[kArgumentMessageSize]) {
  parsed = ModuleArguments{};
  message[0] = '\0';
  // Each format given here must take exactly a %.*s and a %s: the slice, cut to kQuotedInMessage,
  // and the dots that mark a cut.
  auto fail = [&](const char* format, Text text) {
    int shown = text.Size > kQuotedInMessage ? kQuotedInMessage : static_cast<int>(text.Size);
    std::snprintf(message, sizeof message, format, shown, text.Start,
                  text.Size > kQuotedInMessage ? "..." : "");
    return false;
  };
  if (count == 0) {
    std::snprintf(message, sizeof message,
                  "no table: USING dbf(path [, encoding=NAME] [, memo=PATH] "
                  "[, deleted=include|only|skip] [, binary=bytes|text])");
    return false;
  }
  std::size_t at = 0;
  const char* end = arguments[0] + std::strlen(arguments[0]);
  Text path = trimmed(arguments[0], end);
  if (!unquote(path, storage, at, parsed.Path)) {
    return fail("the path %.*s%s has a quote that is not closed, or text after it", path);
  }
  if (parsed.Path[0] == '\0') {
    std::snprintf(message, sizeof message, "the path is empty");
    return false;
  }
  Option options[] = {{"encoding", false}, {"memo", false}, {"deleted", false}, {"binary", false}};
  for (int a = 1; a < count; ++a) {
    const char* argument = arguments[a];
    const char* argumentEnd = argument + std::strlen(argument);
    // The first '=' divides, so memo=a=b has the value a=b.
    const char* equals = std::strchr(argument, '=');
    Text whole = trimmed(argument, argumentEnd);
    if (equals == nullptr) {
      return fail("%.*s%s is no option: the path comes first, then key=value", whole);
    }
    Text key = trimmed(argument, equals);
    Text raw = trimmed(equals + 1, argumentEnd);
    Option* option = nullptr;
    for (Option& candidate : options) {
      if (sameWord(key, candidate.Key)) {
        option = &candidate;
      }
    }
    if (option == nullptr) {
      return fail("unknown option %.*s%s: encoding=, memo=, deleted= and binary= are known", key);
    }
    // Tested before the value is read, so a repeated key is reported even when its second value is
    // malformed.
    if (option->Given) {
      return fail("the option %.*s%s is given twice", key);
    }
    option->Given = true;
    const char* value = nullptr;
    if (!unquote(raw, storage, at, value)) {
      return fail("the value %.*s%s has a quote that is not closed, or text after it", raw);
    }
    Text word{value, std::strlen(value)};
    // Options are told apart by their place in options[], so these branches must follow that
    // array's order.
    if (option == &options[0]) {
      if (word.Size == 0) {
        std::snprintf(message, sizeof message, "encoding= needs a code page's name");
        return false;
      }
      parsed.Encoding = value;
    } else if (option == &options[1]) {
      if (word.Size == 0) {
        std::snprintf(message, sizeof message, "memo= needs a memo file's path");
        return false;
      }
      parsed.MemoPath = value;
    } else if (option == &options[2]) {
      if (sameWord(word, "skip")) {
        parsed.Deleted = DeletedRecords::Skip;
      } else if (sameWord(word, "include")) {
        parsed.Deleted = DeletedRecords::Include;
      } else if (sameWord(word, "only")) {
        parsed.Deleted = DeletedRecords::Only;
      } else {
        return fail("deleted= takes include, only or skip, not '%.*s%s'", word);
      }
    } else if (sameWord(word, "bytes")) {
      parsed.BinaryAsBytes = true;
    } else if (sameWord(word, "text")) {
      parsed.BinaryAsBytes = false;
    } else {
      return fail("binary= takes bytes or text, not '%.*s%s'", word);
    }
  }
  return true;
}

}  // namespace dbfread::sqlite
