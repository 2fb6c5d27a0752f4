// Python objects from the staged values of a block: str, bytes, Decimal,
// date and datetime.
#include "python/src/python_objects.h"

#include <datetime.h>

#include <cmath>
#include <cstring>

#include "python/src/calendar.h"

namespace dbfframe {

namespace {

constexpr std::uint32_t kMillisecondsPerHour = 3600000;
constexpr std::uint32_t kMillisecondsPerMinute = 60000;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;
constexpr std::uint32_t kMicrosecondsPerMillisecond = 1000;

PyObject* decimalType() {
  // The import runs at the first call alone, and the released reference is never dropped, so the
  // type stays alive for the process. When the import throws, the static stays uninitialized and
  // the next call tries again.
  static PyObject* type = [] {
    py::object decimal = py::module_::import("decimal").attr("Decimal");
    return decimal.release().ptr();
  }();
  return type;
}

PyObject* objectOf(const ColumnBuffer& column, DigitsAs digits, std::string_view text,
                   std::size_t index) {
  switch (column.Kind) {
    case Target::Bytes:
      return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    case Target::Digits: {
      PyObject* str = textObject(text);
      // A null str leaves here with its Python exception still set, which append turns into a C++
      // exception.
      if (digits != DigitsAs::Decimal || str == nullptr) {
        return str;
      }
      PyObject* decimal = PyObject_CallOneArg(decimalType(), str);
      Py_DECREF(str);
      return decimal;
    }
    case Target::DateObject: {
      const std::vector<std::int64_t>& numbers = column.Staged.Numbers;
      // Each row has two entries in Numbers, the packed date and then the milliseconds: row 3
      // reads entries 6 and 7. Null rows are staged as zeros, which keeps the later rows aligned.
      return dateObject(unpackDate(numbers[2 * index]),
                        static_cast<std::uint32_t>(numbers[2 * index + 1]), column.Timestamp);
    }
    default:
      // Shapes has entries for Text columns only, one for each row, nulls included; a kind staged
      // without shapes must get a case of its own above.
      return textObject(text, column.Staged.Shapes[index]);
  }
}

// True when the mantissa of the number's text has a digit other than 0.
bool hasNonZeroDigit(std::string_view digits) {
  // The exponent is left out, so "0e12" counts as zero. Without an 'e', find gives npos and substr
  // keeps the whole text.
  for (char c : digits.substr(0, digits.find('e'))) {
    if (c >= '1' && c <= '9') {
      return true;
    }
  }
  return false;
}

// An int for digits alone, else a float, as Python's dbfread has them; a
// float beyond a double's range either way is None.
PyObject* numberObject(const dbfread::FieldDescription& field, std::string_view digits,
                       bool& beyondFloat) {
  PyObject* text = textObject(digits);
  if (text == nullptr) {
    return nullptr;
  }
  PyObject* number;
  if (field.Type == 'Y') {
    number = PyObject_CallOneArg(decimalType(), text);
  } else if (digits.find_first_of(".e") != std::string_view::npos) {
    number = PyFloat_FromString(text);
    double real = number != nullptr ? PyFloat_AS_DOUBLE(number) : 0;
    // "1e999" parses to infinity and "1e-400" to 0 although its mantissa has a 1, so both become
    // None. "0.00" has no such digit and stays 0.0.
    if (number != nullptr && (std::isinf(real) || (real == 0 && hasNonZeroDigit(digits)))) {
      Py_DECREF(number);
      Py_INCREF(Py_None);
      number = Py_None;
      beyondFloat = true;
    }
  } else {
    number = PyLong_FromUnicodeObject(text, 10);
  }
  Py_DECREF(text);
  return number;
}

}  // namespace

PyObject* plainObject(const dbfread::FieldDescription& field, const dbfread::Value& value,
                      std::string_view memo, bool& beyondFloat) {
  // Reset on each call, so that a caller can reuse one variable for many values; of the cases
  // below only Number can set it.
  beyondFloat = false;
  switch (value.Type) {
    case dbfread::ValueType::Text:
      return textObject(value.Text);
    case dbfread::ValueType::Bytes:
      return PyBytes_FromStringAndSize(value.Text.data(),
                                       static_cast<Py_ssize_t>(value.Text.size()));
    case dbfread::ValueType::Number:
      return numberObject(field, value.Text, beyondFloat);
    case dbfread::ValueType::Integer:
      return PyLong_FromLongLong(value.Integer);
    case dbfread::ValueType::Real:
      return PyFloat_FromDouble(value.Real);
    case dbfread::ValueType::Logical:
      return PyBool_FromLong(value.Logical ? 1 : 0);
    case dbfread::ValueType::Date:
    case dbfread::ValueType::Timestamp:
      return dateObject(value.Calendar, value.Millisecond,
                        value.Type == dbfread::ValueType::Timestamp);
    case dbfread::ValueType::Memo:
      if (value.Binary) {
        return PyBytes_FromStringAndSize(memo.data(), static_cast<Py_ssize_t>(memo.size()));
      }
      return textObject(memo);
    case dbfread::ValueType::Null:
      break;
  }
  Py_RETURN_NONE;
}

PyObject* textObject(std::string_view text) { return textObject(text, measureText(text)); }

PyObject* textObject(std::string_view text, const TextShape& shape) {
  // Below 0x80 each code point is one byte, so the byte count is also the length of the str and
  // the bytes can be copied as they are.
  if (shape.Widest < 0x80) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (str != nullptr) {
      std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), text.size());
    }
    return str;
  }
  // A str of exactly the kind that the widest code point needs, written
  // once, where Python's decoder would allocate for the widest case and
  // shrink.
  Py_UCS4 maximum = shape.Widest < 0x100     ? 0xFF
                    : shape.Widest < 0x10000 ? 0xFFFF
                                             : kHighestCodePoint;
  // The length counts code points, not bytes: "é" is two bytes of UTF-8 but one code point, 0xE9,
  // and gets a str of length 1 with one byte per character. A wrong Count or Widest would make
  // writeCodePoints write past the str or leave part of it unset.
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(shape.Count), maximum);
  if (str == nullptr) {
    return nullptr;
  }
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      writeCodePoints(text, PyUnicode_1BYTE_DATA(str));
      break;
    case PyUnicode_2BYTE_KIND:
      writeCodePoints(text, PyUnicode_2BYTE_DATA(str));
      break;
    default:
      writeCodePoints(text, PyUnicode_4BYTE_DATA(str));
      break;
  }
  return str;
}

