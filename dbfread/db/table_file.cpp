// The table file's rules on every platform: the guards against a closed
// file, the name's length, standard input, and reads that go on to the count.
#include "dbfread/db/table_file.h"

#include <cstring>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "platform/files.h"

namespace dbfread {

[[gnu::noinline]] void openTableFile(TableFile& file, const unsigned char* name, int length) {
  const void* callSite = DBFREAD_CALL_SITE();
  if (length > kMaxFileNameLength) {
    length = kMaxFileNameLength;
  }
  if (length == 0) {
    // The console's own input is typed, not a table.
    if (Console::readsStandardInput()) {
      fatalStop(kErrorFileNotFound, callSite);
    }
    file.Descriptor = platform::standardInputTable(callSite);
    file.IsStandardInput = true;
  } else {
    char path[kMaxFileNameLength + 1];
    std::memcpy(path, name, static_cast<std::size_t>(length));
    path[length] = '\0';
    // A NUL inside the name would silently open the part before it.
    if (std::memchr(path, '\0', static_cast<std::size_t>(length)) != nullptr) {
      fatalStop(kErrorFileNotFound, callSite);
    }
    file.Descriptor = platform::openNamedTable(path, callSite);
    file.IsStandardInput = false;
  }
  file.IsOpen = true;
  file.Position = 0;
}

[[gnu::noinline]] void moveTableFile(TableFile& file, std::int64_t position) {
  if (!file.IsOpen) {
    fatalStop(kErrorFileNotOpen, DBFREAD_CALL_SITE());
  }
  file.Position = position;
}

[[gnu::noinline]] int readTableFile(TableFile& file, unsigned char* into, int count) {
  const void* callSite = DBFREAD_CALL_SITE();
  if (!file.IsOpen) {
    fatalStop(kErrorFileNotOpen, callSite);
  }
  if (file.Position < 0 || count <= 0) {
    return 0;
  }
  // A read may deliver fewer bytes than asked for without being at the end
  // of the file (network and user-space file systems do): only a read of
  // nothing is the end.
  int delivered = 0;
  while (delivered < count) {
    int got = platform::readTableAt(file.Descriptor, into + delivered, count - delivered,
                                    file.Position + delivered, callSite);
    if (got == 0) {
      break;
    }
    delivered += got;
  }
  file.Position += delivered;
  return delivered;
}

[[gnu::noinline]] void closeTableFile(TableFile& file) {
  if (!file.IsOpen) {
    fatalStop(kErrorFileNotOpen, DBFREAD_CALL_SITE());
  }
  file.IsOpen = false;
  if (!file.IsStandardInput) {
    platform::closeTable(file.Descriptor, DBFREAD_CALL_SITE());
  }
}

}  // namespace dbfread
