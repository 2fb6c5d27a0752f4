// Planning a scan: the table's size from its header, the rows and costs of
// a plain and a parallel path, the columns the query uses, and EXPLAIN.
#ifndef POSTGRESQL_SRC_PLANNING_H
#define POSTGRESQL_SRC_PLANNING_H

#include "postgresql/src/server_headers.h"

namespace dbf_fdw {

void getRelationSize(PlannerInfo* root, RelOptInfo* relation, Oid table);
void getPaths(PlannerInfo* root, RelOptInfo* relation, Oid table);
ForeignScan* getPlan(PlannerInfo* root, RelOptInfo* relation, Oid table, ForeignPath* path,
                     List* targets, List* clauses, Plan* outer);
void explainScan(ForeignScanState* node, ExplainState* explain);

}  // namespace dbf_fdw

#endif
