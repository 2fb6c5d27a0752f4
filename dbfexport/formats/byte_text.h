// Bytes as text: base64 (the text formats' bytes) and hexadecimal (SQL's
// and the defect list's).
#ifndef DBFEXPORT_FORMATS_BYTE_TEXT_H
#define DBFEXPORT_FORMATS_BYTE_TEXT_H

#include <string_view>

#include "dbfexport/output/buffer.h"

namespace dbfread::exporter {

void appendBase64(OutputBuffer& out, std::string_view bytes);
void appendHex(OutputBuffer& out, std::string_view bytes);

}  // namespace dbfread::exporter

#endif
