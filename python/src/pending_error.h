// A Python exception raised where it cannot propagate (in a callback of the
// library, which has no exceptions), kept until the library has returned.
#ifndef DBFFRAME_PENDING_ERROR_H
#define DBFFRAME_PENDING_ERROR_H

#include <Python.h>

namespace dbfframe {

class PendingError {
 public:
  PendingError() = default;
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;
  ~PendingError();  // with the GIL

  // Takes the exception that is set, with the GIL; the first one kept wins
  // and later ones are dropped.
  void keep();
  bool held() const { return type_ != nullptr; }
  // Sets the kept exception as Python's current one and forgets it; false
  // when none is kept.
  bool restore();
  // Drops the kept exception, if any.
  void forget();

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* trace_ = nullptr;
};

}  // namespace dbfframe

#endif
