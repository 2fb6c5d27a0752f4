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

// The temporary names: FINAL, then this mark and as many letters.
inline constexpr char kTemporaryMark[] = ".tmp-";
inline constexpr int kTemporaryLetters = 6;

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

// A file the run is making, removed if the run is interrupted (Ctrl-C)
// before dropPendingFile; one for each thread at a time. `path` must stay
// as it is until dropped.
void addPendingFile(const char* path);
void dropPendingFile(const char* path);

}  // namespace dbfread::exporter

#endif
