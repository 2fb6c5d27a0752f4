// An output file that appears only when complete: written under a temporary
// name beside its final one, renamed into place, removed on failure. A
// device, FIFO or socket is written as it is; a symbolic link is followed
// and its target replaced; a replaced file keeps its permissions and, when
// the system lets it, its owner; a file of several names is written over in
// place once the output is complete, so that every name sees it.
#ifndef DBFEXPORT_OUTPUT_FILE_H
#define DBFEXPORT_OUTPUT_FILE_H

#include <cstddef>

#include "platform/output.h"

namespace dbfread::exporter {

struct OutputFile {
  const char* Name = nullptr;  // as the user gave it, for messages
  char* FinalPath = nullptr;   // the name, its links followed
  char* TempPath = nullptr;    // FINAL.tmp-XXXXXX; nullptr when written in place
  platform::FileHandle File = platform::kNoFile;
  bool WriteOver = false;  // the output is copied into the existing file at commit
};

// Opens the output named `name`: the temporary file, or the device, FIFO or
// socket itself. False after reporting why (a folder or a block device is
// not written).
bool createOutputFile(OutputFile& file, const char* name);

// Closes the file and puts it in place. False after reporting the failure:
// the temporary file is removed, unless the existing file was already being
// written over, when it is kept and named for the user to take.
bool commitOutputFile(OutputFile& file);

// Closes and removes the temporary file.
void abandonOutputFile(OutputFile& file);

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
