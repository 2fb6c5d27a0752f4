// The value reader's records: large sequential reads into the table's buffer,
// and the record count checked against the file.
#ifndef DBFREAD_VALUES_RECORD_BLOCKS_H
#define DBFREAD_VALUES_RECORD_BLOCKS_H

#include "dbfread/values/state.h"

namespace dbfread::reader {

// True when the caller's OpenOptions::Interrupted asks a loop that reads on
// by itself to stop.
bool interrupted(const TableState& state);
// Starts the sequential reading: the buffer empty, at offset 0.
void startReading(TableState& state);
// Makes the file's bytes from `offset` on, `wanted` of them (at most
// kReadFront) or as many as the file still has, lie in the buffer;
// bytes before `offset` may go. Returns 0 or the system's error number.
int ensureBuffered(TableState& state, std::uint64_t offset, std::size_t wanted);
// The bytes in the buffer from `offset` on, and where they lie.
std::size_t bufferedFrom(const TableState& state, std::uint64_t offset);
const unsigned char* bufferAt(const TableState& state, std::uint64_t offset);
// Reads up to `count` bytes of the file or the caller's source in order.
// Returns 0 or the system's error number.
int readRaw(TableState& state, unsigned char* into, std::size_t count, std::size_t& got);
// Sets the records to read from the header and the file's size, reporting the
// count's defects; a stream reports them at its end. Returns 0 or the system's
// error number.
int checkRecordCount(TableState& state);
// Whether the table is read by positioned reads, a file's or its source's,
// and its size then (0 or the system's error number).
bool readsAt(const TableState& state);
int inputSizeOf(const TableState& state, std::uint64_t& size);

}  // namespace dbfread::reader

#endif
