// The value reader's compressed tables. The file:
//
//   OFFSET      SIZE  MEANING
//   0           H     the header and field descriptors, as in any table (H at offset 8)
//   H           4     the CRC-32 of the uncompressed table, header included, little-endian
//   H + 4       ...   the records and the end mark, compressed (implode/explode.h)
//
// The reader sees the table as it was before compression: the header, then
// the decoder's output from offset H on.
#include "dbfread/values/compressed_source.h"

#include "dbfread/implode/crc32.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/record_blocks.h"
#include "dbfread/values/state.h"

namespace dbfread::reader {

namespace {

constexpr std::size_t kCrcBytes = 4;
constexpr unsigned char kLiveFlag = ' ';
constexpr unsigned char kDeletedFlag = '*';
constexpr unsigned kDictionaryShift = 6;  // 2^(bits + 6) bytes: 4 bits, 1 KiB

bool opensRecord(unsigned char byte) {
  return byte == kLiveFlag || byte == kDeletedFlag || byte == kEndOfFileMark;
}

// A plain table that fills its file exactly, and whose first record opens
// with a flag, is read as the plain table it is, whatever its bytes look like.
bool fillsFileAsPlain(const TableState& state, const unsigned char* afterHeader) {
  std::uint64_t size = 0;
  if (!(state.File.Seekable || state.Source.ReadAt != nullptr) || inputSizeOf(state, size) != 0) {
    return false;
  }
  const TableDescription& description = state.Description;
  std::uint64_t plain = description.HeaderLength +
                        std::uint64_t{description.RecordLength} * description.HeaderRecordCount;
  return (size == plain || size == plain + 1) &&
         (afterHeader[0] == kLiveFlag || afterHeader[0] == kDeletedFlag);
}

int pullRaw(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
  return readRaw(*static_cast<TableState*>(context), into, count, got);
}

void report(TableState& state, DefectKind kind, std::uint64_t record, std::uint64_t offset,
            const unsigned char* bytes, std::size_t count) {
  reportDefect(state.OnDefect, state.DefectContext, kind, record, kNoField, offset, false, bytes,
               count);
}

// The stream is over: what it left unsaid becomes defects, and the CRC is
// checked when the stream ended as it should.
void finishStream(TableState& state) {
  CompressedSource& source = state.Compressed;
  const implode::ExplodeState& stream = source.Stream;
  TableDescription& description = state.Description;
  std::uint64_t streamStart = description.HeaderLength + kCrcBytes;
  if (description.CompressedBytes < 0) {
    description.CompressedBytes = static_cast<std::int64_t>(streamStart + stream.InputTotal);
  }
  std::uint64_t recordLength = description.RecordLength;
  std::uint64_t record = recordLength > 0 ? stream.Produced / recordLength + 1 : 0;
  switch (stream.Status) {
    case implode::StreamStatus::Ended:
      if (stream.TrailingInput) {
        report(state, DefectKind::TrailingStreamData, record, stream.FaultOffset, nullptr, 0);
      }
      if (source.Crc != source.StoredCrc) {
        unsigned char stored[kCrcBytes];
        for (std::size_t i = 0; i < kCrcBytes; ++i) {
          stored[i] = static_cast<unsigned char>(source.StoredCrc >> (8 * i));
        }
        report(state, DefectKind::BadChecksum, 0, description.HeaderLength, stored, kCrcBytes);
      }
      break;
    case implode::StreamStatus::Cut:
      report(state, DefectKind::TruncatedStream, record, stream.FaultOffset, nullptr, 0);
      break;
    case implode::StreamStatus::BadDistance:
      report(state, DefectKind::BadStreamDistance, record, stream.FaultOffset, nullptr, 0);
      break;
    case implode::StreamStatus::PastLimit:
      report(state, DefectKind::TrailingStreamData, record, stream.FaultOffset, nullptr, 0);
      break;
    case implode::StreamStatus::Running:
      break;
  }
}

}  // namespace

// The first bytes of a plain table can open as a stream does by chance (a
// record whose fifth and sixth bytes are 0 and 4 to 6, read from a pipe that
// gives no size to weigh): the bits that follow are then no stream's, and
// decoding them soon meets a distance back past the first byte of the
// output. Met within the first record, it tells a plain table; later, it is
// a damaged stream's defect. A stream cut short there is no sign either way.
// The decoder's own state serves, since the reading begins it anew.
bool decodesAsStream(TableState& state, const unsigned char* stream, std::size_t count,
                     std::uint64_t offset) {
  constexpr std::size_t kTrialBytes = 512;  // output decoded at most to tell
  unsigned char trial[kTrialBytes];
  std::size_t record = state.Description.RecordLength;
  std::size_t want = record > 0 && record < kTrialBytes ? record : kTrialBytes;
  std::size_t usable = count < implode::kInputBytes ? count : implode::kInputBytes;
  implode::ExplodeState& trialStream = state.Compressed.Stream;
  implode::beginExplode(trialStream, stream, usable, offset, want, -1, true, nullptr, nullptr);
  std::size_t total = 0;
  std::size_t got = 0;
  do {
    if (implode::explode(trialStream, trial + total, want - total, got) != 0) {
      return true;
    }
    total += got;
  } while (got > 0 && total < want);
  return trialStream.Status != implode::StreamStatus::BadDistance;
}

bool opensCompressedStream(TableState& state, int& failure) {
  std::size_t header = state.Description.HeaderLength;
  failure = ensureBuffered(state, 0, header + kCompressedOpeningBytes);
  std::size_t present = bufferedFrom(state, 0);
  if (failure != 0 || present < header + kCrcBytes + implode::kStreamHeaderBytes) {
    return false;
  }
  const unsigned char* afterHeader = bufferAt(state, 0) + header;
  implode::StreamOpening opening =
      implode::peekStreamOpening(afterHeader + kCrcBytes, present - header - kCrcBytes);
  return opening.Valid && (opening.EndsAtOnce || opensRecord(opening.FirstByte)) &&
         !fillsFileAsPlain(state, afterHeader) &&
         decodesAsStream(state, afterHeader + kCrcBytes, present - header - kCrcBytes,
                         header + kCrcBytes);
}

void startCompressedReading(TableState& state) {
  CompressedSource& source = state.Compressed;
  TableDescription& description = state.Description;
  std::size_t header = description.HeaderLength;
  const unsigned char* bytes = bufferAt(state, 0);
  std::size_t present = bufferedFrom(state, 0);
  source.StoredCrc = readUint32Le(bytes + header);
  source.Crc = implode::updateCrc32(implode::kCrc32Start, bytes, header);
  source.Reported = false;
  std::uint64_t size = 0;
  description.Compressed = true;
  description.CompressedBytes = -1;
  if ((state.File.Seekable || state.Source.ReadAt != nullptr) && inputSizeOf(state, size) == 0) {
    description.CompressedBytes = static_cast<std::int64_t>(size);
  }
  description.DecodedBytes = header;
  // The records the header declares, and the end mark, bound the output.
  std::uint64_t limit = std::uint64_t{description.RecordLength} * description.HeaderRecordCount;
  std::size_t streamStart = header + kCrcBytes;
  implode::beginExplode(source.Stream, bytes + streamStart, present - streamStart, streamStart,
                        limit, kEndOfFileMark, state.AtEnd, pullRaw, &state);
  description.CodedLiterals = source.Stream.CodedLiterals;
  description.DictionaryBytes =
      static_cast<std::uint16_t>(1u << (source.Stream.DictionaryBits + kDictionaryShift));
  // The buffer ends with the header now; the decoder gives what follows.
  state.BufferEnd = state.BufferStart + header;
  state.AtEnd = false;
  state.File.Seekable = false;
  source.Active = true;
}

int readDecoded(TableState& state, unsigned char* into, std::size_t room, std::size_t& got) {
  CompressedSource& source = state.Compressed;
  got = 0;
  if (source.Stream.Status == implode::StreamStatus::Running) {
    int failure = implode::explode(source.Stream, into, room, got);
    source.Crc = implode::updateCrc32(source.Crc, into, got);
    state.Description.DecodedBytes += got;
    if (failure != 0) {
      return failure;
    }
  }
  if (source.Stream.Status != implode::StreamStatus::Running && !source.Reported) {
    source.Reported = true;
    finishStream(state);
  }
  return 0;
}

}  // namespace dbfread::reader

namespace dbfread {

std::int64_t mostRecords(const Table& table) {
  const TableDescription& description = describeTable(table);
  if (description.FileRecordCount >= 0 || !description.Compressed ||
      description.CompressedBytes < 0 || description.RecordLength == 0) {
    return description.FileRecordCount;
  }
  std::uint64_t size = static_cast<std::uint64_t>(description.CompressedBytes);
  std::uint64_t streamStart = description.HeaderLength + reader::kCrcBytes;
  std::uint64_t decoded = implode::mostOutput(size > streamStart ? size - streamStart : 0);
  std::uint64_t records = decoded / description.RecordLength;
  return static_cast<std::int64_t>(
      records < description.HeaderRecordCount ? records : description.HeaderRecordCount);
}

}  // namespace dbfread
