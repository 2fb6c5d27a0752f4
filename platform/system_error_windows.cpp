// The system's text for an error number on Windows, in the form the other
// systems write: FormatMessage's text in English where the system has it,
// without its closing period and line end.
#include "platform/system_error.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace dbfread::platform {

namespace {

constexpr DWORD kSystemTextSize = 1024;  // longer than any of the system's texts

DWORD formatSystemText(int error, DWORD language, char* into) {
  return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                        static_cast<DWORD>(error), language, into, kSystemTextSize, nullptr);
}

}  // namespace

void systemErrorText(int error, char* text, std::size_t size) {
  if (size == 0) {
    return;
  }
  char system[kSystemTextSize];
  DWORD length = formatSystemText(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), system);
  if (length == 0) {  // no English texts installed: the system's own language
    length = formatSystemText(error, 0, system);
  }
  // The system's texts end in a period, a blank and a line end.
  while (length > 0 &&
         (system[length - 1] == '\n' || system[length - 1] == '\r' || system[length - 1] == ' ')) {
    --length;
  }
  if (length > 0 && system[length - 1] == '.') {
    --length;
  }
  if (length == 0) {
    std::snprintf(text, size, "Unknown error %d", error);
    return;
  }
  std::size_t copied = length < size ? length : size - 1;
  std::memcpy(text, system, copied);
  text[copied] = '\0';
}

}  // namespace dbfread::platform
