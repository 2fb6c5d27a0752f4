// A run of records turned into a format's bytes: each value read, memos
// resolved to their contents, and the defects counted. The same code for one
// thread and for many, so that both give the same bytes.
//
// Memory stays bounded whatever a memo's size: a memo up to kWholeMemoBytes
// is held whole and written as any value; a longer one goes to the format in
// pieces, straight into the buffer that writes them out. A worker that
// formats a chunk for another thread to write (ForChunks) never takes such
// a memo, nor grows its chunk past kChunkOutputBytes: it stops before the
// record, and the rest of the chunk is formatted where the bytes go out.
#ifndef DBFEXPORT_RUNS_RECORD_CHUNK_H
#define DBFEXPORT_RUNS_RECORD_CHUNK_H

#include <cstddef>
#include <cstdint>

#include "dbfexport/formats/record_format.h"
#include "dbfexport/output/buffer.h"
#include "dbfexport/table/export_shape.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

inline constexpr std::size_t kWholeMemoBytes = 1u << 20;    // memo contents held whole at most
inline constexpr std::size_t kChunkOutputBytes = 4u << 20;  // a chunk's formatted bytes, about

// One thread's means of formatting records: its own decoder and memo buffer.
struct ChunkWorker {
  const Table* Source = nullptr;
  const ExportShape* Shape = nullptr;
  const RecordFormat* Format = nullptr;
  bool IncludeDeleted = false;
  Decoder* Values = nullptr;  // owned, with the handler counting into Defects
  Value* Cells = nullptr;     // owned, one per field: a record's values
  OutputBuffer Memo;          // a memo's contents, read whole up to kWholeMemoBytes
  std::uint64_t Defects = 0;
  Error Failure{};
  bool WithoutMemos = false;  // no field holds a memo: a format may write a record at once
  bool ForChunks = false;     // formats chunks held in memory for another thread
  std::size_t Stopped = 0;    // after formatRecords: the records formatted
};

void initWorker(ChunkWorker& worker, const Table& table, const ExportShape& shape,
                const RecordFormat& format, bool includeDeleted);
void freeWorker(ChunkWorker& worker);

// Formats records `first` to `count` - 1 of `block` into `out`, the deleted
// ones only when asked for. Ok, or SystemError with worker.Failure set. For
// chunks it may stop early (see above): worker.Stopped says where, `count`
// when it did not.
Status formatRecords(ChunkWorker& worker, const RecordBlock& block, std::size_t first,
                     std::size_t count, OutputBuffer& out);

// How many of the first records of `block` to take so that at most `limit`
// of them are exported; `exported` says how many are.
std::size_t recordsWithin(const Table& table, const RecordBlock& block, bool includeDeleted,
                          std::uint64_t limit, std::uint64_t& exported);

}  // namespace dbfread::exporter

#endif
