// The command-line parser, written out rather than taken from getopt, which
// Windows lacks.
#include "dbfexport/options.h"

#include <cstdio>
#include <cstring>

#include "dbfread/values.h"

namespace dbfread::exporter {

namespace {

constexpr int kMaxJobs = 1024;                 // more threads than any machine has cores
constexpr std::size_t kFormatNamesSize = 128;  // the format names listed in a message

enum class Id : std::uint8_t {
  Format,
  Info,
  Check,
  Output,
  OutputDir,
  Jobs,
  Encoding,
  Memo,
  IncludeDeleted,
  Limit,
  Crlf,
  Dialect,
  TableName,
  KeepPadding,
  BinaryAsBytes,
  Records,
  Strict,
  Quiet,
  Help,
  Version,
};

struct OptionRule {
  const char* Long;
  char Short;  // 0: none
  bool TakesValue;
  Id Option;
};

constexpr OptionRule kOptions[] = {
    {"format", 'f', true, Id::Format},
    {"info", 0, false, Id::Info},
    {"check", 0, false, Id::Check},
    {"output", 'o', true, Id::Output},
    {"output-dir", 'd', true, Id::OutputDir},
    {"jobs", 'j', true, Id::Jobs},
    {"encoding", 'e', true, Id::Encoding},
    {"memo", 0, true, Id::Memo},
    {"include-deleted", 0, false, Id::IncludeDeleted},
    {"limit", 'n', true, Id::Limit},
    {"crlf", 0, false, Id::Crlf},
    {"dialect", 0, true, Id::Dialect},
    {"table-name", 0, true, Id::TableName},
    {"keep-padding", 0, false, Id::KeepPadding},
    {"binary-as-bytes", 0, false, Id::BinaryAsBytes},
    {"records", 0, true, Id::Records},
    {"strict", 0, false, Id::Strict},
    {"quiet", 'q', false, Id::Quiet},
    {"help", 'h', false, Id::Help},
    {"version", 'V', false, Id::Version},
};

// Parse state kept beside the options.
struct Seen {
  bool Format = false;
  bool Info = false;
  bool Check = false;
  bool Help = false;
  bool Version = false;
};

bool parseCount(const char* text, std::uint64_t& value) {
  if (*text == '\0') {
    return false;
  }
  value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > (kNoLimit - 9) / 10) {
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return true;
}

bool fail(char* message, const char* format, const char* word) {
  std::snprintf(message, kUsageMessageSize, format, word);
  return false;
}

bool apply(const OptionRule& rule, const char* value, Options& options, Seen& seen, char* message) {
  std::uint64_t count = 0;
  switch (rule.Option) {
    case Id::Format:
      seen.Format = true;
      options.Format = findFormat(value);
      if (options.Format == nullptr) {
        char names[kFormatNamesSize];
        listFormatNames(false, names, sizeof names);
        std::snprintf(message, kUsageMessageSize, "unknown format '%s' (%s)", value, names);
        return false;
      }
      return true;
    case Id::Dialect:
      if (std::strcmp(value, "postgresql") == 0) {
        options.Dialect = SqlDialect::PostgreSql;
      } else if (std::strcmp(value, "sqlite") == 0) {
        options.Dialect = SqlDialect::Sqlite;
      } else {
        return fail(message, "unknown dialect '%s' (postgresql or sqlite)", value);
      }
      return true;
    case Id::Jobs:
      if (!parseCount(value, count) || count < 1 || count > kMaxJobs) {
        return fail(message, "invalid job count '%s' (1 to 1024)", value);
      }
      options.Jobs = static_cast<int>(count);
      return true;
    case Id::Limit:
      if (!parseCount(value, count)) {
        return fail(message, "invalid record limit '%s'", value);
      }
      options.Limit = count;
      return true;
    case Id::Info:
      seen.Info = true;
      return true;
    case Id::Check:
      seen.Check = true;
      return true;
    case Id::Output:
      if (*value == '\0') {
        return fail(message, "%s", "--output needs a file name");
      }
      options.Output = value;
      return true;
    case Id::OutputDir:
      if (*value == '\0') {
        return fail(message, "%s", "--output-dir needs a folder");
      }
      options.OutputDir = value;
      return true;
    case Id::Encoding:
      if (!knowsEncoding(value)) {
        return fail(message, "unknown encoding '%s' (a code page name: cp1252, cp866, utf-8, ...)",
                    value);
      }
      options.Encoding = value;
      return true;
    case Id::Memo:
      options.Memo = value;
      return true;
    case Id::TableName:
      if (*value == '\0') {
        return fail(message, "%s", "--table-name needs a name");
      }
      options.TableName = value;
      return true;
    case Id::IncludeDeleted:
      options.IncludeDeleted = true;
      return true;
    case Id::Crlf:
      options.Crlf = true;
      return true;
    case Id::KeepPadding:
      options.KeepPadding = true;
      return true;
    case Id::BinaryAsBytes:
      options.BinaryAsBytes = true;
      return true;
    case Id::Records:
      if (std::strcmp(value, "header") == 0) {
        options.Records = RecordsFrom::Header;
      } else if (std::strcmp(value, "file") == 0) {
        options.Records = RecordsFrom::File;
      } else {
        return fail(message, "unknown record count '%s' (header or file)", value);
      }
      return true;
    case Id::Strict:
      options.Strict = true;
      return true;
    case Id::Quiet:
      options.Quiet = true;
      return true;
    case Id::Help:
      seen.Help = true;
      return true;
    case Id::Version:
      seen.Version = true;
      return true;
  }
  return true;
}

const OptionRule* findLong(const char* name, std::size_t length) {
  for (const OptionRule& rule : kOptions) {
    if (std::strlen(rule.Long) == length && std::strncmp(rule.Long, name, length) == 0) {
      return &rule;
    }
  }
  return nullptr;
}

const OptionRule* findShort(char letter) {
  for (const OptionRule& rule : kOptions) {
    if (rule.Short == letter) {
      return &rule;
    }
  }
  return nullptr;
}

// The rules between options, once all are read.
bool checkCombination(Options& options, const Seen& seen, char* message) {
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
      listFormatNames(true, names, sizeof names);
      return fail(message, "--info and --check write %s", names);
    }
    if (options.OutputDir != nullptr) {
      return fail(message, "%s", "--output-dir is for exports, not --info or --check");
    }
  }
  if (options.Crlf && !options.Format->TakesCrlf) {
    return fail(message, "--crlf is for %s", crlfFormat().Name);
  }
  if (options.TableCount == 0) {
    return fail(message, "%s", "no table given");
  }
  if (options.Output != nullptr && options.OutputDir != nullptr) {
    return fail(message, "%s", "--output and --output-dir exclude each other");
  }
  // "-o -" is standard output, as a table of "-" is standard input.
  if (options.Output != nullptr && std::strcmp(options.Output, "-") == 0) {
    options.Output = nullptr;
  }
  bool several = options.TableCount > 1;
  if (several && options.Output != nullptr) {
    return fail(message, "%s", "--output takes one table; use --output-dir for several");
  }
  if (several && options.Memo != nullptr) {
    return fail(message, "%s", "--memo takes one table");
  }
  if (several && options.TableName != nullptr) {
    return fail(message, "%s", "--table-name takes one table");
  }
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
    if (optionsEnded || word[0] != '-' || word[1] == '\0') {
      argv[1 + operands++] = word;
      continue;
    }
    if (word[1] == '-' && word[2] == '\0') {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      const char* name = word + 2;
      const char* equals = std::strchr(name, '=');
      std::size_t length =
          equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
      const OptionRule* rule = findLong(name, length);
      if (rule == nullptr) {
        return fail(message, "unknown option '%s'", word);
      }
      const char* value = nullptr;
      if (rule->TakesValue) {
        if (equals != nullptr) {
          value = equals + 1;
        } else if (i + 1 < argc) {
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
    for (const char* p = word + 1; *p != '\0'; ++p) {
      const OptionRule* rule = findShort(*p);
      if (rule == nullptr) {
        char letter[2] = {*p, '\0'};
        return fail(message, "unknown option '-%s'", letter);
      }
      const char* value = nullptr;
      if (rule->TakesValue) {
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
      if (value != nullptr) {
        break;
      }
    }
  }
  options.Tables = argv + 1;
  options.TableCount = operands;
  return checkCombination(options, seen, message);
}

}  // namespace dbfread::exporter
