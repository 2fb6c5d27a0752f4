// The system's text for an error number on every POSIX system: the C
// library's own.
#include "platform/system_error.h"

#include <cstring>

namespace dbfread::platform {

void systemErrorText(int error, char* text, std::size_t size) {
  if (size == 0) {
    return;
  }
  // strerror_r's two forms (XSI and GNU) differ in their result; strerror of
  // one thread at a time is what both share. The text is copied at once.
  const char* system = std::strerror(error);
  std::size_t length = std::strlen(system);
  if (length >= size) {
    length = size - 1;
  }
  std::memcpy(text, system, length);
  text[length] = '\0';
}

}  // namespace dbfread::platform
