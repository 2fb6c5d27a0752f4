// Runs over the tables: every table is tried, the highest status wins.
#include "dbfexport/runs/table_runs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/exit_status.h"
#include "dbfexport/messages.h"
#include "dbfexport/output/buffer.h"
#include "dbfexport/output/file.h"
#include "dbfexport/output/folder_names.h"
#include "dbfexport/output/guard.h"
#include "dbfexport/reports/table_report.h"
#include "dbfexport/runs/table_export.h"
#include "platform/output.h"

namespace dbfread::exporter {

namespace {

// Runs the export or the report over the tables asked for and folds their statuses into one.
// exportTables either goes through the tables in turn, each with all the threads, or hands over to
// exportIntoFolder, which settles the file names first and then, for several tables, lets a pool
// of threads take one table at a time. reportTables writes its tables through one shared buffer
// into one output. outputsSpareTheTables is asked before an output is created, and a refusal ends
// the run with kExitUsage.
constexpr std::size_t kReportBufferSize = 256u << 10;

// Relies on the exit codes being numbered by severity: the larger one wins.
int worse(int a, int b) { return a > b ? a : b; }

int jobsOf(const Options& options) {
  // A Jobs of zero or less means one thread per processor.
  return options.Jobs > 0 ? options.Jobs : platform::processorCount();
}

bool progressWanted(const Options& options) {
  return !options.Quiet && platform::isTerminal(platform::standardError());
}

// The tables of an --output-dir run, taken in turn by a pool of threads.
struct TablePool {
  const Options* Settings;
  char** Destinations;
  // One slot per table, written only by the thread that took that index, so it needs no lock.
  int* Statuses;
  // Index of the next table to take; the threads read and raise it only under Lock.
  int Next = 0;
  platform::Mutex Lock;
};

void exportFromPool(void* argument) {
  TablePool& pool = *static_cast<TablePool*>(argument);
  for (;;) {
    platform::lock(pool.Lock);
    // Each thread's last turn takes an index past the end: with 3 tables and 2 threads Next
    // finishes at 5.
    int t = pool.Next++;
    platform::unlock(pool.Lock);
    if (t >= pool.Settings->TableCount) {
      return;
    }
    // The tables already share out the threads, so each is formatted on one and shows no progress.
    ExportRequest request{pool.Settings->Tables[t], pool.Destinations[t], pool.Settings, 1, false};
    pool.Statuses[t] = exportTable(request);
  }
}

int exportIntoFolder(const Options& options) {
  if (!platform::isDirectory(options.OutputDir)) {
    reportTable(options.OutputDir, "not a folder");
    return kExitOutputFailed;
  }
  int tables = options.TableCount;
  TablePool pool;
  pool.Settings = &options;
  pool.Destinations =
      static_cast<char**>(std::calloc(static_cast<std::size_t>(tables), sizeof(char*)));
  pool.Statuses = static_cast<int*>(std::calloc(static_cast<std::size_t>(tables), sizeof(int)));
  if (pool.Destinations == nullptr || pool.Statuses == nullptr) {
    outOfMemory();
  }
  int status = kExitSuccess;
  for (int t = 0; t < tables; ++t) {
    pool.Destinations[t] =
        outputPathIn(options.OutputDir, options.Tables[t], options.Format->Extension);
  }
  // Two tables of one name in the folder would race for one file: neither is
  // written.
  if (tables > 1) {
    int* shared = static_cast<int*>(std::calloc(static_cast<std::size_t>(tables), sizeof(int)));
    if (shared == nullptr) {
      outOfMemory();
    }
    findSharedNames(pool.Destinations, tables, shared);
    for (int t = 0; t < tables && status == kExitSuccess; ++t) {
      // A negative entry means no clash; otherwise it is the index of the other table. The loop
      // ends at the first clash, so one pair is reported.
      if (shared[t] >= 0) {
        char reason[kUsageMessageSize];
        std::snprintf(reason, sizeof reason, "%s and %s would both write %s",
                      options.Tables[shared[t]], options.Tables[t], pool.Destinations[t]);
        reportUsage(reason);
        status = kExitUsage;
      }
    }
    std::free(shared);
  }
  if (status == kExitSuccess && !outputsSpareTheTables(options, pool.Destinations, tables)) {
    status = kExitUsage;
  }
  // No thread has started yet, so the paths and arrays can be freed at once.
  if (status != kExitSuccess) {
    for (int t = 0; t < tables; ++t) {
      std::free(pool.Destinations[t]);
    }
    std::free(pool.Destinations);
    std::free(pool.Statuses);
    return status;
  }
  int jobs = jobsOf(options);
  if (tables == 1) {
    // One table: its records go to the threads.
    ExportRequest request{options.Tables[0], pool.Destinations[0], &options, jobs,
                          progressWanted(options)};
    pool.Statuses[0] = exportTable(request);
  } else {
    // No more threads than tables: 8 jobs and 3 tables give 3, of which 2 are started, since this
    // thread counts as number 0.
    std::size_t threads = static_cast<std::size_t>(jobs < tables ? jobs : tables);
    platform::initMutex(pool.Lock);
    platform::Thread* started =
        static_cast<platform::Thread*>(std::calloc(threads, sizeof(platform::Thread)));
    bool* running = static_cast<bool*>(std::calloc(threads, sizeof(bool)));
    if (started == nullptr || running == nullptr) {
      outOfMemory();
    }
    for (std::size_t w = 1; w < threads; ++w) {
      // A thread that fails to start is only noted; the others take its tables, down to this one
      // alone.
      running[w] = platform::startThread(started[w], exportFromPool, &pool);
    }
    exportFromPool(&pool);  // this thread takes its share too
    // The threads are joined before the statuses are read and the pool is taken down, as they use
    // both until they return.
    for (std::size_t w = 1; w < threads; ++w) {
      if (running[w]) {
        platform::joinThread(started[w]);
      }
    }
    std::free(started);
    std::free(running);
    platform::destroyMutex(pool.Lock);
  }
  for (int t = 0; t < tables; ++t) {
    status = worse(status, pool.Statuses[t]);
    std::free(pool.Destinations[t]);
  }
  std::free(pool.Destinations);
  std::free(pool.Statuses);
  return status;
}

}  // namespace

int exportTables(const Options& options) {
  if (options.OutputDir != nullptr) {
    return exportIntoFolder(options);
  }
  if (!outputsSpareTheTables(options, &options.Output, 1)) {
    return kExitUsage;
  }
  int status = kExitSuccess;
  int jobs = jobsOf(options);
  bool progress = progressWanted(options);
  for (int t = 0; t < options.TableCount; ++t) {
    ExportRequest request{options.Tables[t], options.Output, &options, jobs, progress};
    status = worse(status, exportTable(request));
  }
  return status;
}

int reportTables(const Options& options) {
  if (!outputsSpareTheTables(options, &options.Output, 1)) {
    return kExitUsage;
  }
  OutputSink sink;
  OutputFile file;
  const char* outputName = "standard output";
  if (options.Output != nullptr) {
    if (!createOutputFile(file, options.Output)) {
      return kExitOutputFailed;
    }
    sink.File = file.File;
    outputName = options.Output;
  } else {
    sink.File = platform::standardOutput();
    sink.EndsQuietlyOnBrokenPipe = true;
  }
  OutputBuffer out;
  initBuffer(out, kReportBufferSize, &sink);
  int status = kExitSuccess;
  for (int t = 0; t < options.TableCount; ++t) {
    const char* table = options.Tables[t];
    int tableStatus = options.Do == Action::Info ? describeStructure(table, options, out)
                                                 : listDefects(table, options, out);
    status = worse(status, tableStatus);
  }
  // Flushed first, so that a failure in writing the last bytes also shows in sink.Failed.
  flushBuffer(out);
  freeBuffer(out);
  if (sink.Failed) {
    reportSystemError(outputName, "cannot be written", sink.Error);
    status = worse(status, kExitOutputFailed);
  }
  if (options.Output != nullptr) {
    // A status up to kExitDefects still commits, so a report that ends with defects found is kept,
    // whereas exportTable drops its file on that status.
    if (status > kExitDefects) {
      abandonOutputFile(file);
    } else if (!commitOutputFile(file)) {
      status = kExitOutputFailed;
    }
  }
  return status;
}

}  // namespace dbfread::exporter
