// Names and type bytes as a person sees them in the reports and the grid's
// header: UTF-8, their control characters escaped.
#ifndef DBFEXPORT_TABLE_SHOWN_NAMES_H
#define DBFEXPORT_TABLE_SHOWN_NAMES_H

#include <cstddef>
#include <string_view>

#include "dbfread/columns.h"

namespace dbfread::exporter {

// Appends `bytes` to `out` as UTF-8: kept when they are UTF-8 already, each
// byte read as code page 437 otherwise (names and file names in old tables
// are ASCII nearly always). Returns the bytes written; `out` holds 3 per
// input byte.
std::size_t namesAsUtf8(std::string_view bytes, char* out);

// A name (a field's NameUtf8, a column's name) or a type byte, its control
// characters escaped (Escape::Name). `out` holds kShownNameSize bytes; a name
// longer than any column's is cut.
inline constexpr std::size_t kShownNameSize = kMaxColumnNameBytes * 4 + 1;
std::string_view shownName(std::string_view utf8, char* out);
std::string_view shownType(char type, char* out);

}  // namespace dbfread::exporter

#endif
