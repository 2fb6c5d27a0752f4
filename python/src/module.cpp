// The extension module dbfframe._reader: the C++ side of dbfframe, its
// reader and its errors.
//
// A reader is a capsule that module functions take, not an instance of a
// bound class: pybind11 registers each instance of a class in a map outside
// the place where it turns exceptions into Python's, so that a failed
// allocation there would end the process. A function's own failures all
// become Python exceptions (MemoryError for std::bad_alloc).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <new>
#include <string_view>

#include "dbfread/version.h"
#include "python/src/errors.h"
#include "python/src/frame_reader.h"
#include "python/src/gil.h"

namespace {

using dbfframe::FrameReader;
namespace py = pybind11;

constexpr char kReaderName[] = "dbfframe.reader";

FrameReader& readerOf(py::handle capsule) {
  void* reader = PyCapsule_GetPointer(capsule.ptr(), kReaderName);
  if (reader == nullptr) {
    throw py::error_already_set();
  }
  return *static_cast<FrameReader*>(reader);
}

void deleteReader(PyObject* capsule) {
  delete static_cast<FrameReader*>(PyCapsule_GetPointer(capsule, kReaderName));
}

py::object newReader(py::handle path, py::handle systemPath, py::handle file, py::handle memo,
                     py::handle memoName, py::handle encoding, bool keepPadding,
                     bool includeDeleted, const std::string& digits, bool datesAsObjects,
                     bool stopAtDefect, bool keepEveryDefect, bool everyWholeRecord, bool skipMemos,
                     bool positioned) {
  auto* reader = new FrameReader(path, systemPath, file, memo, memoName, encoding, keepPadding,
                                 includeDeleted, digits, datesAsObjects, stopAtDefect,
                                 keepEveryDefect, everyWholeRecord, skipMemos, positioned);
  PyObject* capsule = PyCapsule_New(reader, kReaderName, deleteReader);
  if (capsule == nullptr) {
    delete reader;
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(capsule);
}

// A method of the reader as a function of its capsule.
template <auto Method, typename... Arguments>
auto method(py::handle capsule, Arguments... arguments) {
  return (readerOf(capsule).*Method)(arguments...);
}

}  // namespace

PYBIND11_MODULE(_reader, module) {
  dbfframe::ExceptionsReady ready;  // for the thread that imports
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
  // A failed allocation is Python's MemoryError, without the C++ name that
  // pybind11 would give it.
  py::register_local_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) {
        std::rethrow_exception(failure);
      }
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    }
  });
  module.attr("NULL_FLAGS_FIELD") = dbfread::kNullFlagsField;
  // At the exit, before the interpreter finalizes, the threads inside the
  // module are waited for (gil.h); the function counts as none of them.
  py::module_::import("atexit").attr("register")(
      py::cpp_function([] { dbfframe::waitForModuleThreads(); }));
  // Every function first readies the thread for exceptions (gil.h); those
  // that release the GIL take only arguments that hold no reference.
  using Ready = py::call_guard<dbfframe::ExceptionsReady>;
  module.def("new_reader", &newReader, py::arg("path"), py::arg("system_path"), py::arg("file"),
             py::arg("memo"), py::arg("memo_name"), py::arg("encoding"), py::arg("keep_padding"),
             py::arg("include_deleted"), py::arg("digits"), py::arg("dates_as_objects"),
             py::arg("stop_at_defect"), py::arg("keep_every_defect"), py::arg("every_whole_record"),
             py::arg("skip_memos"), py::arg("positioned"), Ready());
  module.def("open", &method<&FrameReader::open>, Ready());
  module.def("choose", &method<&FrameReader::choose, const std::vector<int>&>, Ready());
  module.def("columns", &method<&FrameReader::columns>, Ready());
  module.def("field_names", &method<&FrameReader::fieldNames>, Ready());
  module.def("skip", &method<&FrameReader::skip, std::uint64_t>, Ready());
  module.def("skip_rows", &method<&FrameReader::skipRows, std::uint64_t>, Ready());
  module.def(
      "read",
      &method<&FrameReader::read, std::optional<std::uint64_t>, bool, std::optional<std::uint64_t>>,
      py::arg("reader"), py::arg("limit"), py::arg("numbers"), py::arg("records") = py::none(),
      Ready());
  module.def("commit", &method<&FrameReader::commit>, Ready());
  module.def("records",
             &method<&FrameReader::records, std::uint64_t, std::optional<bool>, bool, bool>,
             py::arg("reader"), py::arg("limit"), py::arg("deleted"), py::arg("values") = true,
             py::arg("bytes") = false, Ready());
  module.def("notice", &method<&FrameReader::notice>, Ready());
  module.def("scan_rows", &method<&FrameReader::scanRows>, Ready());
  module.def(
      "cpg_name",
      [](py::handle capsule) {
        return py::bytes(dbfread::describeTable(readerOf(capsule).table()).CpgName)
            .attr("decode")("latin-1");
      },
      Ready());
  module.def("count_records", &method<&FrameReader::countRecords, bool>, Ready());
  module.def("at_end", &method<&FrameReader::atEnd>, Ready());
  module.def("position", &method<&FrameReader::position>, Ready());
  module.def("take_defects", &method<&FrameReader::takeDefects>, Ready());
  module.def("scan", &method<&FrameReader::scan>, Ready());
  module.def("describe", &method<&FrameReader::describe>, Ready());
  module.def("close", &method<&FrameReader::close>, Ready());
}
