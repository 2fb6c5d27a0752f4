// Records turned into a format's bytes.
#include "dbfexport/record_chunk.h"

#include <cstdlib>

#include "dbfexport/table_source.h"

namespace dbfread::exporter {

namespace {

// Replaces a memo value by its contents, read whole into the worker's buffer.
Status resolveMemo(ChunkWorker& worker, const Record& record, int field, Value& value) {
  // Each memo reuses the buffer, so the text of the previous one is lost here. formatRecords
  // therefore hands a cell to the format before it resolves the next.
  worker.Memo.Size = 0;
  MemoCursor cursor = beginMemo(value, record, field);
  for (;;) {
    std::string_view piece;
    Status status = readMemoPiece(*worker.Source, *worker.Values, cursor, piece, worker.Failure);
    if (status == Status::End) {
      break;
    }
    if (status != Status::Ok) {
      return status;
    }
    append(worker.Memo, piece);
  }
  bool binary = value.Binary;
  value.Type = binary ? ValueType::Bytes : ValueType::Text;
  // Set after the last append, when Data and Size are final. The view is good until the next memo
  // is read or the worker is freed.
  value.Text = std::string_view(worker.Memo.Data, worker.Memo.Size);
  return Status::Ok;
}

}  // namespace

void initWorker(ChunkWorker& worker, const Table& table, const ExportShape& shape,
                const RecordFormat& format, bool includeDeleted) {
  // The worker stores only pointers, so the table, shape and format must outlive it.
  worker.Source = &table;
  worker.Shape = &shape;
  worker.Format = &format;
  worker.IncludeDeleted = includeDeleted;
  // The decoder is given the address of Defects, so the worker must stay where it is while the
  // decoder is in use.
  worker.Values = newDecoder(countDefect, &worker.Defects);
  int fields = fieldCount(table);
  // Asks for at least one cell, since malloc(0) may return null and would look like exhausted
  // memory.
  worker.Cells = static_cast<Value*>(
      std::malloc(sizeof(Value) * static_cast<std::size_t>(fields > 0 ? fields : 1)));
  if (worker.Cells == nullptr) {
    outOfMemory();
  }
  initBuffer(worker.Memo, kOutputBlockSize, nullptr);
  worker.Defects = 0;
}

void freeWorker(ChunkWorker& worker) {
  std::free(worker.Values);
  worker.Values = nullptr;
  std::free(worker.Cells);
  worker.Cells = nullptr;
  freeBuffer(worker.Memo);
}

// Appends the first `count` records of the block to `out`, reusing the worker's cells for each
// one. `count` takes in skipped deleted records, as the result of recordsWithin does.
Status formatRecords(ChunkWorker& worker, const RecordBlock& block, std::size_t count,
                     OutputBuffer& out) {
  const ExportShape& shape = *worker.Shape;
  const RecordFormat& format = *worker.Format;
  // Columns before FirstField have no table field: with 6 columns and FirstField 1 there are 5
  // fields, and cell 0 goes to column 1.
  int fields = shape.ColumnCount - shape.FirstField;
  for (std::size_t i = 0; i < count; ++i) {
    Record record = blockRecord(*worker.Source, block, i);
    if (record.Deleted && !worker.IncludeDeleted) {
      continue;
    }
    // Written before the values are read, so after a failure `out` ends in an unfinished record,
    // behind the complete ones.
    format.BeginRecord(shape, out, record.Deleted);
    Status status =
        readValues(*worker.Source, *worker.Values, record, worker.Cells, worker.Failure);
    if (status != Status::Ok) {
      return status;
    }
    for (int f = 0; f < fields; ++f) {
      Value& value = worker.Cells[f];
      if (value.Type == ValueType::Memo) {
        status = resolveMemo(worker, record, f, value);
        if (status != Status::Ok) {
          return status;
        }
      }
      format.Cell(shape, out, f + shape.FirstField, value);
    }
    format.EndRecord(shape, out);
  }
  return Status::Ok;
}

// Returns how many records to take from the block so that at most `limit` are exported, and sets
// `exported` to how many of them count. With a limit of 2 and the records live, deleted, live,
// live, deleted ones left out, it returns 3 and exports 2. A limit of 0 returns 0.
std::size_t recordsWithin(const Table& table, const RecordBlock& block, bool includeDeleted,
                          std::uint64_t limit, std::uint64_t& exported) {
  exported = 0;
  std::size_t i = 0;
  for (; i < block.Count && exported < limit; ++i) {
    if (includeDeleted || !blockRecord(table, block, i).Deleted) {
      ++exported;
    }
  }
  return i;
}

}  // namespace dbfread::exporter
