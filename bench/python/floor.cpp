// The floor of the Python benchmark: the columns of a table of C, N, D and L
// fields built by one plain loop per field, as the module builds them, and
// checking nothing the benchmark's tables do not need. The table is read in
// 1 MiB pieces; live records only; C text trimmed and decoded from cp1252;
// N as Int64 (values and mask) without decimals, else float64 (the digits as
// an integer over a power of ten, exact for the benchmark's widths); D as
// datetime64[ns]; L as boolean (values and mask).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

constexpr std::size_t kPieceBytes = 1u << 20;
constexpr std::size_t kHeaderBytes = 32;  // the table header and each field descriptor
constexpr std::int64_t kNanosecondsPerDay = 86400000000000;
constexpr std::int64_t kNotATime = std::numeric_limits<std::int64_t>::min();

// cp1252's 0x80 to 0x9F; the other bytes are their own code points.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Field {
  char Type = 0;
  std::size_t Offset = 0;
  std::size_t Width = 0;
  int Decimals = 0;
};

// A column's arrays, made for every record of the table and filled for the
// live ones; Count of them filled.
struct Column {
  Field Layout;
  py::array Values;
  py::array Mask;
  bool HasMask = false;
  std::size_t Count = 0;

  template <typename T>
  T* values() {
    return static_cast<T*>(Values.mutable_data());
  }
  bool* mask() { return static_cast<bool*>(Mask.mutable_data()); }
};

std::uint32_t littleEndian(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = value << 8 | p[i];
  }
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

PyObject* text(const unsigned char* p, std::size_t width) {
  while (width > 0 && p[width - 1] == ' ') {
    --width;
  }
  unsigned char high = 0;
  for (std::size_t i = 0; i < width; ++i) {
    high |= p[i];
  }
  Py_ssize_t length = static_cast<Py_ssize_t>(width);
  if (high < 0x80) {
    PyObject* str = PyUnicode_New(length, 127);
    std::memcpy(PyUnicode_1BYTE_DATA(str), p, width);
    return str;
  }
  // Python's strings are of the narrowest kind that holds their letters.
  Py_UCS4 widest = 0;
  for (std::size_t i = 0; i < width; ++i) {
    Py_UCS4 letter = p[i] >= 0x80 && p[i] < 0xA0 ? kCp1252High[p[i] - 0x80] : p[i];
    widest = letter > widest ? letter : widest;
  }
  PyObject* str = PyUnicode_New(length, widest);
  if (widest < 0x100) {
    Py_UCS1* out = PyUnicode_1BYTE_DATA(str);
    for (std::size_t i = 0; i < width; ++i) {
      out[i] = static_cast<Py_UCS1>(p[i] >= 0x80 && p[i] < 0xA0 ? kCp1252High[p[i] - 0x80] : p[i]);
    }
    return str;
  }
  Py_UCS2* out = PyUnicode_2BYTE_DATA(str);
  for (std::size_t i = 0; i < width; ++i) {
    out[i] = p[i] >= 0x80 && p[i] < 0xA0 ? kCp1252High[p[i] - 0x80] : p[i];
  }
  return str;
}

void number(Column& column, const unsigned char* p) {
  std::size_t i = 0;
  const std::size_t width = column.Layout.Width;
  while (i < width && p[i] == ' ') {
    ++i;
  }
  bool negative = i < width && p[i] == '-';
  i += negative ? 1 : 0;
  std::int64_t digits = 0;
  bool any = false;
  for (; i < width; ++i) {
    if (p[i] != '.') {
      digits = digits * 10 + (p[i] - '0');
      any = true;
    }
  }
  digits = negative ? -digits : digits;
  const std::size_t row = column.Count++;
  if (column.Layout.Decimals == 0) {
    column.values<std::int64_t>()[row] = digits;
    column.mask()[row] = !any;
    return;
  }
  static const double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  column.values<double>()[row] =
      any ? static_cast<double>(digits) / kPowers[column.Layout.Decimals] : std::nan("");
}

void date(Column& column, const unsigned char* p) {
  std::int64_t& out = column.values<std::int64_t>()[column.Count++];
  if (p[0] == ' ') {
    out = kNotATime;
    return;
  }
  auto pair = [p](int i) { return (p[i] - '0') * 10 + (p[i + 1] - '0'); };
  std::int64_t days = daysFromCivil(pair(0) * 100 + pair(2), static_cast<unsigned>(pair(4)),
                                    static_cast<unsigned>(pair(6)));
  out = days * kNanosecondsPerDay;
}

void logical(Column& column, const unsigned char* p) {
  const char c = static_cast<char>(p[0]);
  const bool yes = c == 'T' || c == 't' || c == 'Y' || c == 'y';
  const bool no = c == 'F' || c == 'f' || c == 'N' || c == 'n';
  const std::size_t row = column.Count++;
  column.values<bool>()[row] = yes;
  column.mask()[row] = !yes && !no;
}

