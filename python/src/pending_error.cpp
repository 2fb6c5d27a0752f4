// Python exceptions kept across the library's calls.
#include "python/src/pending_error.h"

namespace dbfframe {

PendingError::~PendingError() { forget(); }

void PendingError::forget() {
  Py_CLEAR(type_);
  Py_CLEAR(value_);
  Py_CLEAR(trace_);
}

void PendingError::keep() {
  if (type_ != nullptr) {
    PyErr_Clear();
    return;
  }
  PyErr_Fetch(&type_, &value_, &trace_);
}

bool PendingError::restore() {
  if (type_ == nullptr) {
    return false;
  }
  PyErr_Restore(type_, value_, trace_);
  // PyErr_Restore has taken over the three references, so the members are only nulled; a Py_CLEAR
  // here would release references that now belong to Python.
  type_ = value_ = trace_ = nullptr;
  return true;
}

}  // namespace dbfframe
