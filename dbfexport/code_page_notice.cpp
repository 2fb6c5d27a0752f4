// The notice of a likely wrong code page.
#include "dbfexport/code_page_notice.h"

#include <cstdio>

namespace dbfread::exporter {

// Turns the decoding counts into at most one sentence, testing the cp437 fallback first and the
// declared page second. A single value in DeclaredOtherValues is enough to withhold the second
// notice. The wording follows the count: 1 gives "1 text value is not UTF-8", 3 gives "3 text
// values are not UTF-8". snprintf cuts a sentence that does not fit in `size`, and the result is
// still true.
bool codePageNotice(const TableDescription& table, const DecoderCounts& counts, char* text,
                    std::size_t size) {
  if (table.CodePageFrom == CodePageSource::Undeclared && counts.Cp437Values > 0) {
    std::snprintf(text, size,
                  "%llu text value%s not UTF-8 and read as cp437, since the table declares no "
                  "code page: name its page with --encoding, such as --encoding=cp1252 "
                  "(Windows) or --encoding=cp850 (DOS)",
                  static_cast<unsigned long long>(counts.Cp437Values),
                  counts.Cp437Values == 1 ? " is" : "s are");
    return true;
  }
  // A page the caller chose is the caller's word.
  if (table.CodePageFrom != CodePageSource::Caller &&
      table.CodePageFrom != CodePageSource::Undeclared && counts.DeclaredUtf8Values > 0 &&
      counts.DeclaredOtherValues == 0) {
    std::snprintf(text, size,
                  "the table declares %s, but its %llu non-ASCII text value%s valid UTF-8: "
                  "if it was written in UTF-8, read it with --encoding=utf-8",
                  table.CodePage, static_cast<unsigned long long>(counts.DeclaredUtf8Values),
                  counts.DeclaredUtf8Values == 1 ? " is" : "s are all");
    return true;
  }
  return false;
}

}  // namespace dbfread::exporter
