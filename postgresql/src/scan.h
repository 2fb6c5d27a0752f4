// The foreign scan: its state, its records (all of them, or the ranges a
// parallel worker claims), its tuples and its defects.
#ifndef POSTGRESQL_SRC_SCAN_H
#define POSTGRESQL_SRC_SCAN_H

#include "postgresql/src/column_binding.h"

namespace dbf_fdw {

// What the workers of a parallel scan share: the next range of records to
// claim, the count every process reads to, and the counts they met.
struct SharedScan {
  pg_atomic_uint64 NextRecord;  // 0-based index of the first record not claimed
  uint64 RecordLimit;           // records at the leader's open
  uint64 RangeRecords;          // records per claim
  uint16 HeaderLength;          // of the leader's table: a worker's must agree
  uint16 RecordLength;
  pg_atomic_uint64 Defects;
  pg_atomic_uint64 Utf8Values;
  pg_atomic_uint64 Cp437Values;
  pg_atomic_uint64 DeclaredUtf8Values;
  pg_atomic_uint64 DeclaredOtherValues;
};

struct ScanState {
  TableOptions Options;
  OpenedTable* Table;
  Bindings Columns;
  SharedScan* Shared;  // nullptr: the scan reads every record itself
  uint64 RangeNext;    // of the claimed range, the next record to read (0-based)
  uint64 RangeEnd;
  uint64 OpenDefects;      // of the structure, met at the open
  uint64 ReportedDefects;  // record defects already added to the shared counts
  dbfread::DecoderCounts ReportedCounts;
  dbfread::DecoderCounts WorkerCounts;  // the workers', taken at the shutdown
  uint64 WorkerDefects;
  uint64 CurrentRecord;  // for the error context
  const char* CurrentColumn;
};

DBF_FDW_NO_DESTRUCTOR(ScanState);
DBF_FDW_NO_DESTRUCTOR(SharedScan);

// The callbacks of FdwRoutine for the scan.
void beginScan(ForeignScanState* node, int flags);
TupleTableSlot* iterateScan(ForeignScanState* node);
void rescanScan(ForeignScanState* node);
void endScan(ForeignScanState* node);

// The parallel scan's: the shared state's size, made by the leader, reset
// for a rescan, taken by a worker; and the shutdown, where a worker adds its
// counts and the leader takes the workers'.
bool isParallelSafe(PlannerInfo* root, RelOptInfo* relation, RangeTblEntry* entry);
Size estimateShared(ForeignScanState* node, ParallelContext* context);
void initializeShared(ForeignScanState* node, ParallelContext* context, void* coordinate);
void reinitializeShared(ForeignScanState* node, ParallelContext* context, void* coordinate);
void initializeWorker(ForeignScanState* node, shm_toc* toc, void* coordinate);
void shutdownScan(ForeignScanState* node);

}  // namespace dbf_fdw

#endif
