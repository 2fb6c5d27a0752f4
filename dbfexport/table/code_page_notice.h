// What the text of a table says of the code page it was read by: a table
// whose text is all UTF-8 while it declares a single-byte page, or whose
// text fell back to cp437 for want of a declared page.
#ifndef DBFEXPORT_TABLE_CODE_PAGE_NOTICE_H
#define DBFEXPORT_TABLE_CODE_PAGE_NOTICE_H

#include <cstddef>

#include "dbfread/values.h"

namespace dbfread::exporter {

inline constexpr std::size_t kCodePageNoticeSize = 320;  // bytes of a notice, NUL included

// Writes to `text` (`size` bytes) one sentence on the likely wrong code page
// and the --encoding that would help; false, and nothing written, when the
// text gives no sign of one.
bool codePageNotice(const TableDescription& table, const DecoderCounts& counts, char* text,
                    std::size_t size);

}  // namespace dbfread::exporter

#endif
