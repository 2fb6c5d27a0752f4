// The extension module dbfframe._reader: the C++ side of dbfframe, its
// reader and its errors.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/src/errors.h"
#include "python/src/frame_reader.h"
#include "python/src/gil.h"

PYBIND11_MODULE(_reader, module) {
  using dbfframe::FrameReader;
  namespace py = pybind11;
  dbfframe::ExceptionsReady ready;  // for the thread that imports
  module.doc() = "The C++ side of dbfframe: tables read into columns.";
  dbfframe::defineErrors(module);
  module.attr("NULL_FLAGS_FIELD") = dbfread::kNullFlagsField;
  // Every method first readies the thread for exceptions (gil.h); those
  // that release the GIL take only arguments that hold no reference.
  using Ready = py::call_guard<dbfframe::ExceptionsReady>;
  py::class_<FrameReader>(module, "FrameReader")
      .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle, bool,
                    bool, const std::string&, bool, bool, bool>(),
           py::arg("path"), py::arg("system_path"), py::arg("file"), py::arg("memo"),
           py::arg("memo_name"), py::arg("encoding"), py::arg("keep_padding"),
           py::arg("include_deleted"), py::arg("digits"), py::arg("dates_as_objects"),
           py::arg("stop_at_defect"), py::arg("keep_every_defect"), Ready())
      .def("open", &FrameReader::open, Ready())
      .def("choose", &FrameReader::choose, Ready())
      .def("columns", &FrameReader::columns, Ready())
      .def("field_names", &FrameReader::fieldNames, Ready())
      .def("skip", &FrameReader::skip, Ready())
      .def("read", &FrameReader::read, py::arg("limit"), py::arg("numbers"), Ready())
      .def("commit", &FrameReader::commit, Ready())
      .def("records", &FrameReader::records, py::arg("limit"), py::arg("deleted"), Ready())
      .def("count_records", &FrameReader::countRecords, py::arg("deleted"), Ready())
      .def("at_end", &FrameReader::atEnd, Ready())
      .def("position", &FrameReader::position, Ready())
      .def("take_defects", &FrameReader::takeDefects, Ready())
      .def("scan", &FrameReader::scan, Ready())
      .def("describe", &FrameReader::describe, Ready())
      .def("close", &FrameReader::close, Ready());
}
