// Opening a table for dbfexport.
#include "dbfexport/table/table_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/messages.h"
#include "dbfexport/output/buffer.h"
#include "platform/output.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kReasonSize = 320;

// The folders listed in the search for the files beside the tables, kept
// for the whole run, whose threads take their turns in them: a run over the
// tables of a folder lists it once.
FolderListings runListings;

}  // namespace

FolderListings& keptListings() { return runListings; }

void reportReadFailure(const char* path, const char* memoPath, const Error& error) {
  char reason[kReasonSize];
  const char* message = error.Message[0] != '\0' ? error.Message : nullptr;
  switch (error.Code) {
    case Status::NotATable:
      std::snprintf(reason, sizeof reason, "not a dBASE table%s%s", message ? ": " : "",
                    message ? message : "");
      break;
    case Status::BadOption:
      std::snprintf(reason, sizeof reason, "%s", message ? message : "unknown encoding");
      break;
    default:
      std::snprintf(reason, sizeof reason, "%s", message ? message : "cannot be read");
      break;
  }
  bool memoAtFault = error.Code == Status::SystemError && error.InMemoFile && memoPath != nullptr &&
                     memoPath[0] != '\0';
  reportTable(memoAtFault ? memoPath : path, reason);
}

bool isStandardInputName(const char* path) { return std::strcmp(path, "-") == 0; }

void memoFileLookedFor(const char* path, const TableDescription& table, char* name,
                       std::size_t size) {
  std::size_t stem = std::strlen(path);
  for (std::size_t at = stem; at > 0 && path[at - 1] != '/' && path[at - 1] != '\\'; --at) {
    if (path[at - 1] == '.') {
      stem = at - 1;
      break;
    }
  }
  std::snprintf(name, size, "%.*s.%s", static_cast<int>(stem), path, memoExtension(table, path));
}

Table* openSource(const char* path, const Options& options, DefectHandler onDefect, void* context) {
  Table* table = static_cast<Table*>(std::malloc(sizeof(Table)));
  if (table == nullptr) {
    outOfMemory();
  }
  OpenOptions open{};
  open.MemoPath = options.Memo;
  open.Encoding = options.Encoding;
  open.KeepPadding = options.KeepPadding;
  open.BinaryFieldsAsBytes = options.BinaryAsBytes;
  open.Records = options.Records;
  open.OnDefect = onDefect;
  open.DefectContext = context;
  open.Listings = &runListings;
  Error error{};
  Status status = openTable(*table, path, open, error);
  if (status != Status::Ok) {
    error.Code = status;
    reportReadFailure(path, options.Memo, error);
    std::free(table);
    return nullptr;
  }
  // The reader opens a memo file only for a table with memo fields; one
  // named that cannot be found is an error all the same.
  platform::FileFacts memo{};
  int failure = 0;
  if (options.Memo != nullptr && describeTable(*table).MemoPath[0] == '\0' &&
      !platform::describePath(options.Memo, memo, failure)) {
    char reason[kReasonSize];
    platform::errorText(failure, reason, sizeof reason);
    reportTable(options.Memo, reason);
    closeSource(table);
    return nullptr;
  }
  return table;
}

Decoder* newDecoder(DefectHandler onDefect, void* context) {
  Decoder* decoder = static_cast<Decoder*>(std::malloc(sizeof(Decoder)));
  if (decoder == nullptr) {
    outOfMemory();
  }
  resetDecoder(*decoder, onDefect, context);
  return decoder;
}

void closeSource(Table* table) {
  if (table != nullptr) {
    closeTable(*table);
    std::free(table);
  }
}

}  // namespace dbfread::exporter
