// --info and --check: a table's structure, or the list of its defects,
// written to an output buffer as text or JSON.
#ifndef DBFEXPORT_REPORTS_TABLE_REPORT_H
#define DBFEXPORT_REPORTS_TABLE_REPORT_H

#include "dbfexport/options.h"
#include "dbfexport/output_buffer.h"

namespace dbfread::exporter {

// Each returns the table's exit status and reports its failures.
int describeStructure(const char* path, const Options& options, OutputBuffer& out);
int listDefects(const char* path, const Options& options, OutputBuffer& out);

// Reads every value of every record, deleted ones too, memos to their end,
// so that the decoder sees all of them: their defects go to `onDefect` (may
// be nullptr), and `counts` are the decoder's. A large memo named by many
// records is read once, the others told what it gave.
Status readEveryValue(Table& table, Decoder& decoder, DefectHandler onDefect, void* context,
                      std::uint64_t& records, DecoderCounts& counts, Error& error);

}  // namespace dbfread::exporter

#endif
