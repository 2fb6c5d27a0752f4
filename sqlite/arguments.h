// The arguments of CREATE VIRTUAL TABLE ... USING dbf(...): the table's path
// first, then options of the form key=value, each at most once.
#ifndef DBFREAD_SQLITE_ARGUMENTS_H
#define DBFREAD_SQLITE_ARGUMENTS_H

#include <cstddef>

namespace dbfread::sqlite {

// Which records a scan gives: those not marked deleted (the default, as
// dbfexport exports them), all of them, or only the deleted ones.
enum class DeletedRecords : unsigned char { Skip, Include, Only };

struct ModuleArguments {
  const char* Path = nullptr;      // NUL-terminated, in the caller's storage
  const char* Encoding = nullptr;  // nullptr: the table's own page
  const char* MemoPath = nullptr;  // nullptr: found beside the table
  DeletedRecords Deleted = DeletedRecords::Skip;
  bool BinaryAsBytes = false;  // binary=bytes: C and V fields flagged binary as BLOB
};

inline constexpr std::size_t kArgumentMessageSize = 256;

// The bytes of storage that parseArguments needs for these arguments.
std::size_t argumentStorageSize(int count, const char* const* arguments);

// Reads the module's arguments, as SQLite hands them over (each as written,
// quotes and blanks included): a path first, then encoding=NAME, memo=PATH,
// deleted=include|only|skip and binary=bytes|text in any order, keys without
// regard to ASCII case. A value may be quoted '...', "...", `...` or
// [...] (a doubled quote stands for one); unquoted, it runs to the end of the
// argument without its blanks. The texts are copied, unquoted, into
// `storage` (argumentStorageSize bytes). False with a message that says what
// is wrong ("deleted= takes include, only or skip, not 'all'") otherwise;
// the encoding's name is not checked here.
bool parseArguments(int count, const char* const* arguments, char* storage, ModuleArguments& parsed,
                    char (&message)[kArgumentMessageSize]);

}  // namespace dbfread::sqlite

#endif
