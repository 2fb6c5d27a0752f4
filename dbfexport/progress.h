// The progress line on a terminal: records done of the total, the speed and
// the time left, rewritten at most four times a second once a table has taken
// a second, and erased when done.
#ifndef DBFEXPORT_PROGRESS_H
#define DBFEXPORT_PROGRESS_H

#include <cstdint>

namespace dbfread::exporter {

struct Progress {
  bool Enabled = false;
  std::uint64_t Started = 0;  // microseconds
  std::uint64_t LastShown = 0;
  std::int64_t Total = -1;  // records; -1 unknown
  int ShownLength = 0;      // characters on the line now
};

// `enabled` when standard error is a terminal and not --quiet.
void startProgress(Progress& progress, bool enabled, std::int64_t totalRecords);
void updateProgress(Progress& progress, std::uint64_t records, std::uint64_t bytes);
void endProgress(Progress& progress);

}  // namespace dbfread::exporter

#endif
