// Tables opened for the server, closed with their memory context.
#include "postgresql/src/opened_table.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace dbf_fdw {

namespace {

// palloc keeps MAXALIGN (8 bytes); the reader's state wants 16.
template <typename T>
T* allocateAligned(MemoryContext context) {
  constexpr std::size_t alignment = alignof(T);
  char* bytes = static_cast<char*>(MemoryContextAlloc(context, sizeof(T) + alignment));
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes);
  std::uintptr_t aligned = (at + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
  return reinterpret_cast<T*>(bytes + (aligned - at));
}

void closeWithContext(void* argument) { closeTable(static_cast<OpenedTable*>(argument)); }

// The file that `path` names must be a regular file: a FIFO would hold the
// backend in open() beyond the reach of a cancel, and a folder or a device
// is no table.
void requireRegularFile(const char* path, const char* what) {
  struct stat facts;
  if (stat(path, &facts) != 0) {
    const char* reason = strerror(errno);
    ereport(ERROR, (errcode_for_file_access(),
                    errmsg("could not open %s \"%s\": %s", what, path, reason)));
  }
  if (!S_ISREG(facts.st_mode)) {
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("%s \"%s\" is not a regular file", what, path)));
  }
}

}  // namespace

OpenedTable* openTable(const TableOptions& options, MemoryContext context) {
  requireRegularFile(options.Filename, "DBF file");
  if (options.Memo != nullptr) {
    requireRegularFile(options.Memo, "memo file");
  }
  OpenedTable* table = static_cast<OpenedTable*>(MemoryContextAllocZero(context, sizeof *table));
  table->Table = allocateAligned<dbfread::Table>(context);
  table->Decoder = allocateAligned<dbfread::Decoder>(context);
  table->Path = MemoryContextStrdup(context, options.Filename);
  dbfread::OpenOptions open{};
  open.MemoPath = options.Memo;
  open.Encoding = options.Encoding;
  open.OnDefect = dbfread::countDefect;
  open.DefectContext = &table->RecordDefects;
  dbfread::Error error{};
  dbfread::Status status = dbfread::openTable(*table->Table, options.Filename, open, error);
  if (status != dbfread::Status::Ok) {
    error.Code = status;
    reportReadFailure(table, error, "open");
  }
  table->IsOpen = true;
  table->Closing.func = closeWithContext;
  table->Closing.arg = table;
  MemoryContextRegisterResetCallback(context, &table->Closing);
  dbfread::resetDecoder(*table->Decoder, nullptr, nullptr);
  return table;
}

void closeTable(OpenedTable* table) {
  if (table->IsOpen) {
    table->IsOpen = false;
    dbfread::closeTable(*table->Table);
  }
}

uint64 recordsToRead(const OpenedTable* table) {
  const dbfread::TableDescription& description = dbfread::describeTable(*table->Table);
  uint64 inFile =
      description.FileRecordCount > 0 ? static_cast<uint64>(description.FileRecordCount) : 0;
  return Min(inFile, static_cast<uint64>(description.HeaderRecordCount));
}

void reportReadFailure(const OpenedTable* table, const dbfread::Error& error, const char* doing) {
  const char* path = table->Path;
  const char* reason = error.Message[0] != '\0' ? error.Message : "failed";
  switch (error.Code) {
    case dbfread::Status::NotATable:
      ereport(ERROR, (errcode(ERRCODE_FDW_INVALID_DATA_TYPE),
                      errmsg("\"%s\" is not a dBASE table: %s", path, reason)));
      break;
    case dbfread::Status::BadOption:
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("could not %s DBF file \"%s\": %s", doing, path, reason)));
      break;
    default:
      errno = error.SystemError;
      if (error.InMemoFile) {
        ereport(ERROR,
                (errcode_for_file_access(),
                 errmsg("could not %s the memo file of DBF file \"%s\": %s", doing, path, reason)));
      }
      ereport(ERROR, (errcode_for_file_access(),
                      errmsg("could not %s DBF file \"%s\": %s", doing, path, reason)));
      break;
  }
  pg_unreachable();
}

}  // namespace dbf_fdw