void textValue(Column& column, const unsigned char* p) {
  PyObject*& out = column.values<PyObject*>()[column.Count++];
  Py_XDECREF(out);  // the None numpy filled it with
  out = text(p, column.Layout.Width);
}

// A field's numpy dtype and the kind the module's reader calls its column.
struct Kind {
  const char* Dtype;
  const char* Name;
};

Kind kindOf(const Field& field) {
  switch (field.Type) {
    case 'C':
      return {"O", "text"};
    case 'N':
      return field.Decimals == 0 ? Kind{"int64", "int64"} : Kind{"float64", "float"};
    case 'D':
      return {"M8[ns]", "datetime64"};
    default:
      return {"bool", "boolean"};
  }
}

// The columns of the fields given by position, in that order: a list of
// (kind, values, mask or None), kind "text", "int64", "float",
// "datetime64" or "boolean".
py::list readColumns(const std::string& path, const std::vector<int>& fields) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    throw py::value_error("cannot open " + path);
  }
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file.get()) != kHeaderBytes) {
    throw py::value_error("no header");
  }
  const std::size_t records = littleEndian(header + 4, 4);
  const std::size_t headerLength = littleEndian(header + 8, 2);
  const std::size_t recordLength = littleEndian(header + 10, 2);
  std::vector<Field> layout;
  std::size_t offset = 1;
  for (std::size_t at = kHeaderBytes; at + kHeaderBytes < headerLength; at += kHeaderBytes) {
    unsigned char descriptor[kHeaderBytes];
    if (std::fread(descriptor, 1, kHeaderBytes, file.get()) != kHeaderBytes ||
        descriptor[0] == '\r') {
      break;
    }
    Field field;
    field.Type = static_cast<char>(descriptor[11]);
    field.Offset = offset;
    field.Width = descriptor[16];
    field.Decimals = descriptor[17];
    offset += field.Width;
    layout.push_back(field);
  }
  std::vector<Column> columns(fields.size());
  const std::vector<py::ssize_t> rows{static_cast<py::ssize_t>(records)};
  for (std::size_t c = 0; c < fields.size(); ++c) {
    Column& column = columns[c];
    column.Layout = layout.at(static_cast<std::size_t>(fields[c]));
    column.Values = py::array(py::dtype(kindOf(column.Layout).Dtype), rows);
    if (column.Layout.Type == 'L' || (column.Layout.Type == 'N' && column.Layout.Decimals == 0)) {
      column.Mask = py::array(py::dtype("bool"), rows);
      column.HasMask = true;
    }
  }

  std::fseek(file.get(), static_cast<long>(headerLength), SEEK_SET);
  const std::size_t perPiece = kPieceBytes / recordLength;
  std::vector<unsigned char> piece(perPiece * recordLength);
  std::vector<const unsigned char*> live;
  for (std::size_t done = 0; done < records;) {
    std::size_t want = records - done < perPiece ? records - done : perPiece;
    std::size_t got = std::fread(piece.data(), recordLength, want, file.get());
    if (got == 0) {
      break;
    }
    done += got;
    live.clear();
    for (std::size_t r = 0; r < got; ++r) {
      if (piece[r * recordLength] != '*') {
        live.push_back(piece.data() + r * recordLength);
      }
    }
    for (Column& column : columns) {
      const std::size_t at = column.Layout.Offset;
      switch (column.Layout.Type) {
        case 'C':
          for (const unsigned char* record : live) {
            textValue(column, record + at);
          }
          break;
        case 'N':
          for (const unsigned char* record : live) {
            number(column, record + at);
          }
          break;
        case 'D':
          for (const unsigned char* record : live) {
            date(column, record + at);
          }
          break;
        default:
          for (const unsigned char* record : live) {
            logical(column, record + at);
          }
          break;
      }
    }
  }

  // The arrays cut to the live records (views; the deleted records' room is
  // left unused). A text column's unused end holds None.
  py::list result;
  py::slice filled(0, static_cast<py::ssize_t>(columns.empty() ? 0 : columns[0].Count), 1);
  for (Column& column : columns) {
    py::object mask = column.HasMask ? py::object(column.Mask[filled]) : py::none();
    result.append(py::make_tuple(kindOf(column.Layout).Name, column.Values[filled], mask));
  }
  return result;
}

}  // namespace

PYBIND11_MODULE(dbfframe_floor, module) {
  module.doc() = "The Python benchmark's floor: a table's columns by one loop per field.";
  module.def("read_columns", &readColumns, py::arg("path"), py::arg("fields"));
}
