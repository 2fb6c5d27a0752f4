// The foreign scan: records read in order, or in ranges claimed from shared
// memory by each process of a parallel scan; the columns the query uses
// decoded into the scan's tuple; the defects met told once, at the end.
#include "postgresql/src/scan.h"

#include "postgresql/src/plan_private.h"

namespace dbf_fdw {

namespace {

// A range a process claims: about one of the reader's large reads.
constexpr uint64 kRangeBytes = 1u << 20;

// Include leaves the switch for the return at the end, so a record is kept whatever its mark.
bool keeps(DeletedRecords deleted, bool isDeleted) {
  switch (deleted) {
    case DeletedRecords::Skip:
      return !isDeleted;
    case DeletedRecords::Only:
      return isDeleted;
    case DeletedRecords::Include:
      break;
  }
  return true;
}

// PostgreSQL calls this for each message raised while iterateScan has it on error_context_stack,
// notices as well as errors. With no column being decoded it adds no line.
void describeValue(void* argument) {
  const ScanState* state = static_cast<const ScanState*>(argument);
  if (state->CurrentColumn != nullptr) {
    errcontext("DBF file \"%s\", record %llu, column %s", state->Table->Path,
               static_cast<unsigned long long>(state->CurrentRecord), state->CurrentColumn);
  }
}

// The next record of the scan: in order, or from the ranges this process
// claims; false after the last.
bool nextRecord(ScanState* state, dbfread::Record& record) {
  // Filled by the reader when it fails; not cleared for every record.
  dbfread::Error error;
  SharedScan* shared = state->Shared;
  // Each turn returns a record, ends the scan or, in a parallel scan only, gives up a range that
  // ended early and claims another.
  for (;;) {
    if (shared != nullptr && state->RangeNext >= state->RangeEnd) {
      // The atomic add returns the value before it, so no two processes get the same range. The
      // counter may run past RecordLimit, which is how later claims learn that nothing is left.
      uint64 start = pg_atomic_fetch_add_u64(&shared->NextRecord, shared->RangeRecords);
      if (start >= shared->RecordLimit) {
        return false;
      }
      state->RangeNext = start;
      // The last range is cut at the limit. With RangeRecords 1000 and RecordLimit 2500 the claims
      // start at 0, 1000 and 2000, the third ends at 2500, and the next one gets 3000 and stops.
      state->RangeEnd = Min(start + shared->RangeRecords, shared->RecordLimit);
      // Ranges count records from 0 and seekRecord from 1. One seek for a range is enough, since
      // its records are then read in order.
      dbfread::Status status = dbfread::seekRecord(*state->Table->Table, start + 1, error);
      if (status != dbfread::Status::Ok) {
        error.Code = status;
        reportReadFailure(state->Table, error, "position in");
      }
    }
    dbfread::Status status = dbfread::nextRecord(*state->Table->Table, record, error);
    if (status == dbfread::Status::Ok) {
      // Only a parallel scan looks at RangeNext; a serial one just counts it up.
      ++state->RangeNext;
      return true;
    }
    if (status != dbfread::Status::End) {
      error.Code = status;
      reportReadFailure(state->Table, error, "read");
    }
    // For a serial scan the end of the table is the end of the scan.
    if (shared == nullptr) {
      return false;
    }
    // The file is shorter than when the leader opened it: the range is done.
    state->RangeNext = state->RangeEnd;
  }
}

// A running total of this process alone: defects of its records and of the values it decoded. The
// structure's are not in it, since beginScan moves them out of RecordDefects.
uint64 ownDefects(const ScanState* state) {
  return state->Table->RecordDefects + dbfread::decoderCounts(*state->Table->Decoder).Defects;
}

// A worker's counts since it last added them, added to the shared ones.
void addToShared(ScanState* state) {
  SharedScan* shared = state->Shared;
  if (shared == nullptr) {
    return;
  }
  // The totals are read once and used both for the difference and as the new mark, so that the two
  // agree.
  uint64 defects = ownDefects(state);
  dbfread::DecoderCounts counts = dbfread::decoderCounts(*state->Table->Decoder);
  dbfread::DecoderCounts added = dbfread::decoderCountsSince(state->ReportedCounts, counts);
  pg_atomic_fetch_add_u64(&shared->Defects, defects - state->ReportedDefects);
  pg_atomic_fetch_add_u64(&shared->Utf8Values, added.Utf8Values);
  pg_atomic_fetch_add_u64(&shared->Cp437Values, added.Cp437Values);
  pg_atomic_fetch_add_u64(&shared->DeclaredUtf8Values, added.DeclaredUtf8Values);
  pg_atomic_fetch_add_u64(&shared->DeclaredOtherValues, added.DeclaredOtherValues);
  // A worker comes here from shutdownScan and again from endScan. With 5 defects added the first
  // time and none met since, the second call adds 5 - 5 = 0.
  state->ReportedDefects = defects;
  state->ReportedCounts = counts;
}

// The scan's defects in one message, and what its text says of the code page.
void reportDefects(const ScanState* state) {
  // Three separate parts: the structure's defects from the open, this process's own, and those
  // taken from the workers.
  uint64 defects = state->OpenDefects + ownDefects(state) + state->WorkerDefects;
  dbfread::DecoderCounts counts = dbfread::decoderCounts(*state->Table->Decoder);
  // Added to a local copy, so the advice rests on the text of every process while the state stays
  // as it was.
  dbfread::addDecoderCounts(counts, state->WorkerCounts);
  // Both levels are below ERROR, so ereport returns and endScan goes on to close the table.
  int level = state->Options.Defects == DefectLevel::Warning ? WARNING : NOTICE;
  const char* path = state->Table->Path;
  if (defects > 0) {
    ereport(level, (errmsg("DBF file \"%s\": %llu defect%s, damaged values read as NULL", path,
                           static_cast<unsigned long long>(defects), defects == 1 ? "" : "s"),
                    errhint("dbfexport --check lists each one.")));
  }
  const dbfread::TableDescription& table = dbfread::describeTable(*state->Table->Table);
  dbfread::CodePageAdvice advice = dbfread::codePageAdvice(table, counts);
  unsigned long long values = advice.Values;
  switch (advice.Kind) {
    case dbfread::CodePageAdviceKind::NameThePage:
      // The plural is carried with the verb: 1 gives "1 text value is not UTF-8", 2 gives "2 text
      // values are not UTF-8".
      ereport(level, (errmsg("DBF file \"%s\": %llu text value%s not UTF-8 and read as cp437, "
                             "since the table declares no code page",
                             path, values, values == 1 ? " is" : "s are"),
                      errhint("Name its code page with the option encoding, such as encoding "
                              "'%s' (Windows) or encoding '%s' (DOS).",
                              advice.Suggested[0], advice.Suggested[1])));
      break;
    case dbfread::CodePageAdviceKind::ReadAsUtf8:
      ereport(level, (errmsg("DBF file \"%s\" declares %s, but its %llu non-ASCII text value%s "
                             "valid UTF-8",
                             path, advice.Declared, values, values == 1 ? " is" : "s are all"),
                      errhint("If it was written in UTF-8, read it with the option encoding '%s'.",
                              advice.Suggested[0])));
      break;
    case dbfread::CodePageAdviceKind::None:
      break;
  }
}

// The workers' counts, taken by the leader once they are done and set to 0
// for a later run of the same shared state.
void takeWorkerCounts(ScanState* state) {
  SharedScan* shared = state->Shared;
  // The exchange reads and clears in one step. The result is added, not assigned, because a
  // rescanned node comes here once for each run of its workers.
  state->WorkerDefects += pg_atomic_exchange_u64(&shared->Defects, 0);
  dbfread::DecoderCounts counts{};
  counts.Utf8Values = pg_atomic_exchange_u64(&shared->Utf8Values, 0);
  counts.Cp437Values = pg_atomic_exchange_u64(&shared->Cp437Values, 0);
  counts.DeclaredUtf8Values = pg_atomic_exchange_u64(&shared->DeclaredUtf8Values, 0);
  counts.DeclaredOtherValues = pg_atomic_exchange_u64(&shared->DeclaredOtherValues, 0);
  dbfread::addDecoderCounts(state->WorkerCounts, counts);
}

}  // namespace

// A plain EXPLAIN opens no file and leaves fdw_state null, which endScan and shutdownScan test
// for.
void beginScan(ForeignScanState* node, int flags) {
  if ((flags & EXEC_FLAG_EXPLAIN_ONLY) != 0) {
    return;
  }
  ForeignScan* plan = reinterpret_cast<ForeignScan*>(node->ss.ps.plan);
  Relation relation = node->ss.ss_currentRelation;
  // Zeroed memory is a valid start: Shared is nullptr and the range is empty, so the scan is
  // serial until initializeShared or initializeWorker says otherwise.
  ScanState* state = static_cast<ScanState*>(palloc0(sizeof(ScanState)));
  state->Options = foreignTableOptions(RelationGetRelid(relation));
  state->Table = openTable(state->Options, CurrentMemoryContext);
  // A worker's open meets the structure's defects again: the leader tells them.
  state->OpenDefects = IsParallelWorker() ? 0 : state->Table->RecordDefects;
  // Cleared so that ownDefects does not count the structure's defects a second time.
  state->Table->RecordDefects = 0;
  state->Columns = bindColumns(relation, state->Table, state->Options.Deleted,
                               plannedColumns(plan->fdw_private));
  node->fdw_state = state;
}

TupleTableSlot* iterateScan(ForeignScanState* node) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  TupleTableSlot* slot = node->ss.ss_ScanTupleSlot;
  // An empty slot is what ExecStoreVirtualTuple expects, and returned as it is, it tells the
  // executor that the scan has ended.
  ExecClearTuple(slot);
  dbfread::Record record;
  do {
    // A long run of records that the deletion mark rules out stays in this loop, so a cancelled
    // query has to be noticed here.
    CHECK_FOR_INTERRUPTS();
    if (!nextRecord(state, record)) {
      return slot;
    }
  } while (!keeps(state->Options.Deleted, record.Deleted));

