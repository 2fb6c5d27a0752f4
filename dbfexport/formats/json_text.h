// JSON strings: the escaping shared by the jsonl records, --info and --check.
#ifndef DBFEXPORT_FORMATS_JSON_TEXT_H
#define DBFEXPORT_FORMATS_JSON_TEXT_H

#include <string_view>

#include "dbfexport/output/buffer.h"

namespace dbfread::exporter {

// `text` (UTF-8) as a JSON string, quotes included: `"` `\` and the control
// characters escaped, everything else as it is; `prefix` (a key) first, in
// the same write.
void appendJsonString(OutputBuffer& out, std::string_view text, std::string_view prefix = {});

// The inside of a JSON string: `text` escaped, without the quotes.
void appendJsonEscaped(OutputBuffer& out, std::string_view text);

struct ExportShape;

// The key of `column` in a JSON Lines record: `"NAME":`, after a comma but
// for the first column.
void appendJsonKey(const ExportShape& shape, OutputBuffer& out, int column);

}  // namespace dbfread::exporter

#endif
