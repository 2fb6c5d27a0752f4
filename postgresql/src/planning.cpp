// The planner's side: the table's size from its header, a plain path and a
// parallel one whose workers share the records out, the columns to decode.
#include "postgresql/src/planning.h"

#include "postgresql/src/opened_table.h"
#include "postgresql/src/plan_private.h"

namespace dbf_fdw {

namespace {

constexpr double kLeaderShare = 0.3;  // of a worker's part the leader loses per worker

// What the planner learns of the table, kept in RelOptInfo.fdw_private.
struct TableFacts {
  TableOptions Options;
  uint64 Records;   // to be read, the deleted among them
  double Bytes;     // of the records
  double Tuples;    // the rows expected before the quals
  bool Positioned;  // records read where they lie, as parallel workers need
};

// PostgreSQL's rule for the processes of a parallel scan: the workers and
// the share of one the leader still reads.
double parallelDivisor(int workers) {
  double divisor = workers;
  if (parallel_leader_participation) {
    double leader = 1.0 - kLeaderShare * workers;
    divisor += leader > 0 ? leader : 0;
  }
  return divisor;
}

// The workers a scan of `bytes` calls for: none below
// min_parallel_table_scan_size, one there, one more each time the size
// doubles; decoding costs more per byte than a heap page does.
int parallelWorkers(const TableFacts& facts) {
  int workers = facts.Options.ParallelWorkers;
  if (workers < 0) {
    double threshold = static_cast<double>(min_parallel_table_scan_size) * BLCKSZ;
    workers = 0;
    for (; facts.Bytes >= threshold && workers < max_parallel_workers_per_gather; threshold *= 2) {
      ++workers;
    }
  }
  return Min(workers, max_parallel_workers_per_gather);
}

// The attributes the query reads: in its targets and in its quals, every
// attribute for a whole-row reference.
List* usedColumns(RelOptInfo* relation) {
  Bitmapset* attributes = nullptr;
  pull_varattnos(reinterpret_cast<Node*>(relation->reltarget->exprs), relation->relid, &attributes);
  ListCell* cell;
  foreach (cell, relation->baserestrictinfo) {
    RestrictInfo* clause = static_cast<RestrictInfo*>(lfirst(cell));
    pull_varattnos(reinterpret_cast<Node*>(clause->clause), relation->relid, &attributes);
  }
  List* used = NIL;
  int member = -1;
  while ((member = bms_next_member(attributes, member)) >= 0) {
    AttrNumber attribute = static_cast<AttrNumber>(member + FirstLowInvalidHeapAttributeNumber);
    if (attribute == 0) {
      used = NIL;
      for (AttrNumber a = 1; a <= relation->max_attr; ++a) {
        used = lappend_int(used, a);
      }
      return used;
    }
    if (attribute > 0) {
      used = lappend_int(used, attribute);
    }
  }
  return used;
}

}  // namespace

void getRelationSize(PlannerInfo* root, RelOptInfo* relation, Oid table) {
  TableFacts* facts = static_cast<TableFacts*>(palloc0(sizeof(TableFacts)));
  facts->Options = foreignTableOptions(table);
  // The header says the size; the table closes with its context.
  MemoryContext probe =
      AllocSetContextCreate(CurrentMemoryContext, "dbf_fdw planning", ALLOCSET_DEFAULT_SIZES);
  OpenedTable* opened = openTable(facts->Options, probe);
  facts->Records = recordsToRead(opened);
  facts->Positioned = isPositioned(opened);
  facts->Bytes =
      static_cast<double>(facts->Records) * dbfread::describeTable(*opened->Table).RecordLength;
  MemoryContextDelete(probe);

  // After ANALYZE, its density of rows in the size it saw; else every record.
  double pages = Max(facts->Bytes / BLCKSZ, 1.0);
  facts->Tuples = static_cast<double>(facts->Records);
  if (relation->tuples >= 0 && relation->pages > 0) {
    facts->Tuples = clamp_row_est(relation->tuples / relation->pages * pages);
  }
  relation->tuples = facts->Tuples;
  relation->rows =
      clamp_row_est(facts->Tuples * clauselist_selectivity(root, relation->baserestrictinfo, 0,
                                                           JOIN_INNER, nullptr));
  relation->fdw_private = facts;
}

void getPaths(PlannerInfo* root, RelOptInfo* relation, Oid) {
  const TableFacts* facts = static_cast<const TableFacts*>(relation->fdw_private);
  // Every record is read and its flag tested; each column the query reads
  // is decoded.
  double pages = Max(facts->Bytes / BLCKSZ, 1.0);
  double records = static_cast<double>(facts->Records);
  Cost startup = relation->baserestrictcost.startup;
  Cost perRecord = cpu_tuple_cost + cpu_operator_cost * list_length(relation->reltarget->exprs);
  Cost perRow = relation->baserestrictcost.per_tuple;
  Cost pageCost = seq_page_cost * pages;
  Cost cpu = perRecord * records + perRow * facts->Tuples;
  add_path(relation, reinterpret_cast<Path*>(create_foreignscan_path(
                         root, relation, nullptr, relation->rows, startup, startup + pageCost + cpu,
                         NIL, nullptr, nullptr, NIL)));

  // A compressed table is one stream: a worker would decode all that lies
  // before its records.
  int workers = parallelWorkers(*facts);
  if (!relation->consider_parallel || workers <= 0 || !facts->Positioned) {
    return;
  }
  double divisor = parallelDivisor(workers);
  ForeignPath* parallel = create_foreignscan_path(
      root, relation, nullptr, clamp_row_est(relation->rows / divisor), startup,
      startup + pageCost + cpu / divisor, NIL, nullptr, nullptr, NIL);
  parallel->path.parallel_aware = true;
  parallel->path.parallel_safe = true;
  parallel->path.parallel_workers = workers;
  add_partial_path(relation, reinterpret_cast<Path*>(parallel));
}

ForeignScan* getPlan(PlannerInfo*, RelOptInfo* relation, Oid, ForeignPath*, List* targets,
                     List* clauses, Plan* outer) {
  const TableFacts* facts = static_cast<const TableFacts*>(relation->fdw_private);
  // The quals are the executor's to test.
  List* quals = extract_actual_clauses(clauses, false);
  return make_foreignscan(targets, quals, relation->relid, NIL,
                          makePlanPrivate(facts->Records, usedColumns(relation)), NIL, NIL, outer);
}

void explainScan(ForeignScanState* node, ExplainState* explain) {
  const ForeignScan* plan = reinterpret_cast<const ForeignScan*>(node->ss.ps.plan);
  TableOptions options = foreignTableOptions(RelationGetRelid(node->ss.ss_currentRelation));
  ExplainPropertyText("DBF File", options.Filename, explain);
  ExplainPropertyUInteger("DBF Records", nullptr, plannedRecords(plan->fdw_private), explain);
  if (explain->verbose) {
    if (options.Memo != nullptr) {
      ExplainPropertyText("Memo File", options.Memo, explain);
    }
    ExplainPropertyText("Deleted Records", deletedRecordsName(options.Deleted), explain);
  }
}

}  // namespace dbf_fdw
