// The notice of a likely wrong code page, in the programs' words.
#include "dbfexport/table/code_page_notice.h"

#include <cstdio>

namespace dbfread::exporter {

// Puts the advice that codePageAdvice draws from the table's description and decoding counts into
// words. The advice's kind picks the sentence: name a page, or read as UTF-8. With no advice it
// returns false and leaves text unwritten, so text may be used only after true; snprintf cuts a
// message longer than size.
bool codePageNotice(const TableDescription& table, const DecoderCounts& counts, char* text,
                    std::size_t size) {
  CodePageAdvice advice = codePageAdvice(table, counts);
  // Held in the type that %llu requires. It also picks the grammar: 1 gives "1 text value is", 3
  // gives "3 text values are".
  unsigned long long values = advice.Values;
  switch (advice.Kind) {
    case CodePageAdviceKind::NameThePage:
      std::snprintf(text, size,
                    "%llu text value%s not UTF-8 and read as cp437, since the table declares no "
                    "code page: name its page with --encoding, such as --encoding=%s "
                    "(Windows) or --encoding=%s (DOS)",
                    values, values == 1 ? " is" : "s are", advice.Suggested[0],
                    advice.Suggested[1]);
      return true;
    case CodePageAdviceKind::ReadAsUtf8:
      std::snprintf(text, size,
                    "the table declares %s, but its %llu non-ASCII text value%s valid UTF-8: "
                    "if it was written in UTF-8, read it with --encoding=%s",
                    advice.Declared, values, values == 1 ? " is" : "s are all",
                    advice.Suggested[0]);
      return true;
    case CodePageAdviceKind::None:
      break;
  }
  return false;
}

}  // namespace dbfread::exporter
