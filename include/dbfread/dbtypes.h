// The shared value types of the table reader: texts, numbers and statuses.
#ifndef DBFREAD_DBTYPES_H
#define DBFREAD_DBTYPES_H

#include <cstdint>
#include <string_view>

namespace dbfread {
inline constexpr int kMaxTextLength = 255;  // longest text the system handles
}  // namespace dbfread

// A length-counted text of at most 255 single-byte characters. Any byte
// value may occur in it, NUL included.
struct DbText {
  std::uint8_t Length;
  unsigned char Chars[dbfread::kMaxTextLength];
};

using DbStatus = std::int16_t;        // 0 is success; see dbfread.h
using DbRecordNumber = std::int32_t;  // counted from 1
using DbFieldNumber = std::int16_t;   // 1 to FieldCount; 0 names no field
using DbReal = double;

namespace dbfread {

// The text of `chars`, cut to its first 255 bytes.
constexpr DbText makeText(std::string_view chars) {
  DbText text{};
  std::size_t length = chars.size() < kMaxTextLength ? chars.size() : kMaxTextLength;
  for (std::size_t i = 0; i < length; ++i) {
    text.Chars[i] = static_cast<unsigned char>(chars[i]);
  }
  text.Length = static_cast<std::uint8_t>(length);
  return text;
}

inline std::string_view textView(const DbText& text) {
  return {reinterpret_cast<const char*>(text.Chars), text.Length};
}

}  // namespace dbfread

#endif
