// Records formatted on one thread or on several, written in order.
#include "dbfexport/runs/chunk_pipeline.h"

#include <cstdlib>
#include <cstring>

#include "dbfexport/table/table_source.h"
#include "platform/output.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kBlockBytes = 1u << 20;    // record bytes read at once on one thread
constexpr std::size_t kChunkBytes = 256u << 10;  // record bytes per chunk on several
constexpr int kSlotsPerThread = 3;               // chunks in flight per worker

std::size_t recordsPer(std::size_t bytes, const Table& table) {
  std::size_t length = describeTable(table).RecordLength;
  return length == 0 || bytes / length == 0 ? 1 : bytes / length;
}

Status runAlone(RecordRun& run, OutputBuffer& out) {
  ChunkWorker worker;
  initWorker(worker, *run.Source, *run.Shape, *run.Format, run.IncludeDeleted);
  std::size_t capacity = recordsPer(kBlockBytes, *run.Source);
  std::size_t recordLength = describeTable(*run.Source).RecordLength;
  std::uint64_t left = run.Limit;
  std::uint64_t read = 0;
  Status status = Status::Ok;
  while (left > 0) {
    RecordBlock block{};
    status = nextRecords(*run.Source, capacity, block, run.Failure);
    if (status != Status::Ok) {
      break;
    }
    std::uint64_t exported = 0;
    std::size_t count = recordsWithin(*run.Source, block, run.IncludeDeleted, left, exported);
    left -= exported;
    run.Exported += exported;
    status = formatRecords(worker, block, 0, count, out);
    if (status != Status::Ok) {
      run.Failure = worker.Failure;
      break;
    }
    read += count;
    updateProgress(*run.Shown, read, read * recordLength);
  }
  run.Defects = worker.Defects;
  addDecoderCounts(run.Texts, decoderCounts(*worker.Values));
  freeWorker(worker);
  return status == Status::End ? Status::Ok : status;
}

enum class SlotState : std::uint8_t { Free, Ready, Taken, Done };

struct Slot {
  unsigned char* Records =
      nullptr;  // read into here: the reader's own last only until its next read
  RecordBlock Block{};
  std::size_t Count = 0;
  std::size_t Stopped = 0;  // records formatted; the rest are the writing thread's
  OutputBuffer Formatted;
  SlotState State = SlotState::Free;
  Status Result = Status::Ok;
  Error Failure{};
};

struct Pipeline {
  RecordRun* Run;
  Slot* Slots;
  int SlotCount;
  std::uint64_t Published = 0;  // chunks handed to the workers
  std::uint64_t Taken = 0;      // chunks a worker took
  bool Finished = false;        // no chunk will follow
  platform::Mutex Lock;
  platform::Condition Changed;
};

struct WorkerStart {
  Pipeline* Line;
  ChunkWorker Worker;
  platform::Thread Thread;
  bool Started = false;
};

void workerBody(void* argument) {
  WorkerStart& start = *static_cast<WorkerStart*>(argument);
  Pipeline& line = *start.Line;
  platform::lock(line.Lock);
  for (;;) {
    while (line.Taken == line.Published && !line.Finished) {
      platform::wait(line.Changed, line.Lock);
    }
    if (line.Taken == line.Published) {
      break;
    }
    Slot& slot = line.Slots[line.Taken++ % static_cast<std::uint64_t>(line.SlotCount)];
    slot.State = SlotState::Taken;
    platform::unlock(line.Lock);
    slot.Formatted.Size = 0;
    slot.Result = formatRecords(start.Worker, slot.Block, 0, slot.Count, slot.Formatted);
    slot.Stopped = start.Worker.Stopped;
    slot.Failure = start.Worker.Failure;
    platform::lock(line.Lock);
    slot.State = SlotState::Done;
    platform::wakeAll(line.Changed);
  }
  platform::unlock(line.Lock);
}

// Copies the next block into `slot`; End after the last or at the limit.
Status fillSlot(RecordRun& run, Slot& slot, std::size_t capacity, std::uint64_t& left) {
  // Only this thread reads and counts; the workers never touch `run`.
  if (left == 0) {
    return Status::End;
  }
  RecordBlock block{};
  Status status = nextRecordsInto(*run.Source, slot.Records, capacity, block, run.Failure);
  if (status != Status::Ok) {
    return status;
  }
  std::uint64_t exported = 0;
  slot.Count = recordsWithin(*run.Source, block, run.IncludeDeleted, left, exported);
  left -= exported;
  run.Exported += exported;
  slot.Block = RecordBlock{block.FirstNumber, block.FirstOffset, slot.Records, slot.Count};
  return Status::Ok;
}

