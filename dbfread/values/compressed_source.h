// The value reader's compressed tables: the records read through the implode
// decoder, as a source under the record reader, and checked by their CRC.
#ifndef DBFREAD_VALUES_COMPRESSED_SOURCE_H
#define DBFREAD_VALUES_COMPRESSED_SOURCE_H

#include <cstddef>
#include <cstdint>

#include "dbfread/implode/explode.h"

namespace dbfread::reader {

struct TableState;

// Bytes after the header that tell a compressed table from a plain one: the
// CRC, the stream's two header bytes and its first symbol.
inline constexpr std::size_t kCompressedOpeningBytes =
    4 + implode::kStreamHeaderBytes + implode::kFirstSymbolBytes;

struct CompressedSource {
  bool Active;    // the records come from the decoder
  bool Reported;  // the end of the stream was checked
  std::uint32_t StoredCrc;
  std::uint32_t Crc;  // of the header and the output so far
  implode::ExplodeState Stream;
};

// Whether the bytes after the header open a compressed stream, when they
// are in the buffer from offset 0 on (`failure`: the read's error number).
bool opensCompressedStream(TableState& state, int& failure);

// Reads the records through the decoder from here on: the buffer keeps the
// header, the stream's bytes already read go to the decoder, and the table
// reads as a stream.
void startCompressedReading(TableState& state);

// The next output of the decoder into `into`, as a read of the file: `got` 0
// at the stream's end, whose defects it reports. Returns 0 or the system's
// error number.
int readDecoded(TableState& state, unsigned char* into, std::size_t room, std::size_t& got);

}  // namespace dbfread::reader

#endif
