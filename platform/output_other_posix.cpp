// dbfexport's platform forms for POSIX systems other than Linux (and for
// Linux too in a DBFREAD_POSIX_FORMS build): the processors online, which
// is what these systems share; they have no cgroups.
#include <unistd.h>

#include "platform/output.h"

namespace dbfread::exporter::platform {

int cgroupProcessorQuota(const char*, const char*) { return 0; }

int processorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : static_cast<int>(count);
}

}  // namespace dbfread::exporter::platform
