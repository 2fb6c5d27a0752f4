// Field names decoded to UTF-8 by the table's code page, and the undeclared
// rule for the other stored texts no page governs.
#include "dbfread/values/field_names.h"

#include <cstring>

#include "dbfread/code_pages/code_page.h"

namespace dbfread {

std::size_t undeclaredTextToUtf8(const char* in, std::size_t size, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  if (isValidUtf8(bytes, size)) {
    std::memcpy(out, in, size);
    return size;
  }
  std::uint32_t high[128];
  singleByteUtf8(cp437CodePage(), high);
  char* start = out;
  for (std::size_t at = 0; at < size; ++at) {
    unsigned char c = bytes[at];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
      continue;
    }
    std::uint32_t utf8 = high[c - 0x80];
    for (std::uint32_t byte = 0, count = utf8 >> 24; byte < count; ++byte) {
      *out++ = static_cast<char>((utf8 >> (8 * byte)) & 0xFFu);
    }
  }
  return static_cast<std::size_t>(out - start);
}

namespace reader {

void decodeFieldNames(TableState& state) {
  for (int field = 0; field < state.FieldCount; ++field) {
    FieldDescription& description = state.Fields[field];
    std::size_t size = std::strlen(description.Name);
    std::size_t length;
    if (state.Page == nullptr) {
      length = undeclaredTextToUtf8(description.Name, size, description.NameUtf8);
    } else {
      // decodeText wants room for 3 * (size + 4) bytes; a name decodes to at
      // most 3 bytes a stored byte.
      char decoded[3 * (kMaxFieldNameBytes + 4)];
      DecodeState pending{};
      std::size_t unmappable = 0;
      length = decodeText(*state.Page, reinterpret_cast<const unsigned char*>(description.Name),
                          size, decoded, pending, true, unmappable);
      if (length > kMaxFieldNameUtf8) {
        length = kMaxFieldNameUtf8;
      }
      std::memcpy(description.NameUtf8, decoded, length);
    }
    description.NameUtf8[length] = '\0';
  }
}

}  // namespace reader

}  // namespace dbfread
