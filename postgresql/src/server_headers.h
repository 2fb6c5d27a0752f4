// PostgreSQL's server headers, which are C: included after every C++ header,
// since they define macros (snprintf, Min, Max) that would change those.
#ifndef POSTGRESQL_SRC_SERVER_HEADERS_H
#define POSTGRESQL_SRC_SERVER_HEADERS_H

#include <type_traits>

// A PostgreSQL error is a longjmp() out of every frame between it and its
// catcher: an object that needs its destructor run may not live in one. The
// wrapper's state says so of itself with this.
#define DBF_FDW_NO_DESTRUCTOR(type)                     \
  static_assert(std::is_trivially_destructible_v<type>, \
                #type " lives across calls that may raise a PostgreSQL error")

// The module is built with hidden symbols; PostgreSQL 15's headers leave
// PGDLLEXPORT empty outside Windows, so the entry points say it themselves.
#if !defined(PGDLLEXPORT) && !defined(_WIN32)
#define PGDLLEXPORT __attribute__((visibility("default")))
#endif

extern "C" {
#include "postgres.h"

#include "access/htup_details.h"
#include "access/parallel.h"
#include "access/reloptions.h"
#include "access/sysattr.h"
#include "access/table.h"
#include "catalog/pg_attribute.h"
#include "catalog/pg_authid.h"
#include "catalog/pg_foreign_server.h"
#include "catalog/pg_foreign_table.h"
#include "catalog/pg_type.h"
#include "commands/defrem.h"
#include "commands/explain.h"
#include "commands/vacuum.h"
#include "common/pg_prng.h"
#include "fmgr.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/pg_list.h"
#include "optimizer/cost.h"
#include "optimizer/optimizer.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "port/atomics.h"
#include "storage/fd.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/numeric.h"
#include "utils/rel.h"
#include "utils/sampling.h"
#include "utils/timestamp.h"
}

#endif
