// A table file in memory for the fuzz targets, and a console that discards.
#ifndef TESTS_FUZZ_MEMORY_TABLE_H
#define TESTS_FUZZ_MEMORY_TABLE_H

#include <cstddef>
#include <cstdint>

#include "dbfread/dbtypes.h"

// Makes the in-memory file once, binds the console to nothing, and returns
// the name by which dbopen finds the file.
DbText memoryTableName();

// Replaces the file's contents with `size` bytes.
void fillMemoryTable(const void* bytes, std::size_t size);

#endif
