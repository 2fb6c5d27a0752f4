// A table's structure as Python values: its column names and the dict of
// read_info, with the keys of dbfexport's --info in JSON.
#ifndef DBFFRAME_TABLE_DICT_H
#define DBFFRAME_TABLE_DICT_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "dbfread/values.h"

namespace dbfframe {

namespace py = pybind11;

// The names of the columns, unique as dbfexport makes them, `_deleted` first
// when asked for.
std::vector<std::string> columnNames(const dbfread::Table& table, bool withDeleted);

// One sentence on a code page that the text shows to be likely wrong, with
// the encoding= that would help; empty when there is no sign of one.
std::string codePageNotice(const dbfread::TableDescription& table,
                           const dbfread::DecoderCounts& counts);

// The structure; the memo file's path as bytes under "memo"/"path", the
// table's own path left for the caller. `counts` gives the undeclared code
// page's counts, read from every value, and `records` the records that
// reading found; without counts, the records the file holds.
py::dict describeTableDict(const dbfread::Table& table, const dbfread::DecoderCounts* counts,
                           std::uint64_t records);

}  // namespace dbfframe

#endif
