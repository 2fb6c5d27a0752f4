// Ctrl-C during a read: the library's InterruptCheck, which runs Python's
// signal handlers where the library waits or reads on by itself, so that a
// KeyboardInterrupt arrives within a block of about 1 MiB or one memo.
#ifndef DBFFRAME_SIGNAL_WATCH_H
#define DBFFRAME_SIGNAL_WATCH_H

#include "python/src/pending_error.h"

namespace dbfframe {

struct SignalWatch {
  // Python runs signal handlers in the main thread alone: in any other the
  // check answers at once, without taking the GIL. Set, with the GIL, by
  // each call that reads.
  bool MainThread = false;
  PendingError Raised;  // what a handler raised (KeyboardInterrupt)
};

// With the GIL: notes whether this thread is the one that handles signals.
void watchFromThisThread(SignalWatch& watch);

// The OpenOptions::Interrupted of a table read for Python: true when a
// signal handler raised, its exception kept in the watch. Called with or
// without the GIL.
bool signalRaised(void* watch);

}  // namespace dbfframe

#endif
