// What a plan carries from the planner to its scan, in
// ForeignScan.fdw_private, as nodes that copy and print: the record count
// the planner saw and the columns the query uses.
#ifndef POSTGRESQL_SRC_PLAN_PRIVATE_H
#define POSTGRESQL_SRC_PLAN_PRIVATE_H

#include "postgresql/src/server_headers.h"

namespace dbf_fdw {

inline List* makePlanPrivate(uint64 records, List* usedColumns) {
  Const* count = makeConst(INT8OID, -1, InvalidOid, sizeof(int64),
                           Int64GetDatum(static_cast<int64>(records)), false, FLOAT8PASSBYVAL);
  // lappend rather than list_make2, whose compound literals C++ lacks.
  return lappend(lappend(NIL, count), usedColumns);
}

inline uint64 plannedRecords(const List* planPrivate) {
  return static_cast<uint64>(DatumGetInt64(static_cast<Const*>(linitial(planPrivate))->constvalue));
}

// The 1-based numbers of the attributes the query reads.
inline List* plannedColumns(const List* planPrivate) {
  return static_cast<List*>(lsecond(planPrivate));
}

}  // namespace dbf_fdw

#endif
