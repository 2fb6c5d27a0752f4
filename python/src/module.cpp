// The extension module dbfframe._reader: the C++ side of dbfframe, its
// reader and its errors.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string_view>

#include "dbfread/version.h"
#include "python/src/errors.h"
#include "python/src/frame_reader.h"

PYBIND11_MODULE(_reader, module) {
  using dbfframe::FrameReader;
  namespace py = pybind11;
  module.doc() = "The C++ side of dbfframe: tables read into columns.";
  module.attr("__version__") = DBFREAD_VERSION_STRING;
  dbfframe::defineErrors(module);
  // The library's defect kinds by name, in the order of their enumeration.
  module.def("defect_kinds", [] {
    py::list kinds;
    for (int kind = 0;; ++kind) {
      const char* name = dbfread::defectKindName(static_cast<dbfread::DefectKind>(kind));
      if (std::string_view(name) == "unknown") {
        return kinds;
      }
      kinds.append(name);
    }
  });
  module.def("knows_encoding",
             [](const std::string& name) { return dbfread::knowsEncoding(name.c_str()); });
  // Dynamic attributes: the Python side keeps a codec of Python's beside it.
  py::class_<FrameReader>(module, "FrameReader", py::dynamic_attr())
      .def(py::init<py::object, const py::bytes&, const py::object&, const py::object&,
                    const py::object&, bool, bool, const std::string&, bool, bool, bool, bool, bool,
                    bool>(),
           py::arg("path"), py::arg("system_path"), py::arg("file"), py::arg("memo"),
           py::arg("encoding"), py::arg("keep_padding"), py::arg("include_deleted"),
           py::arg("digits"), py::arg("dates_as_objects"), py::arg("stop_at_defect"),
           py::arg("keep_every_defect"), py::arg("every_whole_record"), py::arg("skip_memos"),
           py::arg("positioned"))
      .def("choose", &FrameReader::choose)
      .def("columns", &FrameReader::columns)
      .def("field_names", &FrameReader::fieldNames)
      .def("skip", &FrameReader::skip)
      .def("skip_rows", &FrameReader::skipRows)
      .def("notice", &FrameReader::notice)
      .def("cpg_name",
           [](const FrameReader& reader) {
             return py::bytes(dbfread::describeTable(reader.table()).CpgName)
                 .attr("decode")("latin-1");
           })
      .def("read", &FrameReader::read, py::arg("limit"), py::arg("numbers"),
           py::arg("records") = py::none())
      .def("records", &FrameReader::records, py::arg("limit"), py::arg("deleted"),
           py::arg("values") = true, py::arg("bytes") = false)
      .def("count_records", &FrameReader::countRecords, py::arg("deleted"))
      .def("at_end", &FrameReader::atEnd)
      .def("position", &FrameReader::position)
      .def("take_defects", &FrameReader::takeDefects)
      .def("scan", &FrameReader::scan)
      .def("describe", &FrameReader::describe)
      .def("close", &FrameReader::close);
}
