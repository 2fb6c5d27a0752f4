// The Python side of the column buffers: numpy arrays that take over a
// buffer without a copy, and the objects of the object columns.
#ifndef DBFFRAME_PYTHON_OBJECTS_H
#define DBFFRAME_PYTHON_OBJECTS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string_view>
#include <vector>

#include "dbfread/values.h"
#include "python/src/table_reader.h"
#include "python/src/text_shape.h"

namespace dbfframe {

namespace py = pybind11;

// A numpy array over the buffer, which it now owns; the buffer is left as
// it was when making the array fails.
template <typename T>
py::array arrayOf(std::vector<T>&& values, py::dtype dtype) {
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(values.size())};
  std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(sizeof(T))};
  auto* owned = new std::vector<T>();
  PyObject* capsule = PyCapsule_New(owned, nullptr, [](PyObject* self) {
    delete static_cast<std::vector<T>*>(PyCapsule_GetPointer(self, nullptr));
  });
  if (capsule == nullptr) {
    delete owned;
    throw py::error_already_set();
  }
  py::capsule release = py::reinterpret_steal<py::capsule>(capsule);
  owned->swap(values);
  try {
    return py::array(dtype, shape, strides, owned->data(), release);
  } catch (const py::error_already_set&) {
    values.swap(*owned);
    throw;
  }
}

// The objects of one object column, grown block by block; each holds a
// reference until handed to an array.
class ObjectColumn {
 public:
  ObjectColumn() = default;
  ObjectColumn(const ObjectColumn&) = delete;
  ObjectColumn& operator=(const ObjectColumn&) = delete;
  ObjectColumn(ObjectColumn&& other) noexcept : objects_(std::move(other.objects_)) {}
  ~ObjectColumn();

  // Room for `more` further objects, for a read whose rows are known.
  void reserve(std::size_t more);

  // Turns the column's staged values into objects and empties the stage.
  void take(ColumnBuffer& column, DigitsAs digits);

  // Drops the objects taken so far.
  void clear();

  // A numpy object array of the objects taken so far; the column is empty
  // after it.
  py::array release();

 private:
  void append(PyObject* object);
  std::vector<PyObject*> objects_;
};

// A str of UTF-8 text, built directly when it is ASCII; the second form
// takes the text's shape as measureText gave it.
PyObject* textObject(std::string_view text);
PyObject* textObject(std::string_view text, const TextShape& shape);

// A date, or a datetime for a timestamp.
PyObject* dateObject(const dbfread::Date& date, std::uint32_t millisecond, bool timestamp);

// The value as Python's dbfread types it: str, int or float (Decimal for
// Y), date, datetime, bool, bytes or None; a memo's value is its contents.
// A number beyond a double's range (1e999, 1e-400) is None and sets
// `beyondFloat`.
PyObject* plainObject(const dbfread::FieldDescription& field, const dbfread::Value& value,
                      std::string_view memo, bool& beyondFloat);

}  // namespace dbfframe

#endif
