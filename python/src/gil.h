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

// Python objects on a thread's stack are safe at the exit only if the
// thread cannot be ended where it holds them: numpy, for one, lets go of the
// GIL inside calls that make arrays, and a daemon thread that takes it back
// after the interpreter began to finalize is unwound through the module's
// frames, their objects let go of without the GIL. So the module counts the
// threads that hold the GIL inside it (ExceptionsReady, withoutGil), and at
// the exit (an atexit function, which runs before the interpreter
// finalizes) it waits for them to leave; a thread that comes back in after
// that waits forever, without the GIL, for the process to end.
void countModuleThread(int change);
void parkIfExiting();
void waitForModuleThreads();

// Runs `work`, which must not throw (it returns a status), without the GIL.
template <typename Work>
auto withoutGil(Work&& work) {
  countModuleThread(-1);
  PyThreadState* saved = PyEval_SaveThread();
  auto result = work();
  PyEval_RestoreThread(saved);
  parkIfExiting();
  countModuleThread(1);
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
    parkIfExiting();
    countModuleThread(1);
  }
  ~ExceptionsReady() { countModuleThread(-1); }
  ExceptionsReady(const ExceptionsReady&) = delete;
  ExceptionsReady& operator=(const ExceptionsReady&) = delete;
};

}  // namespace dbfframe

#endif
