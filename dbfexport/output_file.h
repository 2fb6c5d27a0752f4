// An output file that appears only when complete: written under a temporary
// name beside its final one, renamed into place, removed on failure.
#ifndef DBFEXPORT_OUTPUT_FILE_H
#define DBFEXPORT_OUTPUT_FILE_H

#include <cstddef>

#include "dbfexport/platform.h"

namespace dbfread::exporter {

struct OutputFile {
  char* FinalPath = nullptr;
  char* TempPath = nullptr;  // FINAL.tmp-XXXXXX
  platform::FileHandle File = platform::kNoFile;
};

// Creates the temporary file for `finalPath`; false with `error` set.
bool createOutputFile(OutputFile& file, const char* finalPath, int& error);

// Closes the file and renames it to its final name; on failure it is removed
// and `error` set.
bool commitOutputFile(OutputFile& file, int& error);

// Closes and removes the temporary file.
void abandonOutputFile(OutputFile& file);

// The path DIR/<stem>.<extension> of a table's output in a folder; the
// caller frees it. "-" has the stem "stdin".
char* outputPathIn(const char* folder, const char* table, const char* extension);

// The file name of `path` without its folders and its last extension.
// Returns its length; `stem` points into `path`.
std::size_t tableStem(const char* path, const char*& stem);

}  // namespace dbfread::exporter

#endif
