// A table's records formatted on several threads: the calling thread reads
// blocks of records and writes the formatted chunks out in order, the
// workers format them. The bytes are those of one thread.
#ifndef DBFEXPORT_RUNS_CHUNK_PIPELINE_H
#define DBFEXPORT_RUNS_CHUNK_PIPELINE_H

#include <cstdint>

#include "dbfexport/output/buffer.h"
#include "dbfexport/progress.h"
#include "dbfexport/runs/record_chunk.h"
#include "dbfread/values.h"

namespace dbfread::exporter {

struct RecordRun {
  Table* Source;
  const ExportShape* Shape;
  const RecordFormat* Format;
  bool IncludeDeleted;
  std::uint64_t Limit;
  int Threads;  // 1: all on the calling thread
  Progress* Shown;
  // Results.
  std::uint64_t Defects = 0;   // value defects
  DecoderCounts Texts{};       // how the text values decoded, every thread's
  std::uint64_t Exported = 0;  // records written
  Error Failure{};             // when not Ok
};

// Formats every record (up to the limit) into `out`. Ok or SystemError.
Status runRecords(RecordRun& run, OutputBuffer& out);

}  // namespace dbfread::exporter

#endif
