// The names of the outputs in a folder, and the names that the file system
// takes as one: two tables whose outputs would be one file are refused.
#ifndef DBFEXPORT_OUTPUT_FOLDER_NAMES_H
#define DBFEXPORT_OUTPUT_FOLDER_NAMES_H

#include <cstddef>

namespace dbfread::exporter {

// For each of the `count` output names, the earlier one that the file
// system takes as the same name in `earlier` (-1: none). Two names that
// differ in case are one file on a file system that ignores case: such
// names (and every name, when one is not ASCII) are tried by making an
// empty file of each with a common suffix, removed at once. Where none can
// be made, names are the same when their bytes are.
void findSharedNames(char* const* names, int count, int* earlier);

// The path DIR/<stem>.<extension> of a table's output in a folder; the
// caller frees it. "-" has the stem "stdin".
char* outputPathIn(const char* folder, const char* table, const char* extension);

// The file name of `path` without its folders and its last extension.
// Returns its length; `stem` points into `path`.
std::size_t tableStem(const char* path, const char*& stem);

}  // namespace dbfread::exporter

#endif
