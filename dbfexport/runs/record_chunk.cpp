// Records turned into a format's bytes.
#include "dbfexport/runs/record_chunk.h"

#include <cstdlib>
#include <cstring>

#include "dbfexport/table/table_source.h"

namespace dbfread::exporter {

namespace {

// Turns the records of a block into formatted bytes. formatRecords walks the block and hands each
// record it keeps to formatRecord, which reads the values into the worker's cells and passes them
// to the format's functions; resolveMemo first replaces a memo reference with its contents. The
// outcome tells the caller whether the cell still has to be written, already went out in pieces,
// or must be left to another thread. initWorker must run before formatRecords, and freeWorker
// after the last use.
enum class MemoOutcome : std::uint8_t { Whole, Written, TooLarge };

// Reads a memo value's contents: whole into the worker's buffer, the value
// then Text (or Bytes) over them; or, past kWholeMemoBytes, in pieces to the
// format (Written), unless the worker formats chunks (TooLarge).
Status resolveMemo(ChunkWorker& worker, const Record& record, int field, Value& value,
                   OutputBuffer& out, MemoOutcome& outcome) {
  const ExportShape& shape = *worker.Shape;
  const RecordFormat& format = *worker.Format;
  OutputBuffer& held = worker.Memo;
  held.Size = 0;
  bool bytes = value.Binary;
  bool streaming = false;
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
    append(held, piece);
    // Pieces pile up until the buffer passes 1,048,576 bytes; a memo of exactly that size is still
    // held whole. After a flush the count starts again from the few bytes kept back, so later
    // pieces are batched too.
    if (held.Size <= kWholeMemoBytes) {
      continue;
    }
    if (worker.ForChunks) {
      outcome = MemoOutcome::TooLarge;
      return Status::Ok;
    }
    if (!streaming) {
      format.BeginPieces(shape, out, field + shape.FirstField, bytes);
      streaming = true;
    }
    // Bytes go in whole groups of three: base64 pads only at the end.
    std::size_t given = bytes ? held.Size / 3 * 3 : held.Size;
    // With 1,048,577 bytes of binary held, 1,048,575 go out and 2 move to the front, to be joined
    // by the next piece.
    format.Piece(shape, out, std::string_view(held.Data, given), bytes);
    std::memmove(held.Data, held.Data + given, held.Size - given);
    held.Size -= given;
  }
  if (streaming) {
    if (held.Size > 0) {
      format.Piece(shape, out, std::string_view(held.Data, held.Size), bytes);
    }
    format.EndPieces(shape, out, bytes);
    outcome = MemoOutcome::Written;
    return Status::Ok;
  }
  value.Type = bytes ? ValueType::Bytes : ValueType::Text;
  // The text points into the worker's memo buffer, so the cell must be written before the next
  // memo is read over it.
  value.Text = std::string_view(held.Data, held.Size);
  outcome = MemoOutcome::Whole;
  return Status::Ok;
}

// Formats one record; TooLarge when a worker for chunks met a large memo.
Status formatRecord(ChunkWorker& worker, const Record& record, OutputBuffer& out,
                    MemoOutcome& outcome) {
  const ExportShape& shape = *worker.Shape;
  const RecordFormat& format = *worker.Format;
  int fields = shape.ColumnCount - shape.FirstField;
  outcome = MemoOutcome::Whole;
  // Row gets the whole record at once, and only after its values were read, so a failure here adds
  // no bytes.
  if (worker.WithoutMemos && format.Row != nullptr) {
    Status status =
        readValues(*worker.Source, *worker.Values, record, worker.Cells, worker.Failure);
    if (status == Status::Ok) {
      format.Row(shape, out, record.Deleted, worker.Cells, fields);
    }
    return status;
  }
  format.BeginRecord(shape, out, record.Deleted);
  Status status = readValues(*worker.Source, *worker.Values, record, worker.Cells, worker.Failure);
  if (status != Status::Ok) {
    return status;
  }
  for (int f = 0; f < fields; ++f) {
    Value& value = worker.Cells[f];
    MemoOutcome memo = MemoOutcome::Whole;
    if (value.Type == ValueType::Memo) {
      status = resolveMemo(worker, record, f, value, out, memo);
      if (status != Status::Ok) {
        return status;
      }
      if (memo == MemoOutcome::TooLarge) {
        outcome = memo;
        return Status::Ok;
      }
    }
    if (memo == MemoOutcome::Whole) {
      format.Cell(shape, out, f + shape.FirstField, value);
    }
  }
  format.EndRecord(shape, out);
  return Status::Ok;
}

}  // namespace

void initWorker(ChunkWorker& worker, const Table& table, const ExportShape& shape,
                const RecordFormat& format, bool includeDeleted) {
  worker.Source = &table;
  worker.Shape = &shape;
  worker.Format = &format;
  worker.IncludeDeleted = includeDeleted;
  // The decoder is given the address of this worker's Defects, so the worker must stay where it is
  // while the decoder is in use.
  worker.Values = newDecoder(countDefect, &worker.Defects);
  int fields = fieldCount(table);
  worker.WithoutMemos = true;
  for (int f = 0; f < fields; ++f) {
    worker.WithoutMemos = worker.WithoutMemos && !describeField(table, f).IsMemo;
  }
  // At least one cell is asked for, since malloc(0) may return null and would pass for running out
  // of memory.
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

Status formatRecords(ChunkWorker& worker, const RecordBlock& block, std::size_t first,
                     std::size_t count, OutputBuffer& out) {
  worker.Stopped = count;
  for (std::size_t i = first; i < count; ++i) {
    Record record = blockRecord(*worker.Source, block, i);
    if (record.Deleted && !worker.IncludeDeleted) {
      continue;
    }
    // Tested before a record is formatted, so a chunk can pass the limit by up to one record's
    // bytes; skipped deleted records never cause a stop.
    if (worker.ForChunks && out.Size >= kChunkOutputBytes) {
      worker.Stopped = i;
      return Status::Ok;
    }
    // A record left to another thread leaves neither bytes nor defects.
    std::size_t size = out.Size;
    std::uint64_t defects = worker.Defects;
    MemoOutcome outcome = MemoOutcome::Whole;
    Status status = formatRecord(worker, record, out, outcome);
    if (status != Status::Ok) {
      return status;
    }
    if (outcome == MemoOutcome::TooLarge) {
      // Cutting Size back drops the record's beginning and the cells already written, and Stopped
      // names it as the first record not formatted.
      out.Size = size;
      worker.Defects = defects;
      worker.Stopped = i;
      return Status::Ok;
    }
  }
  return Status::Ok;
}

std::size_t recordsWithin(const Table& table, const RecordBlock& block, bool includeDeleted,
                          std::uint64_t limit, std::uint64_t& exported) {
  exported = 0;
  std::size_t i = 0;
  // With limit 2 and records live, deleted, live, live, three are taken and two exported; a limit
  // of 0 takes none.
  for (; i < block.Count && exported < limit; ++i) {
    if (includeDeleted || !blockRecord(table, block, i).Deleted) {
      ++exported;
    }
  }
  return i;
}

}  // namespace dbfread::exporter
