// Where a break signal came from: the terminal's own break key, or another
// process.
#ifndef CONSOLE_PLATFORM_BREAK_ORIGIN_H
#define CONSOLE_PLATFORM_BREAK_ORIGIN_H

namespace dbfread::platform {

// True when the signal with this si_code was raised by the terminal, whose
// line discipline may already have echoed "^C"; false when another process
// sent it. Async-signal-safe.
bool breakCameFromTerminal(int signalCode);

}  // namespace dbfread::platform

#endif