PyObject* dateObject(const dbfread::Date& date, std::uint32_t millisecond, bool timestamp) {
  // datetime.h gives each source file its own static PyDateTimeAPI, null until the import. The
  // constructors below go through it, so the import must come first; a failed one leaves the
  // pointer null and an exception set.
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
      return nullptr;
    }
  }
  if (!timestamp) {
    return PyDate_FromDate(date.Year, date.Month, date.Day);
  }
  // For example, 45296789 ms gives hour 12, minute 754 % 60 = 34, second 45296 % 60 = 56 and
  // 789000 microseconds.
  return PyDateTime_FromDateAndTime(
      date.Year, date.Month, date.Day, static_cast<int>(millisecond / kMillisecondsPerHour),
      static_cast<int>(millisecond / kMillisecondsPerMinute % 60),
      static_cast<int>(millisecond / kMillisecondsPerSecond % 60),
      static_cast<int>(millisecond % kMillisecondsPerSecond * kMicrosecondsPerMillisecond));
}

ObjectColumn::~ObjectColumn() { clear(); }

void ObjectColumn::clear() {
  for (PyObject* object : objects_) {
    Py_XDECREF(object);
  }
  objects_.clear();
}

void ObjectColumn::append(PyObject* object) {
  // Takes over the caller's reference: it is stored, or released when push_back throws. Null means
  // that a Python call failed with its exception set, which error_already_set picks up.
  if (object == nullptr) {
    throw py::error_already_set();
  }
  try {
    objects_.push_back(object);
  } catch (...) {
    Py_DECREF(object);
    throw;
  }
}

void ObjectColumn::reserve(std::size_t more) {
  // Grown geometrically: a vector grown by one block at each block would be
  // copied, and its pages faulted in anew, every time.
  std::size_t wanted = objects_.size() + more;
  // With a capacity of 100, a need of 110 reserves 200, while a need of 250 reserves just 250.
  if (wanted > objects_.capacity()) {
    objects_.reserve(wanted > 2 * objects_.capacity() ? wanted : 2 * objects_.capacity());
  }
}

void ObjectColumn::take(ColumnBuffer& column, DigitsAs digits) {
  StagedObjects& staged = column.Staged;
  // The destructor empties the stage on every way out, also when append throws; otherwise the next
  // take would turn the same rows into objects again. Objects appended before a throw stay in
  // objects_ until clear or release.
  struct Emptied {
    StagedObjects& Stage;
    ~Emptied() {
      Stage.Bytes.clear();
      Stage.Ends.clear();
      Stage.Numbers.clear();
      Stage.Null.clear();
      Stage.Shapes.clear();
    }
  } emptied{staged};
  reserve(staged.Null.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < staged.Null.size(); ++i) {
    // Ends holds the running end of each row's bytes: for "abcd" with ends 2, 2, 4 the rows are
    // "ab", "" and "cd". A DateObject column stages no Ends, so its text is empty and objectOf
    // reads Numbers instead.
    std::size_t end = staged.Ends.empty() ? 0 : staged.Ends[i];
    if (staged.Null[i] != 0) {
      Py_INCREF(Py_None);
      append(Py_None);
    } else {
      append(
          objectOf(column, digits, std::string_view(staged.Bytes).substr(start, end - start), i));
    }
    start = end;
  }
}

py::array ObjectColumn::release() {
  py::array array(py::dtype("O"),
                  std::vector<py::ssize_t>{static_cast<py::ssize_t>(objects_.size())});
  auto** slots = static_cast<PyObject**>(array.mutable_data());
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    Py_XDECREF(slots[i]);  // numpy may have filled the new array with None
    slots[i] = objects_[i];
  }
  // The array's slots now own the references, so only the pointers are dropped; the member clear()
  // would release objects that the array still uses. When creating the array throws, objects_ has
  // not been touched and keeps its references.
  objects_.clear();
  return array;
}

}  // namespace dbfframe
