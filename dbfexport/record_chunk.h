// A run of records turned into a format's bytes: each value read, memos
// resolved to their whole contents, and the defects counted. The same code
// for one thread and for many, so that both give the same bytes.
#ifndef DBFEXPORT_RECORD_CHUNK_H
#define DBFEXPORT_RECORD_CHUNK_H

#include <cstddef>
#include <cstdint>

#include "dbfexport/export_shape.h"
#include "dbfexport/formats/record_format.h"
#include "dbfexport/output_buffer.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

// One thread's means of formatting records: its own decoder and memo buffer.
struct ChunkWorker {
  const Table* Source = nullptr;
  const ExportShape* Shape = nullptr;
  const RecordFormat* Format = nullptr;
  bool IncludeDeleted = false;
  Decoder* Values = nullptr;  // owned, with the handler counting into Defects
  Value* Cells = nullptr;     // owned, one per field: a record's values
  OutputBuffer Memo;          // a memo's contents, read whole
  std::uint64_t Defects = 0;
  Error Failure{};
};

void initWorker(ChunkWorker& worker, const Table& table, const ExportShape& shape,
                const RecordFormat& format, bool includeDeleted);
void freeWorker(ChunkWorker& worker);

// Formats the first `count` records of `block` into `out`, the deleted ones
// only when asked for. Ok, or SystemError with worker.Failure set.
Status formatRecords(ChunkWorker& worker, const RecordBlock& block, std::size_t count,
                     OutputBuffer& out);

// How many of the first records of `block` to take so that at most `limit`
// of them are exported; `exported` says how many are.
std::size_t recordsWithin(const Table& table, const RecordBlock& block, bool includeDeleted,
                          std::uint64_t limit, std::uint64_t& exported);

}  // namespace dbfread::exporter

#endif
