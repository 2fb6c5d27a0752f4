// dbfexport's exit statuses, as its manual page documents them.
#ifndef DBFEXPORT_EXIT_STATUS_H
#define DBFEXPORT_EXIT_STATUS_H

namespace dbfread::exporter {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitDefects = 1;  // defects under --check or --strict
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreadable = 3;  // a table or memo file could not be read
inline constexpr int kExitOutputFailed = 4;

}  // namespace dbfread::exporter

#endif
