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

// The pieces are joined at compile time, so the version macro has to expand to a string literal.
constexpr char kVersion[] = "dbfexport (dbfread) " DBFREAD_VERSION_STRING "\n";

// A closed pipe is a reader that has seen enough; any other failure (a full
// disk) is told, as for the data.
int writeOut(const char* text) {
  int error = 0;
  platform::WriteResult written =
      platform::writeAll(platform::standardOutput(), text, std::strlen(text), error);
  // Only Failed is an error. Any other result, a closed pipe included, ends in success, so piping
  // the help into a pager that quits early is no failure.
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
    case Action::Help: {
      char help[kHelpSize];
      writeHelp(help);
      return writeOut(help);
    }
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
