// The command-line parser, written out rather than taken from getopt, which
// Windows lacks.
#include "dbfexport/options.h"

#include <cstdio>
#include <cstring>

#include "dbfread/values.h"

namespace dbfread::exporter {

namespace {

// Turns the command line into Options and prints the help from the same table of rules, kOptions.
// parseOptions finds the rule of each option word and has apply check and store its value;
// checkCombination then judges what depends on several options, whatever their order. The first
// error stops the parse and leaves its text in the caller's message buffer. Names are stored as
// pointers into argv, so argv must outlive the Options.
constexpr int kMaxJobs = 1024;                 // more threads than any machine has cores
constexpr std::size_t kFormatNamesSize = 128;  // the format names listed in a message

}  // namespace

// clang-format off
const OptionRule kOptions[] = {
    // long             short value      option                    help (%s: from the formats table)
    {"format",          'f', "FORMAT",  OptionId::Format,         "%s",                             HelpFill::FormatNames},
    {"info",            0,   nullptr,   OptionId::Info,           "describe each table's structure instead"},
    {"check",           0,   nullptr,   OptionId::Check,          "list each table's defects instead"},
    {"output",          'o', "FILE",    OptionId::Output,         "write to FILE, which appears only when complete"},
    {"output-dir",      'd', "DIR",     OptionId::OutputDir,      "write DIR/<stem>.<%s> for each table", HelpFill::Extensions},
    {"jobs",            'j', "N",       OptionId::Jobs,           "use N threads (default: one per processor)"},
    {"encoding",        'e', "NAME",    OptionId::Encoding,       "read text in code page NAME (as in .cpg files)"},
    {"memo",            0,   "FILE",    OptionId::Memo,           "the memo file of the one table (needed for -)"},
    {"include-deleted", 0,   nullptr,   OptionId::IncludeDeleted, "add deleted records and a first column _deleted"},
    {"limit",           'n', "N",       OptionId::Limit,          "export at most N records of each table"},
    {"crlf",            0,   nullptr,   OptionId::Crlf,           "end %s lines in CR LF",          HelpFill::CrlfTitle},
    {"dialect",         0,   "DIALECT", OptionId::Dialect,        "postgresql (the default) or sqlite, for sql"},
    {"table-name",      0,   "NAME",    OptionId::TableName,      "the SQL table's name (default: the file's stem)"},
    {"keep-padding",    0,   nullptr,   OptionId::KeepPadding,    "keep the trailing blanks of character fields"},
    {"binary-as-bytes", 0,   nullptr,   OptionId::BinaryAsBytes,  "give C and V fields flagged binary as bytes (base64)"},
    {"records",         0,   "COUNT",   OptionId::Records,        "header (the default): the records the header counts;\n"
                                                                  "file: every whole record the file holds"},
    {"strict",          0,   nullptr,   OptionId::Strict,         "make any defect an error"},
    {"quiet",           'q', nullptr,   OptionId::Quiet,          "no defect summary, no progress line"},
    {"help",            'h', nullptr,   OptionId::Help,           "show this help and exit"},
    {"version",         'V', nullptr,   OptionId::Version,        "show the version and exit"},
};
// clang-format on
const std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

namespace {

// Parse state kept beside the options.
struct Seen {
  // Tells a format the user asked for from one already in the options: --info and --check replace
  // the latter with their own default but refuse the former if it has no report form.
  bool Format = false;
  // Kept as flags rather than set as the action at once, so that giving both can be refused and
  // --help can win from any position.
  bool Info = false;
  bool Check = false;
  bool Help = false;
  bool Version = false;
};

// Takes decimal digits only: an empty text, a sign or a blank fails. `value` may hold a partial
// number after a failure, so callers must look at the result first.
bool parseCount(const char* text, std::uint64_t& value) {
  if (*text == '\0') {
    return false;
  }
  value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Tested before the multiplication, so value * 10 + 9 can never pass kNoLimit. If kNoLimit
    // were 99, the bound would be 9: 9 may still grow to 99 at most, while 10 is refused another
    // digit.
    if (*p < '0' || *p > '9' || value > (kNoLimit - 9) / 10) {
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return true;
}

// Returns false so that a caller can report and leave in one statement. `format` must hold exactly
// one %s; fixed sentences are passed as the word for "%s". A message longer than kUsageMessageSize
// is cut.
bool fail(char* message, const char* format, const char* word) {
  std::snprintf(message, kUsageMessageSize, format, word);
  return false;
}

// `value` is null for an option whose rule names no value, so a case may read it only if its rule
// in kOptions has one. An option given twice simply overwrites the first setting.
bool apply(const OptionRule& rule, const char* value, Options& options, Seen& seen, char* message) {
  std::uint64_t count = 0;
  switch (rule.Option) {
    case OptionId::Format:
      seen.Format = true;
      options.Format = findFormat(value);
      if (options.Format == nullptr) {
        char names[kFormatNamesSize];
        listFormats(FormatList::Names, names, sizeof names);
        std::snprintf(message, kUsageMessageSize, "unknown format '%s' (%s)", value, names);
        return false;
      }
      return true;
    case OptionId::Dialect:
      if (std::strcmp(value, "postgresql") == 0) {
        options.Dialect = SqlDialect::PostgreSql;
      } else if (std::strcmp(value, "sqlite") == 0) {
        options.Dialect = SqlDialect::Sqlite;
      } else {
        return fail(message, "unknown dialect '%s' (postgresql or sqlite)", value);
      }
      return true;
    case OptionId::Jobs:
      // The range is checked while the count is still 64 bits wide, so the cast to int below
      // cannot cut it.
      if (!parseCount(value, count) || count < 1 || count > kMaxJobs) {
        return fail(message, "invalid job count '%s' (1 to 1024)", value);
      }
      options.Jobs = static_cast<int>(count);
      return true;
    case OptionId::Limit:
      // Unlike a job count, a limit of 0 is accepted.
      if (!parseCount(value, count)) {
        return fail(message, "invalid record limit '%s'", value);
      }
      options.Limit = count;
      return true;
    case OptionId::Info:
      seen.Info = true;
      return true;
    case OptionId::Check:
      seen.Check = true;
      return true;
    case OptionId::Output:
      if (*value == '\0') {
        return fail(message, "%s", "--output needs a file name");
      }
      options.Output = value;
      return true;
    case OptionId::OutputDir:
      if (*value == '\0') {
        return fail(message, "%s", "--output-dir needs a folder");
      }
      options.OutputDir = value;
      return true;
    case OptionId::Encoding:
      // Checked during the parse, so an unknown name is a usage error before any table is opened.
      if (!knowsEncoding(value)) {
        return fail(message, "unknown encoding '%s' (a code page name: cp1252, cp866, utf-8, ...)",
                    value);
      }
      options.Encoding = value;
      return true;
    case OptionId::Memo:
      options.Memo = value;
      return true;
    case OptionId::TableName:
      if (*value == '\0') {
        return fail(message, "%s", "--table-name needs a name");
      }
      options.TableName = value;
      return true;
    case OptionId::IncludeDeleted:
      options.IncludeDeleted = true;
      return true;
    case OptionId::Crlf:
      options.Crlf = true;
      return true;
    case OptionId::KeepPadding:
      options.KeepPadding = true;
      return true;
    case OptionId::BinaryAsBytes:
      options.BinaryAsBytes = true;
      return true;
    case OptionId::Records:
      if (std::strcmp(value, "header") == 0) {
        options.Records = RecordsFrom::Header;
      } else if (std::strcmp(value, "file") == 0) {
        options.Records = RecordsFrom::File;
      } else {
        return fail(message, "unknown record count '%s' (header or file)", value);
      }
      return true;
    case OptionId::Strict:
      options.Strict = true;
      return true;
    case OptionId::Quiet:
      options.Quiet = true;
      return true;
    case OptionId::Help:
      seen.Help = true;
      return true;
    case OptionId::Version:
      seen.Version = true;
      return true;
  }
  return true;
}

const OptionRule* findLong(const char* name, std::size_t length) {
  for (const OptionRule& rule : kOptions) {
    // The length is compared as well because in "--output=x" the name ends at the equals sign, not
    // at a NUL. It also means that abbreviations are not accepted: "out" finds nothing, and
    // "output" does not match "output-dir".
    if (std::strlen(rule.Long) == length && std::strncmp(rule.Long, name, length) == 0) {
      return &rule;
    }
  }
  return nullptr;
}

const OptionRule* findShort(char letter) {
  for (const OptionRule& rule : kOptions) {
    // Rules without a short form hold 0 here. The caller stops at the word's NUL and so never
    // looks up 0, which would match the first of them.
    if (rule.Short == letter) {
      return &rule;
    }
  }
  return nullptr;
}

// The rules between options, once all are read.
bool checkCombination(Options& options, const Seen& seen, char* message) {
  // Help, then version, comes before all other rules, so "--help" works without a table and beside
  // options that exclude each other. An unknown option or a bad value still fails, as parseOptions
  // stops there before this is called.
  if (seen.Help) {
    options.Do = Action::Help;
    return true;
  }
  if (seen.Version) {
    options.Do = Action::Version;
    return true;
  }
  if (seen.Info && seen.Check) {
    return fail(message, "%s", "--info and --check exclude each other");
  }
  if (seen.Info || seen.Check) {
    options.Do = seen.Info ? Action::Info : Action::Check;
    if (!seen.Format) {
      options.Format = &defaultReportFormat();
    } else if (options.Format->Reports == ReportForm::None) {
      char names[kFormatNamesSize];
      listFormats(FormatList::ReportNames, names, sizeof names);
      return fail(message, "--info and --check write %s", names);
    }
    if (options.OutputDir != nullptr) {
      return fail(message, "%s", "--output-dir is for exports, not --info or --check");
    }
  }
  // Comes after the report format has been chosen, so --crlf is judged by the format that will
  // really be written.
  if (options.Crlf && !options.Format->TakesCrlf) {
    return fail(message, "--crlf is for %s", crlfFormat().Name);
  }
  if (options.TableCount == 0) {
    return fail(message, "%s", "no table given");
  }
  // Tested while an output of "-" is still in place, so "-o -" together with --output-dir is
  // refused too.
  if (options.Output != nullptr && options.OutputDir != nullptr) {
    return fail(message, "%s", "--output and --output-dir exclude each other");
  }
  // "-o -" is standard output, as a table of "-" is standard input.
  if (options.Output != nullptr && std::strcmp(options.Output, "-") == 0) {
    options.Output = nullptr;
  }
  bool several = options.TableCount > 1;
  // By now "-o -" has become null, so several tables may go to standard output one by one or be
  // given with --output-dir, but not to one named file.
  if (several && options.Output != nullptr) {
    return fail(message, "%s", "--output takes one table; use --output-dir for several");
  }
  if (several && options.Memo != nullptr) {
    return fail(message, "%s", "--memo takes one table");
  }
  if (several && options.TableName != nullptr) {
    return fail(message, "%s", "--table-name takes one table");
  }
  // Each "-" among the operands counts, including one that came after "--".
  int fromStandardInput = 0;
  for (int t = 0; t < options.TableCount; ++t) {
    fromStandardInput += std::strcmp(options.Tables[t], "-") == 0 ? 1 : 0;
  }
  if (fromStandardInput > 1) {
    return fail(message, "%s", "standard input ('-') can be read once only");
  }
  return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, char* message) {
  Seen seen;
  int operands = 0;
  bool optionsEnded = false;
  message[0] = '\0';
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    // A lone "-" and an empty word are operands, as is every word after "--".
    if (optionsEnded || word[0] != '-' || word[1] == '\0') {
      // Operands are gathered at the front of argv, over words already read; 1 + operands never
      // exceeds i, so no unread word is lost. For "a.dbf -n 5 b.dbf", a.dbf stays in argv[1] and
      // b.dbf moves from argv[4] to argv[2], and the table list is argv + 1 with a count of 2.
      argv[1 + operands++] = word;
      continue;
    }
    if (word[1] == '-' && word[2] == '\0') {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      const char* name = word + 2;
      // The value starts after the first equals sign, so "--table-name=a=b" gives "a=b".
      // "--output=" gives an empty text rather than null, which apply then refuses.
      const char* equals = std::strchr(name, '=');
      std::size_t length =
          equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
      const OptionRule* rule = findLong(name, length);
      if (rule == nullptr) {
        return fail(message, "unknown option '%s'", word);
      }
      const char* value = nullptr;
      if (rule->Value != nullptr) {
        if (equals != nullptr) {
          value = equals + 1;
        } else if (i + 1 < argc) {
          // The next word is the value whatever it looks like: "--output --quiet" names a file
          // "--quiet". Advancing i keeps it from being read again as an option or a table.
          value = argv[++i];
        } else {
          return fail(message, "option '--%s' needs a value", rule->Long);
        }
      } else if (equals != nullptr) {
        return fail(message, "option '--%s' takes no value", rule->Long);
      }
      if (!apply(*rule, value, options, seen, message)) {
        return false;
      }
      continue;
    }
    // Letters may share a word, and one that takes a value uses up the rest of it. In "-qn5", q is
    // applied, then n with the value "5". An equals sign is not special here: "-n=5" passes "=5",
    // which is no count.
    for (const char* p = word + 1; *p != '\0'; ++p) {
      const OptionRule* rule = findShort(*p);
      if (rule == nullptr) {
        char letter[2] = {*p, '\0'};
        return fail(message, "unknown option '-%s'", letter);
      }
      const char* value = nullptr;
      if (rule->Value != nullptr) {
        if (p[1] != '\0') {
          value = p + 1;
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          char letter[2] = {*p, '\0'};
          return fail(message, "option '-%s' needs a value", letter);
        }
      }
      if (!apply(*rule, value, options, seen, message)) {
        return false;
      }
      // The value was the rest of this word or the next word, so going on would read its
      // characters as option letters.
      if (value != nullptr) {
        break;
      }
    }
  }
  // Set only now, when the operands stand together at the front of argv.
  options.Tables = argv + 1;
  options.TableCount = operands;
  return checkCombination(options, seen, message);
}

namespace {

// `sentence` into `text` from `used`, its lines broken at blanks to hold
// kHelpWidth characters at most; a title's blanks (kTitleBlank) do not
// break.
constexpr std::size_t kHelpWidth = 79;
// Stands in for a blank inside a title, so that the search for the next blank passes over it;
// addWrapped writes it out as a blank again.
constexpr char kTitleBlank = '\x1f';

// Takes `used` as the start of a line, so the text before it must end in a line feed. Words are
// separated by single blanks, and no line feed is added after the last.
void addWrapped(char* text, std::size_t& used, const char* sentence) {
  std::size_t lineStart = used;
  for (const char* word = sentence; *word != '\0' && used < kHelpSize;) {
    std::size_t length = std::strcspn(word, " ");
    bool first = used == lineStart;
    // The 1 is the blank before the word. After 74 characters a word of 4 makes 79 and stays,
    // while one of 5 would make 80 and starts a new line. The first word of a line is never moved,
    // so one longer than the width stands on a line of its own, unbroken.
    if (!first && used - lineStart + 1 + length > kHelpWidth) {
      text[used++] = '\n';
      lineStart = used;
      first = true;
    }
    if (!first && used < kHelpSize) {
      text[used++] = ' ';
    }
    for (std::size_t i = 0; i < length && used < kHelpSize; ++i) {
      text[used++] = word[i] == kTitleBlank ? ' ' : word[i];
    }
    word += length;
    word += *word == ' ' ? 1 : 0;
  }
  if (used < kHelpSize) {
    text[used] = '\0';
  }
}

}  // namespace

void writeHelp(char* text) {
  constexpr int kHelpColumn = 26;  // where each option's help starts
  std::size_t used = 0;
  text[0] = '\0';
  auto add = [&](const char* format, auto... values) {
    // snprintf returns the length it wanted, so `used` can pass kHelpSize once the text is cut.
    // The test then stops later calls, whose remaining size would otherwise wrap around to a huge
    // number.
    int written =
        used < kHelpSize ? std::snprintf(text + used, kHelpSize - used, format, values...) : 0;
    used += written > 0 ? static_cast<std::size_t>(written) : 0;
  };
  char listed[kFormatNamesSize];
  listFormats(FormatList::Titles, listed, sizeof listed);
  // A title's own blanks do not break a line.
  for (std::size_t f = 0; f < kOutputFormatCount; ++f) {
    const char* name = kOutputFormats[f].Title;
    std::size_t length = std::strlen(name);
    // Only blanks within a title are changed, one character for one, so the list keeps its length
    // and can still break between titles. The search finds nothing if the list was cut short
    // before this title.
    char* title = std::strstr(listed, name);
    for (std::size_t i = 0; title != nullptr && i < length; ++i) {
      title[i] = title[i] == ' ' ? kTitleBlank : title[i];
    }
  }
  char description[kFormatNamesSize * 3];
  std::snprintf(description, sizeof description,
                "Write the data of dBASE tables (.dbf), compressed ones (.dbc) too, as %s.",
                listed);
  add("%s", "Usage: dbfexport [OPTION]... TABLE...\n");
  addWrapped(text, used, description);
  add("%s", "\nA TABLE of - is read from standard input.\n\n");
  for (const OptionRule& rule : kOptions) {
    std::size_t start = used;
    if (rule.Short != 0) {
      add("  -%c, --%s", rule.Short, rule.Long);
    } else {
      // Six blanks take the place of "  -f, ", so the long names line up.
      add("      --%s", rule.Long);
    }
    if (rule.Value != nullptr) {
      add("=%s", rule.Value);
    }
    int written = static_cast<int>(used - start);
    // Pads the option to the help column: "  -f, --format=FORMAT" is 21 characters long and gets 5
    // blanks. An option of 25 characters or more gets 2 and pushes its help to the right instead
    // of touching it.
    add("%*s", written + 2 > kHelpColumn ? 2 : kHelpColumn - written, "");
    if (rule.Fill == HelpFill::CrlfTitle) {
      std::snprintf(listed, sizeof listed, "%s", crlfFormat().Title);
    } else if (rule.Fill != HelpFill::None) {
      listFormats(
          rule.Fill == HelpFill::Extensions ? FormatList::Extensions : FormatList::NamesAndDefault,
          listed, sizeof listed);
    }
    char shown[kFormatNamesSize * 2];
    // `listed` still holds an earlier rule's text when this rule fills nothing in, so it is used
    // only where the help has a %s. The help is split there and never serves as a format itself:
    // "write DIR/<stem>.<%s> for each table" is printed as the part before, the list, and the part
    // two characters on.
    const char* fill = std::strstr(rule.Help, "%s");
    if (fill == nullptr) {
      std::snprintf(shown, sizeof shown, "%s", rule.Help);
    } else {
      std::snprintf(shown, sizeof shown, "%.*s%s%s", static_cast<int>(fill - rule.Help), rule.Help,
                    listed, fill + 2);
    }
    // A help of several lines goes on in the help's column.
    for (const char* line = shown; line != nullptr;) {
      // Each line but the first is indented by kHelpColumn blanks, so the second line of the help
      // for --records starts below the first.
      const char* next = std::strchr(line, '\n');
      int length =
          next != nullptr ? static_cast<int>(next - line) : static_cast<int>(std::strlen(line));
      add("%.*s\n", length, line);
      line = next != nullptr ? next + 1 : nullptr;
      if (line != nullptr) {
        add("%*s", kHelpColumn, "");
      }
    }
  }
  add("%s",
      "\nExit status: 0 success, 1 defects under --check or --strict, 2 bad usage,\n"
      "3 a table or memo file could not be read, 4 the output could not be written.\n"
      "See dbfexport(1).\n");
}

}  // namespace dbfread::exporter
