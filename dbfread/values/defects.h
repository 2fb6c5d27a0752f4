// The value reader's defects and failures: a defect handed to its handler,
// a failure put into the caller's Error.
#ifndef DBFREAD_VALUES_DEFECTS_H
#define DBFREAD_VALUES_DEFECTS_H

#include "dbfread/values.h"

namespace dbfread::reader {

// Hands one defect to `handler` (nothing when it is nullptr); at most
// kDefectBytes of `bytes` are shown.
void reportDefect(DefectHandler handler, void* context, DefectKind kind, std::uint64_t record,
                  std::int32_t field, std::uint64_t offset, bool inMemoFile,
                  const unsigned char* bytes, std::size_t count);

// Fills `error` with `code`, the system's number and its message.
Status systemFailure(Error& error, int systemError);
// A system failure of the memo file.
Status memoFailure(Error& error, int systemError);
Status formatFailure(Error& error, Status code, const char* message);
// A SystemError of the file `name`, the `what` of the table ("memo file"):
// its message is "what name: the system's text".
Status namedSystemFailure(Error& error, const char* what, const char* name, int systemError);

}  // namespace dbfread::reader

#endif
