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

// Reads `argc`/`argv` (argv[0] the program). Long options take their value
// as --name=VALUE or --name VALUE, short ones as -nVALUE or -n VALUE, and
// short options without values bundle (-qn10); "--" ends the options and "-"
// is an operand. The operands are moved to the end of argv. False with a
// message (no program name, no line end) in `message` for bad usage.
bool parseOptions(int argc, char** argv, Options& options, char* message);

}  // namespace dbfread::exporter

#endif
