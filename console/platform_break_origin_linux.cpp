// The break signal's origin on Linux: the kernel marks its own signals,
// the terminal's among them, with SI_KERNEL.
#include <signal.h>

#include "console/platform_break_origin.h"

namespace dbfread::platform {

bool breakCameFromTerminal(int signalCode) { return signalCode == SI_KERNEL; }

}  // namespace dbfread::platform