Status runTogether(RecordRun& run, OutputBuffer& out) {
  std::size_t recordLength = describeTable(*run.Source).RecordLength;
  std::size_t capacity = recordsPer(kChunkBytes, *run.Source);
  Pipeline line{};
  line.Run = &run;
  line.SlotCount = run.Threads * kSlotsPerThread;
  line.Slots =
      static_cast<Slot*>(std::calloc(static_cast<std::size_t>(line.SlotCount), sizeof(Slot)));
  WorkerStart* workers = static_cast<WorkerStart*>(
      std::calloc(static_cast<std::size_t>(run.Threads), sizeof(WorkerStart)));
  if (line.Slots == nullptr || workers == nullptr) {
    outOfMemory();
  }
  for (int s = 0; s < line.SlotCount; ++s) {
    line.Slots[s].Records =
        static_cast<unsigned char*>(std::malloc(capacity * (recordLength ? recordLength : 1)));
    if (line.Slots[s].Records == nullptr) {
      outOfMemory();
    }
    initBuffer(line.Slots[s].Formatted, kChunkBytes * 2, nullptr);
  }
  platform::initMutex(line.Lock);
  platform::initCondition(line.Changed);
  // Every worker's memory is taken before any thread runs: a thread's first
  // allocation may reserve an arena of its own (64 MiB in the GNU C library),
  // which under a limit on address space would leave none for the workers
  // still to come. A thread that cannot be made is done without.
  for (int w = 0; w < run.Threads; ++w) {
    workers[w].Line = &line;
    initWorker(workers[w].Worker, *run.Source, *run.Shape, *run.Format, run.IncludeDeleted);
    workers[w].Worker.ForChunks = true;
  }
  int started = 0;
  for (int w = 0; w < run.Threads; ++w) {
    workers[w].Started = platform::startThread(workers[w].Thread, workerBody, &workers[w]);
    started += workers[w].Started ? 1 : 0;
  }

  ChunkWorker writer;  // this thread's, for what a chunk could not hold
  // Records per chunk: fewer while chunks stop for their size (long memos),
  // so that the workers keep the work; back to all as they stop no more.
  std::size_t chunkRecords = capacity;
  Status status = Status::Ok;
  // No thread could start: everything stays on this one.
  bool alone = started == 0;
  std::uint64_t left = run.Limit;
  std::uint64_t written = 0;
  std::uint64_t read = 0;
  bool ended = alone;
  for (;;) {
    platform::lock(line.Lock);
    Slot& next = line.Slots[written % static_cast<std::uint64_t>(line.SlotCount)];
    bool nextDone = written < line.Published && next.State == SlotState::Done;
    bool room = line.Published - written < static_cast<std::uint64_t>(line.SlotCount);
    platform::unlock(line.Lock);
    if (!nextDone && room && !ended && status == Status::Ok) {
      Slot& slot = line.Slots[line.Published % static_cast<std::uint64_t>(line.SlotCount)];
      Status filled = fillSlot(run, slot, chunkRecords, left);
      if (filled == Status::Ok) {
        read += slot.Count;
        updateProgress(*run.Shown, read, read * recordLength);
        platform::lock(line.Lock);
        slot.State = SlotState::Ready;
        ++line.Published;
        platform::wakeAll(line.Changed);
        platform::unlock(line.Lock);
      } else {
        ended = true;
        if (filled != Status::End) {
          status = filled;
        }
      }
      continue;
    }
    if (written == line.Published) {
      break;
    }
    platform::lock(line.Lock);
    while (next.State != SlotState::Done) {
      platform::wait(line.Changed, line.Lock);
    }
    platform::unlock(line.Lock);
    if (status == Status::Ok && next.Result != Status::Ok) {
      status = next.Result;
      run.Failure = next.Failure;
      ended = true;
    }
    if (status == Status::Ok) {
      appendLarge(out, next.Formatted.Data, next.Formatted.Size);
      if (next.Stopped < next.Count && next.Stopped > 0) {
        chunkRecords = next.Stopped;
      } else if (next.Stopped == next.Count && chunkRecords < capacity) {
        chunkRecords = chunkRecords * 2 < capacity ? chunkRecords * 2 : capacity;
      }
      // What the chunk could not hold goes straight out from here.
      if (next.Stopped < next.Count) {
        if (writer.Values == nullptr) {
          initWorker(writer, *run.Source, *run.Shape, *run.Format, run.IncludeDeleted);
        }
        status = formatRecords(writer, next.Block, next.Stopped, next.Count, out);
        if (status != Status::Ok) {
          run.Failure = writer.Failure;
          ended = true;
        }
      }
    }
    next.State = SlotState::Free;
    ++written;
  }

  platform::lock(line.Lock);
  line.Finished = true;
  platform::wakeAll(line.Changed);
  platform::unlock(line.Lock);
  for (int w = 0; w < run.Threads; ++w) {
    if (workers[w].Started) {
      platform::joinThread(workers[w].Thread);
    }
    run.Defects += workers[w].Worker.Defects;
    addDecoderCounts(run.Texts, decoderCounts(*workers[w].Worker.Values));
    freeWorker(workers[w].Worker);
  }
  run.Defects += writer.Defects;
  freeWorker(writer);
  for (int s = 0; s < line.SlotCount; ++s) {
    std::free(line.Slots[s].Records);
    freeBuffer(line.Slots[s].Formatted);
  }
  platform::destroyCondition(line.Changed);
  platform::destroyMutex(line.Lock);
  std::free(line.Slots);
  std::free(workers);
  return alone ? runAlone(run, out) : status;
}

}  // namespace

Status runRecords(RecordRun& run, OutputBuffer& out) {
  // No more workers than the table has chunks: each thread costs its stack
  // and, in most C libraries, an allocation arena of its own.
  const TableDescription& table = describeTable(*run.Source);
  std::uint64_t records = table.FileRecordCount >= 0
                              ? static_cast<std::uint64_t>(table.FileRecordCount)
                              : table.HeaderRecordCount;
  if (run.Limit < records) {
    records = run.Limit;  // deleted records may take a few more
  }
  std::uint64_t chunks =
      (records + recordsPer(kChunkBytes, *run.Source) - 1) / recordsPer(kChunkBytes, *run.Source);
  if (run.Threads <= 1 || chunks <= 1) {
    return runAlone(run, out);
  }
  if (chunks < static_cast<std::uint64_t>(run.Threads)) {
    run.Threads = static_cast<int>(chunks);
  }
  return runTogether(run, out);
}

}  // namespace dbfread::exporter