  // The context lives in this frame and must be off the stack before the return. It covers the
  // decoding alone, not the reading of the record.
  ErrorContextCallback context;
  context.callback = describeValue;
  context.arg = state;
  context.previous = error_context_stack;
  error_context_stack = &context;
  state->CurrentRecord = record.Number;
  // All attributes start as NULL, since the loop below sets only the bound columns; the others
  // would keep what an earlier tuple left there.
  memset(slot->tts_isnull, true,
         sizeof(bool) * static_cast<std::size_t>(slot->tts_tupleDescriptor->natts));
  for (int c = 0; c < state->Columns.Count; ++c) {
    const ColumnBinding& binding = state->Columns.Columns[c];
    state->CurrentColumn = binding.AttributeName;
    // columnDatum writes through this reference into the slot; when it returns false the attribute
    // is NULL.
    Datum& datum = slot->tts_values[binding.Attribute];
    slot->tts_isnull[binding.Attribute] =
        !columnDatum(state->Columns, binding, state->Table, record, datum);
  }
  state->CurrentColumn = nullptr;
  error_context_stack = context.previous;
  return ExecStoreVirtualTuple(slot);
}

// In a parallel scan the emptied range is enough: the next record needs a new claim, and a claim
// seeks. The shared counter is rewound by reinitializeShared.
void rescanScan(ForeignScanState* node) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  state->RangeNext = state->RangeEnd = 0;
  if (state->Shared == nullptr) {
    restartTable(state->Table);
  }
}

