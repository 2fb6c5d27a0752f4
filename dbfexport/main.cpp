// dbfexport: the data of tables as CSV, JSON Lines, SQL or a text grid, their
// structure (--info) or their defects (--check).
#include <cstring>

#include "dbfexport/exit_status.h"
#include "dbfexport/messages.h"
#include "dbfexport/options.h"
#include "dbfexport/output/buffer.h"
#include "dbfexport/runs/table_runs.h"
#include "dbfread/version.h"
#include "platform/output.h"

using namespace dbfread::exporter;

namespace {

constexpr char kUsage[] =
    "Usage: dbfexport [OPTION]... TABLE...\n"
    "Write the data of dBASE tables (.dbf), compressed ones (.dbc) too, as CSV,\n"
    "JSON Lines, SQL or a text grid.\n"
    "A TABLE of - is read from standard input.\n"
    "\n"
    "  -f, --format=FORMAT     csv (the default), jsonl, sql or text\n"
    "      --info              describe each table's structure instead\n"
    "      --check             list each table's defects instead\n"
    "  -o, --output=FILE       write to FILE, which appears only when complete\n"
    "  -d, --output-dir=DIR    write DIR/<stem>.<csv|jsonl|sql|txt> for each table\n"
    "  -j, --jobs=N            use N threads (default: one per processor)\n"
    "  -e, --encoding=NAME     read text in code page NAME (as in .cpg files)\n"
    "      --memo=FILE         the memo file of the one table (needed for -)\n"
    "      --include-deleted   add deleted records and a first column _deleted\n"
    "  -n, --limit=N           export at most N records of each table\n"
    "      --crlf              end CSV lines in CR LF\n"
    "      --dialect=DIALECT   postgresql (the default) or sqlite, for sql\n"
    "      --table-name=NAME   the SQL table's name (default: the file's stem)\n"
    "      --keep-padding      keep the trailing blanks of character fields\n"
    "      --binary-as-bytes   give C and V fields flagged binary as bytes (base64)\n"
    "      --strict            make any defect an error\n"
    "  -q, --quiet             no defect summary, no progress line\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 defects under --check or --strict, 2 bad usage,\n"
    "3 a table or memo file could not be read, 4 the output could not be written.\n"
    "See dbfexport(1).\n";

constexpr char kVersion[] = "dbfexport (dbfread) " DBFREAD_VERSION_STRING "\n";

// A closed pipe is a reader that has seen enough; any other failure (a full
// disk) is told, as for the data.
int writeOut(const char* text) {
  int error = 0;
  platform::WriteResult written =
      platform::writeAll(platform::standardOutput(), text, std::strlen(text), error);
  if (written == platform::WriteResult::Failed) {
    reportSystemError("standard output", "cannot be written", error);
    return kExitOutputFailed;
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignoreBrokenPipe();
  Options options;
  char message[kUsageMessageSize];
  if (!parseOptions(argc, argv, options, message)) {
    reportUsage(message);
    return kExitUsage;
  }
  switch (options.Do) {
    case Action::Help:
      return writeOut(kUsage);
    case Action::Version:
      return writeOut(kVersion);
    case Action::Info:
    case Action::Check:
      return reportTables(options);
    case Action::Export:
      break;
  }
  return exportTables(options);
}
