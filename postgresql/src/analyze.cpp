// ANALYZE: records chosen at random by their positions, each read where it
// lies, those the table's option deleted leaves out counted as dead rows.
#include "postgresql/src/analyze.h"

#include "postgresql/src/column_binding.h"

namespace dbf_fdw {

namespace {

// ANALYZE's page count is the bytes of the records to read in units of BLCKSZ, worked out in
// double so that the product cannot overflow, and held between 1 and MaxBlockNumber before the
// cast. With 8192-byte blocks, 1000 records of 100 bytes give 100000 / 8192 = 12.2, cut to 12.
BlockNumber pagesOf(const OpenedTable* table) {
  double bytes = static_cast<double>(recordsToRead(table)) *
                 dbfread::describeTable(*table->Table).RecordLength;
  return static_cast<BlockNumber>(Min(Max(bytes / BLCKSZ, 1.0), double{MaxBlockNumber}));
}

// Where `deleted` is neither Include nor Only, the inner comparison is false, so just the records
// that are not deleted are kept.
bool keepsRecord(DeletedRecords deleted, bool isDeleted) {
  return deleted == DeletedRecords::Include || (deleted == DeletedRecords::Only) == isDeleted;
}

int sampleRows(Relation relation, int level, HeapTuple* rows, int wanted, double* totalRows,
               double* deadRows) {
  TupleDesc descriptor = RelationGetDescr(relation);
  TableOptions options = foreignTableOptions(RelationGetRelid(relation));
  MemoryContext caller = CurrentMemoryContext;
  // `scan` holds the table, the bindings and the two arrays until the end; `row` holds the values
  // of one record and is emptied after each tuple.
  MemoryContext scan = AllocSetContextCreate(caller, "dbf_fdw analyze", ALLOCSET_DEFAULT_SIZES);
  MemoryContext row = AllocSetContextCreate(caller, "dbf_fdw analyze row", ALLOCSET_DEFAULT_SIZES);
  MemoryContextSwitchTo(scan);
  OpenedTable* table = openTable(options, scan);
  List* every = NIL;
  for (AttrNumber a = 1; a <= descriptor->natts; ++a) {
    every = lappend_int(every, a);
  }
  Bindings bindings = bindColumns(relation, table, options.Deleted, every);
  Datum* values = static_cast<Datum*>(palloc0(sizeof(Datum) * Max(descriptor->natts, 1)));
  bool* nulls = static_cast<bool*>(palloc(sizeof(bool) * Max(descriptor->natts, 1)));
  // The sampler counts in 32-bit block numbers, so records past MaxBlockNumber are neither sampled
  // nor part of the estimates.
  uint64 records = Min(recordsToRead(table), uint64{MaxBlockNumber});

  BlockSamplerData sampler;
  BlockSampler_Init(&sampler, static_cast<BlockNumber>(records), wanted,
                    pg_prng_uint32(&pg_global_prng_state));
  int taken = 0;
  double live = 0;
  double dead = 0;
  while (BlockSampler_HasMore(&sampler)) {
    BlockNumber position = BlockSampler_Next(&sampler);
    vacuum_delay_point();
    dbfread::Error error{};
    dbfread::Record record;
    // The sampler's positions start at 0, the reader's record numbers at 1.
    dbfread::Status status = dbfread::seekRecord(*table->Table, uint64{position} + 1, error);
    if (status == dbfread::Status::Ok) {
      status = dbfread::nextRecord(*table->Table, record, error);
    }
    if (status == dbfread::Status::End) {
      break;  // the file is shorter than it was a moment ago
    }
    if (status != dbfread::Status::Ok) {
      error.Code = status;
      reportReadFailure(table, error, "read");
    }
    if (!keepsRecord(options.Deleted, record.Deleted)) {
      // A dead record uses up one of the `wanted` positions without giving a row, so `taken` can
      // end below `wanted`.
      ++dead;
      continue;
    }
    ++live;
    MemoryContextSwitchTo(row);
    // Attributes without a binding, such as dropped columns, stay null in the tuple.
    memset(nulls, true, sizeof(bool) * static_cast<std::size_t>(descriptor->natts));
    for (int c = 0; c < bindings.Count; ++c) {
      const ColumnBinding& binding = bindings.Columns[c];
      nulls[binding.Attribute] =
          !columnDatum(bindings, binding, table, record, values[binding.Attribute]);
    }
    // The tuple must outlive this function, so it is formed in the caller's context; it copies the
    // values, which lets `row` be reset.
    MemoryContextSwitchTo(caller);
    rows[taken++] = heap_form_tuple(descriptor, values, nulls);
    MemoryContextReset(row);
  }
  // The sample's shares are scaled to the whole file and rounded: 90 live and 10 dead out of 1000
  // records give 900 and 100.
  double sampled = live + dead;
  *totalRows = sampled > 0 ? floor(records * live / sampled + 0.5) : 0;
  *deadRows = sampled > 0 ? floor(records * dead / sampled + 0.5) : 0;
  ereport(level, (errmsg("\"%s\": DBF file \"%s\" holds %llu records; %d rows in sample, %.0f "
                         "estimated rows",
                         RelationGetRelationName(relation), table->Path,
                         static_cast<unsigned long long>(records), taken, *totalRows)));
  // If no record was kept, `scan` is still the current context here and must be left before it is
  // deleted.
  MemoryContextSwitchTo(caller);
  MemoryContextDelete(row);
  MemoryContextDelete(scan);
  return taken;
}

}  // namespace

bool analyzeTable(Relation relation, AcquireSampleRowsFunc* sampler, BlockNumber* pages) {
  TableOptions options = foreignTableOptions(RelationGetRelid(relation));
  MemoryContext probe =
      AllocSetContextCreate(CurrentMemoryContext, "dbf_fdw analyze size", ALLOCSET_DEFAULT_SIZES);
  // This table is opened for its size alone; sampleRows opens its own when ANALYZE calls it.
  OpenedTable* table = openTable(options, probe);
  *pages = pagesOf(table);
  MemoryContextDelete(probe);
  *sampler = sampleRows;
  return true;
}

}  // namespace dbf_fdw
