// The extension's entry points: the module's magic block, the handler that
// gives the server the wrapper's callbacks, and the options' validator.
#include "postgresql/src/analyze.h"
#include "postgresql/src/import.h"
#include "postgresql/src/options.h"
#include "postgresql/src/planning.h"
#include "postgresql/src/scan.h"

extern "C" {

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(dbf_fdw_handler);
PG_FUNCTION_INFO_V1(dbf_fdw_validator);

// makeNode zeroes the struct, so a callback not set here stays NULL, which the server takes as
// unsupported: with no insert, update or delete callback, the foreign tables are read-only.
PGDLLEXPORT Datum dbf_fdw_handler(PG_FUNCTION_ARGS) {
  (void)fcinfo;
  FdwRoutine* routine = makeNode(FdwRoutine);
  routine->GetForeignRelSize = dbf_fdw::getRelationSize;
  routine->GetForeignPaths = dbf_fdw::getPaths;
  routine->GetForeignPlan = dbf_fdw::getPlan;
  routine->BeginForeignScan = dbf_fdw::beginScan;
  routine->IterateForeignScan = dbf_fdw::iterateScan;
  routine->ReScanForeignScan = dbf_fdw::rescanScan;
  routine->EndForeignScan = dbf_fdw::endScan;
  routine->ExplainForeignScan = dbf_fdw::explainScan;
  routine->AnalyzeForeignTable = dbf_fdw::analyzeTable;
  routine->ImportForeignSchema = dbf_fdw::importFolder;
  routine->IsForeignScanParallelSafe = dbf_fdw::isParallelSafe;
  // For a parallel scan the server calls these in order: the estimate sizes the shared memory, the
  // leader fills it, and each worker attaches to it.
  routine->EstimateDSMForeignScan = dbf_fdw::estimateShared;
  routine->InitializeDSMForeignScan = dbf_fdw::initializeShared;
  routine->ReInitializeDSMForeignScan = dbf_fdw::reinitializeShared;
  routine->InitializeWorkerForeignScan = dbf_fdw::initializeWorker;
  routine->ShutdownForeignScan = dbf_fdw::shutdownScan;
  PG_RETURN_POINTER(routine);
}

// Argument 0 is the option array, argument 1 the catalog it is meant for. ALTER passes the whole
// resulting list, so a filename set earlier is checked again. Returning at all means acceptance.
PGDLLEXPORT Datum dbf_fdw_validator(PG_FUNCTION_ARGS) {
  List* options = untransformRelOptions(PG_GETARG_DATUM(0));
  Oid catalog = PG_GETARG_OID(1);
  dbf_fdw::validateOptions(options, catalog);
  PG_RETURN_VOID();
}

}  // extern "C"
