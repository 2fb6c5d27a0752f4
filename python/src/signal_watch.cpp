// Python's signal handlers run from inside the library's reads.
#include "python/src/signal_watch.h"

#include <Python.h>

namespace dbfframe {

void watchFromThisThread(SignalWatch& watch) { watch.MainThread = _PyOS_IsMainThread() != 0; }

bool signalRaised(void* context) {
  SignalWatch& watch = *static_cast<SignalWatch*>(context);
  if (!watch.MainThread) {
    return false;
  }
  // The main thread is the one that finalizes the interpreter: taking the
  // GIL here never ends it.
  PyGILState_STATE state = PyGILState_Ensure();
  bool raised = PyErr_CheckSignals() != 0;
  if (raised) {
    watch.Raised.keep();
  }
  PyGILState_Release(state);
  return raised;
}

}  // namespace dbfframe
