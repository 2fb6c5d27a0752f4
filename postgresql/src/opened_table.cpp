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

// The reader's failure as a message that names the file (or the memo
// file) and what was being done ("open", "read", "position in").
OpenFailure failureOf(const char* path, const dbfread::Error& error, const char* doing) {
  const char* reason = error.Message[0] != '\0' ? error.Message : "failed";
  switch (error.Code) {
    case dbfread::Status::NotATable:
      return {0, ERRCODE_FDW_INVALID_DATA_TYPE,
              psprintf("\"%s\" is not a dBASE table: %s", path, reason)};
    case dbfread::Status::BadOption:
      return {0, ERRCODE_INVALID_PARAMETER_VALUE,
              psprintf("could not %s DBF file \"%s\": %s", doing, path, reason)};
    default:
      break;
  }
  if (error.InMemoFile) {
    return {error.SystemError, 0,
            psprintf("could not %s the memo file of DBF file \"%s\": %s", doing, path, reason)};
  }
  return {error.SystemError, 0, psprintf("could not %s DBF file \"%s\": %s", doing, path, reason)};
}

[[noreturn]] void reportFailure(const OpenFailure& failure) {
  if (failure.Code != 0) {
    ereport(ERROR, (errcode(failure.Code), errmsg_internal("%s", failure.Message)));
  }
  errno = failure.SystemError;
  ereport(ERROR, (errcode_for_file_access(), errmsg_internal("%s", failure.Message)));
  pg_unreachable();
}

// The file that `path` names must be a regular file: a FIFO would hold the
// backend in open() beyond the reach of a cancel, and a folder or a device
// is no table.
bool isRegularFile(const char* path, const char* what, OpenFailure& failure) {
  struct stat facts;
  if (stat(path, &facts) != 0) {
    int number = errno;
    failure = {number, 0, psprintf("could not open %s \"%s\": %s", what, path, strerror(number))};
    return false;
  }
  if (!S_ISREG(facts.st_mode)) {
    failure = {0, ERRCODE_WRONG_OBJECT_TYPE,
               psprintf("%s \"%s\" is not a regular file", what, path)};
    return false;
  }
  return true;
}

}  // namespace

OpenedTable* tryOpenTable(const TableOptions& options, MemoryContext context,
                          OpenFailure& failure) {
  if (!isRegularFile(options.Filename, "DBF file", failure) ||
      (options.Memo != nullptr && !isRegularFile(options.Memo, "memo file", failure))) {
    return nullptr;
  }
  OpenedTable* table = static_cast<OpenedTable*>(MemoryContextAllocZero(context, sizeof *table));
  table->Table = allocateAligned<dbfread::Table>(context);
  table->Decoder = allocateAligned<dbfread::Decoder>(context);
  table->Path = MemoryContextStrdup(context, options.Filename);
  dbfread::OpenOptions& open = table->Open;
  open.MemoPath = options.Memo != nullptr ? MemoryContextStrdup(context, options.Memo) : nullptr;
  open.Encoding =
      options.Encoding != nullptr ? MemoryContextStrdup(context, options.Encoding) : nullptr;
  open.OnDefect = dbfread::countDefect;
  open.DefectContext = &table->RecordDefects;
  dbfread::Error error{};
  // The files are the server's own: fd.c is told, so that it keeps within
  // the process's limit.
  ReserveExternalFD();
  ReserveExternalFD();
  dbfread::Status status = dbfread::openTable(*table->Table, table->Path, open, error);
  if (status != dbfread::Status::Ok) {
    ReleaseExternalFD();
    ReleaseExternalFD();
    error.Code = status;
    failure = failureOf(table->Path, error, "open");
    return nullptr;
  }
  table->IsOpen = true;
  table->Closing.func = closeWithContext;
  table->Closing.arg = table;
  MemoryContextRegisterResetCallback(context, &table->Closing);
  dbfread::resetDecoder(*table->Decoder, nullptr, nullptr);
  return table;
}

OpenedTable* openTable(const TableOptions& options, MemoryContext context) {
  OpenFailure failure{};
  OpenedTable* table = tryOpenTable(options, context, failure);
  if (table == nullptr) {
    reportFailure(failure);
  }
  return table;
}

void closeTable(OpenedTable* table) {
  if (table->IsOpen) {
    table->IsOpen = false;
    dbfread::closeTable(*table->Table);
    ReleaseExternalFD();
    ReleaseExternalFD();
  }
}

uint64 recordsToRead(const OpenedTable* table) {
  const dbfread::TableDescription& description = dbfread::describeTable(*table->Table);
  uint64 counted = description.HeaderRecordCount;
  if (description.FileRecordCount < 0) {
    return counted;
  }
  return Min(static_cast<uint64>(description.FileRecordCount), counted);
}

bool isPositioned(const OpenedTable* table) {
  return !dbfread::describeTable(*table->Table).Compressed;
}

void restartTable(OpenedTable* table) {
  dbfread::Error error{};
  dbfread::Status status = dbfread::Status::Ok;
  if (isPositioned(table)) {
    status = dbfread::seekRecord(*table->Table, 1, error);
  } else {
    // A stream goes back to its start only by being opened again; what the
    // open meets counts again, as the records' defects do on every reading.
    dbfread::closeTable(*table->Table);
    status = dbfread::openTable(*table->Table, table->Path, table->Open, error);
    if (status != dbfread::Status::Ok) {
      table->IsOpen = false;
      ReleaseExternalFD();
      ReleaseExternalFD();
    }
  }
  if (status != dbfread::Status::Ok) {
    error.Code = status;
    reportReadFailure(table, error, "read again");
  }
}

void reportReadFailure(const OpenedTable* table, const dbfread::Error& error, const char* doing) {
  reportFailure(failureOf(table->Path, error, doing));
}

}  // namespace dbf_fdw
