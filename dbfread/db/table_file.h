// The table file: open, positioned read, close. The guards and the rules
// that hold everywhere are shared (table_file.cpp); each platform gives the
// system calls and the mapping of their errors (platform/files.h).
#ifndef DBFREAD_DB_TABLE_FILE_H
#define DBFREAD_DB_TABLE_FILE_H

#include <cstdint>

namespace dbfread {

// The table file. Reads are positioned reads at Position, so moving is free
// and costs no system call.
struct TableFile {
  bool IsOpen;
  bool IsStandardInput;
  std::intptr_t Descriptor;  // a file descriptor on POSIX systems, a handle on Windows
  std::int64_t Position;
};

// Opens `name` (its first `length` bytes; at most 79 are used) for reading
// and writing. The empty name binds standard input. Ends the run with the
// matching run-time error when the file cannot be opened.
void openTableFile(TableFile& file, const unsigned char* name, int length);

// Moves the file position. Error 103 on a closed file.
void moveTableFile(TableFile& file, std::int64_t position);

// Reads up to `count` bytes at the file position into `into` and moves the
// position behind them. Returns how many bytes were delivered; a position below
// 0 or at the end of the file delivers none without asking the system. Error
// 103 on a closed file; other failures end the run with their numbers.
int readTableFile(TableFile& file, unsigned char* into, int count);

// Closes the file (standard input itself stays open). Error 103 when closed.
void closeTableFile(TableFile& file);

}  // namespace dbfread

#endif
