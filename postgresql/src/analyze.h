// ANALYZE: a sample of the table's records taken by their positions.
#ifndef POSTGRESQL_SRC_ANALYZE_H
#define POSTGRESQL_SRC_ANALYZE_H

#include "postgresql/src/server_headers.h"

namespace dbf_fdw {

bool analyzeTable(Relation relation, AcquireSampleRowsFunc* sampler, BlockNumber* pages);

}  // namespace dbf_fdw

#endif