void endScan(ForeignScanState* node) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  if (state == nullptr) {
    return;
  }
  // A worker only hands its counts on, so the user gets the messages once, from the leader. Both
  // branches read the table's decoder and must come before closeTable.
  if (IsParallelWorker()) {
    addToShared(state);
  } else {
    reportDefects(state);
  }
  closeTable(state->Table);
}

// Each process opens the table for itself in beginScan, and what they share is claimed or added to
// atomically.
bool isParallelSafe(PlannerInfo*, RelOptInfo*, RangeTblEntry*) { return true; }

Size estimateShared(ForeignScanState*, ParallelContext*) { return sizeof(SharedScan); }

void initializeShared(ForeignScanState* node, ParallelContext*, void* coordinate) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  SharedScan* shared = static_cast<SharedScan*>(coordinate);
  const dbfread::TableDescription& table = dbfread::describeTable(*state->Table->Table);
  pg_atomic_init_u64(&shared->NextRecord, 0);
  // Fixed here for all processes, so that they stop at the same record even if the file grows
  // meanwhile.
  shared->RecordLimit = recordsToRead(state->Table);
  // Records of 100 bytes give 1048576 / 100 = 10485 to a range. The inner Max keeps a length of 0
  // from dividing.
  shared->RangeRecords = Max(kRangeBytes / Max(table.RecordLength, 1), 1);
  shared->HeaderLength = table.HeaderLength;
  shared->RecordLength = table.RecordLength;
  pg_atomic_init_u64(&shared->Defects, 0);
  pg_atomic_init_u64(&shared->Utf8Values, 0);
  pg_atomic_init_u64(&shared->Cp437Values, 0);
  pg_atomic_init_u64(&shared->DeclaredUtf8Values, 0);
  pg_atomic_init_u64(&shared->DeclaredOtherValues, 0);
  // From here on the leader claims ranges too, like any worker.
  state->Shared = shared;
  state->RangeNext = state->RangeEnd = 0;
}

