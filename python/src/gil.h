// The GIL released around work that builds no Python object, and the C++
// runtime made ready for exceptions in every thread that calls the module.
//
// When the interpreter exits while a daemon thread works without the GIL,
// the thread's next attempt to take the GIL back ends it by unwinding its
// stack. So the GIL is taken back by a plain call, not by an object's
// (noexcept) destructor, and what stands across that call or across a call
// into Python (see FileSource) holds no Python object and catches nothing
// it does not name: the unwinding passes through and the process ends with
// its own status.
#ifndef DBFFRAME_GIL_H
#define DBFFRAME_GIL_H

#include <Python.h>

#include <exception>

namespace dbfframe {

// Runs `work`, which must not throw (it returns a status), without the GIL.
template <typename Work>
auto withoutGil(Work&& work) {
  PyThreadState* saved = PyEval_SaveThread();
  auto result = work();
  PyEval_RestoreThread(saved);
  return result;
}

// Guards every call of the module (pybind11's call_guard): the thread's
// exception state, which the C++ runtime allocates at the thread's first
// exception, is made before the call, so that an exception thrown when
// memory has run out (std::bad_alloc, a MemoryError) does not find the
// runtime itself without memory and end the process.
struct ExceptionsReady {
  ExceptionsReady() {
    // Kept, for a call whose result is unused may be left out.
    volatile int uncaught = std::uncaught_exceptions();
    static_cast<void>(uncaught);
  }
};

}  // namespace dbfframe

#endif
