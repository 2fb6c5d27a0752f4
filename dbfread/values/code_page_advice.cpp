// What the decoding of a table's text says of a code page that is likely
// wrong, as data: the faces word it.
#include "dbfread/values.h"

namespace dbfread {

CodePageAdvice codePageAdvice(const TableDescription& table, const DecoderCounts& counts) {
  if (table.CodePageFrom == CodePageSource::Undeclared && counts.Cp437Values > 0) {
    return {CodePageAdviceKind::NameThePage, counts.Cp437Values, "", {"cp1252", "cp850"}};
  }
  // A page the caller chose is the caller's word. A single value that is not
  // UTF-8 shows that the page may well be right.
  if (table.CodePageFrom != CodePageSource::Caller &&
      table.CodePageFrom != CodePageSource::Undeclared && counts.DeclaredUtf8Values > 0 &&
      counts.DeclaredOtherValues == 0) {
    return {CodePageAdviceKind::ReadAsUtf8,
            counts.DeclaredUtf8Values,
            table.CodePage,
            {"utf-8", nullptr}};
  }
  return {CodePageAdviceKind::None, 0, "", {nullptr, nullptr}};
}

}  // namespace dbfread