void reinitializeShared(ForeignScanState* node, ParallelContext*, void* coordinate) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  SharedScan* shared = static_cast<SharedScan*>(coordinate);
  // Set before takeWorkerCounts, which reads through it; shutdownScan may have cleared it.
  state->Shared = shared;
  takeWorkerCounts(state);
  // Back to the first record for the next run; RecordLimit and RangeRecords stay as first set.
  pg_atomic_write_u64(&shared->NextRecord, 0);
  state->RangeNext = state->RangeEnd = 0;
}

void initializeWorker(ForeignScanState* node, shm_toc*, void* coordinate) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  SharedScan* shared = static_cast<SharedScan*>(coordinate);
  const dbfread::TableDescription& table = dbfread::describeTable(*state->Table->Table);
  // The worker opened the path by itself and may have met a replaced file. A record number leads
  // to the same bytes only if the header and record lengths agree.
  if (table.HeaderLength != shared->HeaderLength || table.RecordLength != shared->RecordLength) {
    ereport(ERROR,
            (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
             errmsg("DBF file \"%s\" changed its structure during the scan", state->Table->Path)));
  }
  state->Shared = shared;
  state->RangeNext = state->RangeEnd = 0;
}

void shutdownScan(ForeignScanState* node) {
  ScanState* state = static_cast<ScanState*>(node->fdw_state);
  if (state == nullptr || state->Shared == nullptr) {
    return;
  }
  if (IsParallelWorker()) {
    // Shared is kept, so that endScan can still add what comes after this.
    addToShared(state);
    return;
  }
  // The workers are done: what they met joins the leader's own.
  takeWorkerCounts(state);
  // The leader lets go of the shared memory here, so a second shutdown finds nothing to take and
  // counts nothing twice.
  state->Shared = nullptr;
}

}  // namespace dbf_fdw
