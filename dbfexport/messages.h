// dbfexport's messages on standard error, one write each, so that messages
// from several threads never mix within a line.
#ifndef DBFEXPORT_MESSAGES_H
#define DBFEXPORT_MESSAGES_H

#include <cstddef>
#include <cstdint>

namespace dbfread::exporter {

// "dbfexport: NAME: reason"
void reportTable(const char* name, const char* reason);

// "dbfexport: NAME: reason: the system's text for `error`"
void reportSystemError(const char* name, const char* reason, int error);

// "dbfexport: NAME: 3 defects, run --check for the list"
void reportDefectSummary(const char* name, std::uint64_t defects);

// "dbfexport: reason" and the hint to --help.
void reportUsage(const char* reason);

// Writes `text` to standard error as it is.
void writeStandardError(const char* text, std::size_t length);

}  // namespace dbfread::exporter

#endif
