// Texts escaped for where they go: quotes doubled inside a CSV field or an
// SQL literal, and the escapes that keep a text shown to a person from
// moving the cursor.
#ifndef DBFEXPORT_FORMATS_ESCAPES_H
#define DBFEXPORT_FORMATS_ESCAPES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbfexport/output/buffer.h"

namespace dbfread::exporter {

// `text` with each `quote` doubled and NUL replaced: the inside of a CSV
// field or an SQL literal.
void appendDoubled(OutputBuffer& out, std::string_view text, char quote);

// What a text shown to a person is, for its escapes. Each shows LF, CR and
// tab as \n \r \t and the other control bytes below 0x20 as \xHH, so that
// nothing from a table moves the cursor or starts a terminal's sequence.
enum class Escape : std::uint8_t {
  Bytes,  // the defect list's raw bytes: `"`, `\` and every byte from 0x7F escaped too
  Text,   // the grid's UTF-8 values: DEL as \x7f, the C1 controls as \u0080..\u009f,
          // NUL as U+FFFD as in every format
  Name,   // field names in reports and the grid's header: as Text, and `\` doubled
};

inline constexpr std::size_t kMostEscapedBytes = 4;  // written for one byte at most ("\xHH")

// Writes `text` escaped at `out`, which holds kMostEscapedBytes for each of
// its bytes; returns the end of what it wrote.
char* writeEscaped(char* out, std::string_view text, Escape how);
void appendEscaped(OutputBuffer& out, std::string_view text, Escape how);

}  // namespace dbfread::exporter

#endif
