// The value reader's defects and failures: the handing of a defect to its
// handler, errors with the system's message.
#include "dbfread/values/defects.h"

#include <cstring>

#include "dbfread/values/state.h"
#include "platform/system_error.h"

namespace dbfread {

using namespace reader;

namespace {

// A message too long is cut so that the NUL still fits.
void copyMessage(Error& error, const char* message) {
  std::size_t length = std::strlen(message);
  if (length >= kErrorMessageSize) {
    length = kErrorMessageSize - 1;
  }
  std::memcpy(error.Message, message, length);
  error.Message[length] = '\0';
}

}  // namespace

// A ready-made handler: `context` must point to a std::uint64_t, which goes up by one for each
// defect.
void countDefect(void* context, const Defect&) { ++*static_cast<std::uint64_t*>(context); }

namespace reader {

void reportDefect(DefectHandler handler, void* context, DefectKind kind, std::uint64_t record,
                  std::int32_t field, std::uint64_t offset, bool inMemoFile,
                  const unsigned char* bytes, std::size_t count) {
  if (handler == nullptr) {
    return;
  }
  // The defect lives on the stack and `bytes` is passed on uncopied, so a handler that keeps
  // either must copy it. The count is 0 when there are no bytes.
  Defect defect{kind,
                record,
                field,
                offset,
                inMemoFile,
                bytes,
                bytes == nullptr ? 0 : (count < kDefectBytes ? count : kDefectBytes)};
  handler(context, defect);
}

Status systemFailure(Error& error, int systemError) {
  error.Code = Status::SystemError;
  error.SystemError = systemError;
  platform::systemErrorText(systemError, error.Message, sizeof error.Message);
  error.InMemoFile = false;
  return Status::SystemError;
}

Status memoFailure(Error& error, int systemError) {
  // Must come first, as systemFailure clears InMemoFile.
  systemFailure(error, systemError);
  error.InMemoFile = true;
  return Status::SystemError;
}

Status namedSystemFailure(Error& error, const char* what, const char* name, int systemError) {
  systemFailure(error, systemError);
  char reason[kErrorMessageSize];
  // The system's text is saved because the loop below writes over the message it stands in.
  std::memcpy(reason, error.Message, sizeof reason);
  // "memo file NOTES.DBT: Permission denied", cut to the message's size.
  const char* parts[] = {what, " ", name, ": ", reason};
  std::size_t at = 0;
  for (const char* part : parts) {
    // Stops one byte short of the size, which leaves room for the NUL. The reason comes last, so
    // it is cut first.
    for (const char* c = part; *c != '\0' && at + 1 < kErrorMessageSize; ++c) {
      error.Message[at++] = *c;
    }
  }
  error.Message[at] = '\0';
  return Status::SystemError;
}

Status formatFailure(Error& error, Status code, const char* message) {
  error.Code = code;
  // Clears a number that an earlier system failure may have left in the same Error.
  error.SystemError = 0;
  copyMessage(error, message);
  error.InMemoFile = false;
  return code;
}

}  // namespace reader

}  // namespace dbfread
