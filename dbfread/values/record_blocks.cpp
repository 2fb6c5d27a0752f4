// The value reader's records: large sequential reads into the table's buffer,
// the records one at a time or in blocks, the record count against the file.
#include "dbfread/values/record_blocks.h"

#include <cstring>

#include "dbfread/values/compressed_source.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/state.h"

namespace dbfread {

using namespace reader;

namespace {

constexpr std::size_t kBufferCapacity = kReadFront + kReadBlock;
constexpr std::size_t kReadArea = kReadFront;    // reads land here; a cut record moves in front
constexpr std::uint64_t kRecordCountOffset = 4;  // of the header's record count
constexpr unsigned char kLiveFlag = ' ';
constexpr unsigned char kDeletedFlag = '*';
// A source's positioned reads ask for at most this much at once: a table at
// the far end of a network is read no further than its reader needs, and
// the source keeps its own read-ahead.
constexpr std::size_t kSourceReadAt = 256u << 10;

std::uint64_t bufferEnd(const TableState& state) {
  return state.BufferOffset + (state.BufferEnd - state.BufferStart);
}

// Reads once from `position`, where the reading stands (the buffer's end):
// from the decoder of a compressed table, the caller's source, the file's
// position, or after a seekRecord at `position` itself; never past ReadUpTo.
int readOnce(TableState& state, unsigned char* into, std::size_t room, std::uint64_t position,
             std::size_t& got) {
  got = 0;
  if (state.ReadUpTo - position < room) {
    room = static_cast<std::size_t>(state.ReadUpTo - position);
  }
  if (state.Compressed.Active) {
    return readDecoded(state, into, room, got);
  }
  if (state.Source.ReadAt != nullptr) {
    room = room < kSourceReadAt ? room : kSourceReadAt;
    int failure = state.Source.ReadAt(state.Source.Context, position, into, room, got);
    got = failure == 0 && got <= room ? got : 0;
    state.SourceOffset = position + got;
    return failure;
  }
  if (state.Positioned) {
    return platform::readInputAt(state.File, into, room, position, got);
  }
  return readRaw(state, into, room, got);
}

// Reads once after the buffered bytes; sets AtEnd at the end of the file.
int readMore(TableState& state) {
  std::size_t got = 0;
  int failure = readOnce(state, state.Buffer + state.BufferEnd, kBufferCapacity - state.BufferEnd,
                         bufferEnd(state), got);
  if (failure != 0) {
    return failure;
  }
  if (got == 0) {
    state.AtEnd = true;
  }
  state.BufferEnd += got;
  return 0;
}

// Drops the buffered bytes and reads on to `offset`, keeping what follows it.
int skipTo(TableState& state, std::uint64_t offset) {
  std::uint64_t position = bufferEnd(state);
  while (!state.AtEnd) {
    state.BufferStart = state.BufferEnd = kReadArea;
    state.BufferOffset = position;
    int failure = readMore(state);
    if (failure != 0) {
      return failure;
    }
    std::uint64_t end = bufferEnd(state);
    if (end > offset) {
      state.BufferStart += static_cast<std::size_t>(offset - position);
      state.BufferOffset = offset;
      return 0;
    }
    position = end;
  }
  state.BufferStart = state.BufferEnd = kReadArea;
  state.BufferOffset = position;
  return 0;
}

bool isLoneEndOfFileMark(std::uint64_t tail, unsigned char first) {
  return tail == 1 && first == kEndOfFileMark;
}

// The record count against the records the file holds: `whole` of them, then
// `tail` further bytes at `tailOffset`, `first` the first of them.
void reportCountDefects(const TableState& state, std::uint64_t whole, std::uint64_t tailOffset,
                        std::uint64_t tail, unsigned char first) {
  const TableDescription& description = state.Description;
  bool onlyMark = isLoneEndOfFileMark(tail, first);
  if (description.HeaderRecordCount > whole) {
    reportDefect(state.OnDefect, state.DefectContext, DefectKind::RecordCountTooLarge, 0, kNoField,
                 kRecordCountOffset, false, nullptr, 0);
    if (tail > 0 && !onlyMark && description.RecordLength > 0) {
      reportDefect(state.OnDefect, state.DefectContext, DefectKind::TruncatedRecord, whole + 1,
                   kNoField, tailOffset, false, nullptr, 0);
    }
  } else if (tail > 0 && !onlyMark) {
    reportDefect(state.OnDefect, state.DefectContext, DefectKind::RecordCountTooSmall, 0, kNoField,
                 tailOffset, false, nullptr, 0);
  }
}

// At the end of a stream the file's size is known at last: what is left
// after the records is read and counted. A file was counted at open, and
// one that ends before those records were read was cut meanwhile: its end
// is told as a file of that size is at open.
int finishReading(TableState& state) {
  state.Finished = true;
  if (readsAt(state)) {
    if (state.Delivered < state.RecordLimit) {
      std::uint64_t tail = bufferedFrom(state, state.NextOffset);
      unsigned char first = tail > 0 ? *bufferAt(state, state.NextOffset) : 0;
      state.Description.FileRecordCount = static_cast<std::int64_t>(state.Delivered);
      reportCountDefects(state, state.Delivered, state.NextOffset, tail, first);
    }
    return 0;
  }
  std::uint64_t recordLength = state.Description.RecordLength;
  bool cutShort = state.Delivered < state.Description.HeaderRecordCount && recordLength > 0;
  // Two bytes tell a lone end-of-file mark from more.
  int failure = ensureBuffered(state, state.NextOffset, 2);
  if (failure != 0) {
    return failure;
  }
  std::uint64_t tail = bufferedFrom(state, state.NextOffset);
  unsigned char first = tail > 0 ? *bufferAt(state, state.NextOffset) : 0;
  // Records of no bytes leave no count to find in the rest, which may have
  // no end (/dev/zero): what is buffered says whether there is a rest.
  if (!cutShort && recordLength > 0) {
    std::uint64_t position = state.NextOffset + tail;
    while (!state.AtEnd) {
      if (interrupted(state)) {
        return platform::interruptedError();
      }
      failure = skipTo(state, position);
      if (failure != 0) {
        return failure;
      }
      std::uint64_t more = bufferedFrom(state, position);
      tail += more;
      position += more;
    }
  }
  std::uint64_t extra = cutShort || recordLength == 0 ? 0 : tail / recordLength;
  std::uint64_t whole = state.Delivered + extra;
  state.Description.FileRecordCount = static_cast<std::int64_t>(whole);
  std::uint64_t counted = state.Description.HeaderRecordCount;
  if (state.Delivered > counted) {
    // Every whole record was read: those past the count are the tail the
    // header's count leaves.
    std::uint64_t past = (state.Delivered - counted) * recordLength;
    reportCountDefects(state, whole, state.NextOffset - past, past + tail, 0);
    return 0;
  }
  reportCountDefects(state, whole, state.NextOffset, tail, first);
  return 0;
}

// A deletion flag other than blank or '*' marks a live record and a defect.
void checkFlag(const TableState& state, const unsigned char* record, std::uint64_t number,
               std::uint64_t offset) {
  unsigned char flag = record[0];
  if (flag == kLiveFlag || flag == kDeletedFlag) {
    return;
  }
  reportDefect(state.OnDefect, state.DefectContext,
               flag == kEndOfFileMark ? DefectKind::StrayEndOfFile : DefectKind::BadDeletionFlag,
               number, kNoField, offset, false, record, 1);
}

// Ok with the next record's bytes in the buffer, End, or a system failure.
Status prepareNext(TableState& state, Error& error) {
  if (!state.IsOpen || state.Finished) {
    return Status::End;
  }
  std::size_t recordLength = state.Description.RecordLength;
  int failure = 0;
  if (state.Delivered < state.RecordLimit) {
    failure = ensureBuffered(state, state.NextOffset, recordLength);
    if (failure == 0 && bufferedFrom(state, state.NextOffset) >= recordLength) {
      return Status::Ok;
    }
  }
  if (failure == 0) {
    failure = finishReading(state);
  }
  return failure != 0 ? systemFailure(error, failure) : Status::End;
}

}  // namespace

namespace reader {

bool interrupted(const TableState& state) {
  const platform::InterruptHook& hook = state.Interrupt;
  return hook.Interrupted != nullptr && hook.Interrupted(hook.Context);
}

int readRaw(TableState& state, unsigned char* into, std::size_t count, std::size_t& got) {
  got = 0;
  if (state.Source.ReadAt != nullptr) {
    // On from the last byte read, as a file's position goes.
    int failure = state.Source.ReadAt(state.Source.Context, state.SourceOffset, into, count, got);
    got = failure == 0 && got <= count ? got : 0;
    state.SourceOffset += got;
    return failure;
  }
  if (state.Source.Read == nullptr) {
    return platform::readInput(state.File, into, count, got);
  }
  int failure = state.Source.Read(state.Source.Context, into, count, got);
  got = failure == 0 && got <= count ? got : 0;
  return failure;
}

void startReading(TableState& state) {
  state.BufferStart = state.BufferEnd = kReadArea;
  state.BufferOffset = 0;
  state.AtEnd = false;
  state.Finished = false;
  state.Positioned = false;
  state.Delivered = 0;
  state.NextOffset = 0;
  state.RecordLimit = 0;
  state.ReadUpTo = kReadFront;
  state.SourceOffset = 0;
  state.Compressed.Active = false;
}

int ensureBuffered(TableState& state, std::uint64_t offset, std::size_t wanted) {
  std::uint64_t end = bufferEnd(state);
  if ((offset >= state.BufferOffset && offset + wanted <= end) || state.AtEnd) {
    return 0;
  }
  if (offset >= end) {
    int failure = skipTo(state, offset);
    if (failure != 0) {
      return failure;
    }
  } else {
    // Fewer than `wanted` bytes are left: they move in front of the read area.
    std::size_t keep = static_cast<std::size_t>(end - offset);
    std::memmove(state.Buffer + kReadArea - keep, state.Buffer + state.BufferEnd - keep, keep);
    state.BufferStart = kReadArea - keep;
    state.BufferEnd = kReadArea;
    state.BufferOffset = offset;
  }
  while (state.BufferEnd - state.BufferStart < wanted && !state.AtEnd) {
    int failure = readMore(state);
    if (failure != 0) {
      return failure;
    }
  }
  return 0;
}

std::size_t bufferedFrom(const TableState& state, std::uint64_t offset) {
  std::uint64_t end = bufferEnd(state);
  if (offset < state.BufferOffset || offset >= end) {
    return 0;
  }
  return static_cast<std::size_t>(end - offset);
}

const unsigned char* bufferAt(const TableState& state, std::uint64_t offset) {
  return state.Buffer + state.BufferStart + (offset - state.BufferOffset);
}

int checkRecordCount(TableState& state) {
  TableDescription& description = state.Description;
  std::uint64_t recordLength = description.RecordLength;
  state.NextOffset = description.HeaderLength;
  if (!readsAt(state)) {
    // A stream asked for every whole record reads until too few bytes are left.
    std::uint64_t limit =
        state.EveryWholeRecord ? ~std::uint64_t{0} : description.HeaderRecordCount;
    state.RecordLimit = recordLength == 0 ? 0 : limit;
    return 0;
  }
  std::uint64_t size = 0;
  int failure = inputSizeOf(state, size);
  if (failure != 0) {
    return failure;
  }
  std::uint64_t available = size > state.NextOffset ? size - state.NextOffset : 0;
  std::uint64_t whole = recordLength == 0 ? 0 : available / recordLength;
  description.FileRecordCount = static_cast<std::int64_t>(whole);
  state.RecordLimit = whole < description.HeaderRecordCount || state.EveryWholeRecord
                          ? whole
                          : description.HeaderRecordCount;
  // The count's defects are those of the header's count, whichever records are read.
  std::uint64_t counted =
      whole < description.HeaderRecordCount ? whole : description.HeaderRecordCount;
  std::uint64_t tailOffset = state.NextOffset + counted * recordLength;
  std::uint64_t tail = size > tailOffset ? size - tailOffset : 0;
  unsigned char first = 0;
  if (tail == 1) {
    std::size_t got = 0;
    failure = state.Source.ReadAt != nullptr
                  ? state.Source.ReadAt(state.Source.Context, tailOffset, &first, 1, got)
                  : platform::readInputAt(state.File, &first, 1, tailOffset, got);
    if (failure != 0) {
      return failure;
    }
  }
  reportCountDefects(state, whole, tailOffset, tail, first);
  return 0;
}

bool readsAt(const TableState& state) {
  // A compressed table is read as a stream, whatever holds it.
  return (state.File.Seekable || state.Source.ReadAt != nullptr) && !state.Compressed.Active;
}

int inputSizeOf(const TableState& state, std::uint64_t& size) {
  if (state.Source.ReadAt != nullptr) {
    size = state.Source.Size;
    return 0;
  }
  return platform::inputSize(state.File, size);
}

}  // namespace reader

Status nextRecord(Table& table, Record& record, Error& error) {
  TableState& state = stateOf(table);
  std::size_t recordLength = state.Description.RecordLength;
  // The common case, a record wholly in the buffer, takes no call.
  if (!(state.IsOpen && !state.Finished && state.Delivered < state.RecordLimit &&
        state.NextOffset >= state.BufferOffset &&
        state.NextOffset + recordLength <= bufferEnd(state))) {
    Status status = prepareNext(state, error);
    if (status != Status::Ok) {
      return status;
    }
  }
  const unsigned char* bytes = bufferAt(state, state.NextOffset);
  record.Number = ++state.Delivered;
  record.Offset = state.NextOffset;
  record.Bytes = bytes;
  record.Deleted = bytes[0] == kDeletedFlag;
  state.NextOffset += recordLength;
  if (bytes[0] != kLiveFlag) {
    checkFlag(state, bytes, record.Number, record.Offset);
  }
  return Status::Ok;
}

Status seekRecord(Table& table, std::uint64_t number, Error& error) {
  TableState& state = stateOf(table);
  error = Error{};
  std::uint64_t index = number > 0 ? number - 1 : 0;
  if (!state.IsOpen) {
    return Status::End;
  }
  std::uint64_t recordLength = state.Description.RecordLength;
  if (!readsAt(state)) {
    if (index < state.Delivered) {
      return formatFailure(error, Status::BadOption,
                           "a stream cannot go back to an earlier record");
    }
    // A stream reads on to the record, its flags unchecked, and drops what
    // lies before it.
    while (state.Delivered < index) {
      if (interrupted(state)) {
        return systemFailure(error, platform::interruptedError());
      }
      Status status = prepareNext(state, error);
      if (status != Status::Ok) {
        return status == Status::End ? Status::Ok : status;
      }
      std::uint64_t count = bufferedFrom(state, state.NextOffset) / recordLength;
      std::uint64_t left =
          (state.RecordLimit < index ? state.RecordLimit : index) - state.Delivered;
      count = count < left ? count : left;
      state.Delivered += count;
      state.NextOffset += count * recordLength;
    }
    return Status::Ok;
  }
  // A file: past the last record nothing is left, and the file's end was
  // checked at open.
  if (index >= state.RecordLimit) {
    state.Delivered = state.RecordLimit;
    state.Finished = true;
    return Status::Ok;
  }
  std::uint64_t offset = state.Description.HeaderLength + index * recordLength;
  if (offset < state.BufferOffset || offset > bufferEnd(state)) {
    // The file is read again from the record on, in positioned reads.
    state.BufferStart = state.BufferEnd = kReadArea;
    state.BufferOffset = offset;
    state.AtEnd = false;
    state.Positioned = true;
  }
  state.Finished = false;
  state.Delivered = index;
  state.NextOffset = offset;
  return Status::Ok;
}

Status nextRecords(Table& table, std::size_t capacity, RecordBlock& block, Error& error) {
  TableState& state = stateOf(table);
  Status status = prepareNext(state, error);
  if (status != Status::Ok) {
    block = RecordBlock{};
    return status;
  }
  std::size_t recordLength = state.Description.RecordLength;
  std::uint64_t count = bufferedFrom(state, state.NextOffset) / recordLength;
  std::uint64_t left = state.RecordLimit - state.Delivered;
  if (count > left) {
    count = left;
  }
  if (capacity > 0 && count > capacity) {
    count = capacity;
  }
  block.FirstNumber = state.Delivered + 1;
  block.FirstOffset = state.NextOffset;
  block.Bytes = bufferAt(state, state.NextOffset);
  block.Count = static_cast<std::size_t>(count);
  for (std::size_t index = 0; index < block.Count; ++index) {
    const unsigned char* bytes = block.Bytes + index * recordLength;
    if (bytes[0] != kLiveFlag) {
      checkFlag(state, bytes, block.FirstNumber + index, block.FirstOffset + index * recordLength);
    }
  }
  state.Delivered += count;
  state.NextOffset += count * recordLength;
  return Status::Ok;
}

Status nextRecordsInto(Table& table, unsigned char* into, std::size_t capacity, RecordBlock& block,
                       Error& error) {
  TableState& state = stateOf(table);
  std::size_t recordLength = state.Description.RecordLength;
  if (capacity == 0) {
    capacity = 1;
  }
  // Records of no bytes come as nextRecords gives them; so does the end,
  // which a stream checks.
  bool direct = state.IsOpen && !state.Finished && recordLength > 0 &&
                state.Delivered < state.RecordLimit && state.NextOffset >= state.BufferOffset &&
                state.NextOffset <= bufferEnd(state);
  if (!direct) {
    Status status = nextRecords(table, capacity, block, error);
    if (status == Status::Ok) {
      std::memcpy(into, block.Bytes, block.Count * recordLength);
      block.Bytes = into;
    }
    return status;
  }
  std::uint64_t left = state.RecordLimit - state.Delivered;
  std::size_t count = left < capacity ? static_cast<std::size_t>(left) : capacity;
  std::size_t wanted = count * recordLength;
  // What the buffer holds goes first; the rest is read where it belongs.
  std::size_t got = bufferedFrom(state, state.NextOffset);
  got = got < wanted ? got : wanted;
  std::memcpy(into, bufferAt(state, state.NextOffset), got);
  std::uint64_t readFrom = bufferEnd(state);
  while (got < wanted && !state.AtEnd) {
    std::size_t piece = 0;
    int failure = readOnce(state, into + got, wanted - got, state.NextOffset + got, piece);
    if (failure != 0) {
      return systemFailure(error, failure);
    }
    if (piece == 0) {
      state.AtEnd = true;
      break;
    }
    got += piece;
  }
  // The bytes of a record the file cut short stay in the buffer, for the
  // checks at the end; so do bytes buffered past the block.
  count = got / recordLength;
  std::uint64_t after = state.NextOffset + count * recordLength;
  if (readFrom < state.NextOffset + got) {
    std::size_t rest = got - count * recordLength;
    std::memcpy(state.Buffer + kReadArea, into + count * recordLength, rest);
    state.BufferStart = kReadArea;
    state.BufferEnd = kReadArea + rest;
    state.BufferOffset = after;
  }
  if (count == 0) {
    return nextRecords(table, capacity, block, error);
  }
  block.FirstNumber = state.Delivered + 1;
  block.FirstOffset = state.NextOffset;
  block.Bytes = into;
  block.Count = count;
  for (std::size_t index = 0; index < count; ++index) {
    const unsigned char* bytes = into + index * recordLength;
    if (bytes[0] != kLiveFlag) {
      checkFlag(state, bytes, block.FirstNumber + index, block.FirstOffset + index * recordLength);
    }
  }
  state.Delivered += count;
  state.NextOffset += count * recordLength;
  return Status::Ok;
}

Record blockRecord(const Table& table, const RecordBlock& block, std::size_t index) {
  std::size_t recordLength = stateOf(table).Description.RecordLength;
  const unsigned char* bytes = block.Bytes + index * recordLength;
  return Record{block.FirstNumber + index, block.FirstOffset + index * recordLength, bytes,
                bytes[0] == kDeletedFlag};
}

}  // namespace dbfread
