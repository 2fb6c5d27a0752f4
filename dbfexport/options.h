// dbfexport's command line: the options and the tables they apply to.
#ifndef DBFEXPORT_OPTIONS_H
#define DBFEXPORT_OPTIONS_H

#include <cstddef>
#include <cstdint>

#include "dbfexport/formats/format_table.h"
#include "dbfexport/table/export_shape.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

enum class Action : std::uint8_t { Export, Info, Check, Help, Version };

inline constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
inline constexpr std::size_t kUsageMessageSize = 512;

struct Options {
  Action Do = Action::Export;
  const OutputFormat* Format = &defaultFormat();
  SqlDialect Dialect = SqlDialect::PostgreSql;
  const char* Output = nullptr;     // --output
  const char* OutputDir = nullptr;  // --output-dir
  int Jobs = 0;                     // 0: one per processor
  const char* Encoding = nullptr;
  const char* Memo = nullptr;
  const char* TableName = nullptr;
  bool IncludeDeleted = false;
  std::uint64_t Limit = kNoLimit;
  bool Crlf = false;
  bool KeepPadding = false;
  bool BinaryAsBytes = false;                 // C and V fields flagged binary as bytes
  RecordsFrom Records = RecordsFrom::Header;  // --records
  bool Strict = false;
  bool Quiet = false;
  char** Tables = nullptr;  // the operands, in order
  int TableCount = 0;
};

// The options, one row each: what parses them and what --help says of them.
enum class OptionId : std::uint8_t {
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

// What the %s of an option's help is, taken from the formats table.
enum class HelpFill : std::uint8_t {
  None,
  FormatNames,  // "csv (the default), jsonl, sql or text"
  Extensions,   // "csv|jsonl|sql|txt"
  CrlfTitle,    // "CSV", the title of the format --crlf is for
};

struct OptionRule {
  const char* Long;
  char Short;         // 0: none
  const char* Value;  // the name of its value in --help ("FILE"); nullptr: it takes none
  OptionId Option;
  const char* Help;  // its line in --help
  HelpFill Fill = HelpFill::None;
};

extern const OptionRule kOptions[];
extern const std::size_t kOptionCount;

inline constexpr std::size_t kHelpSize = 4096;  // bytes of --help, NUL included

// Writes --help, NUL-terminated, into `text` (kHelpSize bytes): the usage,
// the formats' titles, a line of each option of kOptions, the exit statuses.
void writeHelp(char* text);

// Reads `argc`/`argv` (argv[0] the program). Long options take their value
// as --name=VALUE or --name VALUE, short ones as -nVALUE or -n VALUE, and
// short options without values bundle (-qn10); "--" ends the options and "-"
// is an operand. The operands are moved to the end of argv. False with a
// message (no program name, no line end) in `message` for bad usage.
bool parseOptions(int argc, char** argv, Options& options, char* message);

}  // namespace dbfread::exporter

#endif
