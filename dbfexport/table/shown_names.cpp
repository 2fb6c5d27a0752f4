// Names and type bytes as the reports and the grid show them.
#include "dbfexport/table/shown_names.h"

#include "dbfexport/formats/escapes.h"

namespace dbfread::exporter {

std::size_t namesAsUtf8(std::string_view bytes, char* out) {
  return undeclaredTextToUtf8(bytes.data(), bytes.size(), out);
}

std::string_view shownName(std::string_view utf8, char* out) {
  // Guarantees that the cut below never shortens a name of kMaxColumnNameBytes or less.
  static_assert(kShownNameSize >= kMaxColumnNameBytes * kMostEscapedBytes + 1);
  // writeEscaped gets no size for `out`, so the input is cut to what fits even if every byte
  // escapes to the longest form.
  std::string_view name = utf8.substr(0, (kShownNameSize - 1) / kMostEscapedBytes);
  return std::string_view(out,
                          static_cast<std::size_t>(writeEscaped(out, name, Escape::Name) - out));
}

std::string_view shownType(char type, char* out) {
  // One byte gives at most 3 of UTF-8; the returned view points into `out`, not here.
  char utf8[4];
  return shownName(std::string_view(utf8, namesAsUtf8(std::string_view(&type, 1), utf8)), out);
}

}  // namespace dbfread::exporter
