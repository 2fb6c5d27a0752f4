// The break signal's origin on POSIX systems: a process sends with kill or
// sigqueue; any other origin is taken to be the terminal.
#include <signal.h>

#include "console/platform_break_origin.h"

namespace dbfread::platform {

bool breakCameFromTerminal(int signalCode) {
  return signalCode != SI_USER && signalCode != SI_QUEUE;
}

}  // namespace dbfread::platform
