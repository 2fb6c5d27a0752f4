// The value reader's open and close: the file header, the format variant and
// the description of the table.
#include <cstdio>
#include <cstring>

#include "dbfread/values/compressed_source.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/descriptors.h"
#include "dbfread/values/field_names.h"
#include "dbfread/values/record_blocks.h"
#include "dbfread/values/side_files.h"
#include "dbfread/values/state.h"

namespace dbfread {

using namespace reader;

namespace {

// The file header. Numbers are little-endian.
//
//   OFFSET  SIZE  MEANING
//   0       1     version byte: the format variant and whether a memo file goes with it
//   1       3     last update: year - 1900, month, day
//   4       4     record count
//   8       2     header length: the first record's offset
//   10      2     record length, the deletion flag included
//   28      1     table flags (Visual FoxPro: 0x01 index, 0x02 memo, 0x04 database)
//   29      1     language driver
//   32      32    dBASE 7 only: the language driver's name, NUL-padded
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kLastUpdateAt = 1;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;
constexpr std::size_t kTableFlagsAt = 28;
constexpr std::size_t kDriverNameBytes = 32;
constexpr std::size_t kYearBase = 1900;  // the stored year counts from it

// The variants by version byte; any other byte reads as dBASE III+.
struct VariantEntry {
  std::uint8_t Version;
  FormatVariant Variant;
};
constexpr VariantEntry kVariants[] = {
    {0x03, FormatVariant::DBase3},       {0x83, FormatVariant::DBase3},
    {0x8B, FormatVariant::DBase4},       {0xCB, FormatVariant::DBase4},
    {0x43, FormatVariant::DBase4},       {0x63, FormatVariant::DBase4},
    {0xF5, FormatVariant::FoxPro2},      {0xFB, FormatVariant::FoxPro2},
    {0x30, FormatVariant::VisualFoxPro}, {0x31, FormatVariant::VisualFoxPro},
    {0x32, FormatVariant::VisualFoxPro}, {0x04, FormatVariant::DBase7},
    {0x8C, FormatVariant::DBase7},
};

// Version bytes that writers of the format are known to use beyond those
// of kVariants: FoxBASE and dBASE II (0x02), dBASE 5 (0x05), Visual Objects
// (0x07, 0x87), dBASE IV with a memo or an SQL table (0x7B, 0x8E), FlagShip
// (0xB3), SIx (0xE5). They tell a table from other files, and choose no
// variant: they read as dBASE III+.
constexpr std::uint8_t kOtherVersions[] = {0x02, 0x05, 0x07, 0x7B, 0x87, 0x8E, 0xB3, 0xE5};

bool isKnownVersion(std::uint8_t version) {
  for (const VariantEntry& entry : kVariants) {
    if (entry.Version == version) {
      return true;
    }
  }
  for (std::uint8_t other : kOtherVersions) {
    if (other == version) {
      return true;
    }
  }
  return false;
}

FormatVariant variantOf(std::uint8_t version) {
  for (const VariantEntry& entry : kVariants) {
    if (entry.Version == version) {
      return entry.Variant;
    }
  }
  return FormatVariant::DBase3;
}

void decodeHeader(const unsigned char* header, TableDescription& description) {
  description.VersionByte = header[kVersionAt];
  description.Variant = variantOf(description.VersionByte);
  const unsigned char* date = header + kLastUpdateAt;
  if (date[0] != 0 || date[1] != 0 || date[2] != 0) {
    description.LastUpdate = Date{static_cast<std::int32_t>(kYearBase + date[0]), date[1], date[2]};
  }
  description.HeaderRecordCount = readUint32Le(header + kRecordCountAt);
  description.HeaderLength = readUint16Le(header + kHeaderLengthAt);
  description.RecordLength = readUint16Le(header + kRecordLengthAt);
  description.TableFlags = header[kTableFlagsAt];
  description.LanguageDriver = header[kLanguageDriverAt];
}

// dBASE II's header. Numbers are little-endian.
//
//   OFFSET  SIZE  MEANING
//   0       1     version byte 0x02
//   1       2     record count
//   3       3     last update: month, day, year - 1900
//   6       2     record length, the deletion flag included
//   8       16    each field descriptor, up to 32, then a 0x0D; the records
//                 start at byte 521 (kDBase2HeaderLength)
constexpr std::uint8_t kDBase2Version = 0x02;
constexpr std::size_t kDBase2RecordCountAt = 1;
constexpr std::size_t kDBase2LastUpdateAt = 3;
constexpr std::size_t kDBase2RecordLengthAt = 6;
constexpr std::size_t kDBase2DescriptorSize = 16;
constexpr std::size_t kDBase2WidthAt = 12;
constexpr std::size_t kDBase2MaxFields = 32;
constexpr unsigned char kDescriptorEnd = 0x0D;

// 0x02 is dBASE II's byte and FoxBASE's: the header is dBASE II's when a
// 0x0D ends its 16-byte descriptors and their widths make its record length.
bool isDBase2Header(const unsigned char* header, std::size_t present) {
  if (present < kBaseHeaderSize || header[kVersionAt] != kDBase2Version) {
    return false;
  }
  std::uint32_t widths = 1;
  for (std::size_t field = 0; field <= kDBase2MaxFields; ++field) {
    std::size_t at = kDBase2FieldsAt + field * kDBase2DescriptorSize;
    if (at >= present) {
      return false;
    }
    if (header[at] == kDescriptorEnd) {
      return field > 0 && widths == readUint16Le(header + kDBase2RecordLengthAt);
    }
    if (at + kDBase2DescriptorSize > present) {
      return false;
    }
    widths += header[at + kDBase2WidthAt];
  }
  return false;
}

void decodeDBase2Header(const unsigned char* header, TableDescription& description) {
  description.VersionByte = header[kVersionAt];
  description.Variant = FormatVariant::DBase2;
  const unsigned char* date = header + kDBase2LastUpdateAt;
  if (date[0] != 0 || date[1] != 0 || date[2] != 0) {
    description.LastUpdate = Date{static_cast<std::int32_t>(kYearBase + date[2]), date[0], date[1]};
  }
  description.HeaderRecordCount = readUint16Le(header + kDBase2RecordCountAt);
  description.HeaderLength = static_cast<std::uint16_t>(kDBase2HeaderLength);
  description.RecordLength = readUint16Le(header + kDBase2RecordLengthAt);
}

void decodeDriverName(const unsigned char* header, TableDescription& description) {
  std::size_t length = 0;
  while (length < kDriverNameBytes && header[kDriverNameAt + length] != 0) {
    ++length;
  }
  std::memcpy(description.LanguageDriverName, header + kDriverNameAt, length);
  description.LanguageDriverName[length] = '\0';
}

// A file is no table when its version byte is of no variant and neither
// its header length nor its record length agrees with the descriptors: a
// table with damage keeps at least one of the three.
Status refuseNoTable(TableState& state, const LayoutSummary& summary, Error& error) {
  const TableDescription& description = state.Description;
  char end[32];
  if (summary.Terminated) {
    std::snprintf(end, sizeof end, "at byte %llu", static_cast<unsigned long long>(summary.End));
  } else {
    std::snprintf(end, sizeof end, "without a 0x0D");
  }
  char reason[kErrorMessageSize];
  std::snprintf(reason, sizeof reason,
                "version byte 0x%02X, header length %u against descriptors ending %s, "
                "record length %u against %llu from the widths",
                static_cast<unsigned>(description.VersionByte),
                static_cast<unsigned>(description.HeaderLength), end,
                static_cast<unsigned>(description.StoredRecordLength),
                static_cast<unsigned long long>(summary.WidthSum));
  platform::closeInput(state.File);
  return formatFailure(error, Status::NotATable, reason);
}

// When the record length disagrees with the widths, the file's size decides:
// the header's count of records of the widths' sum, and perhaps a 0x1A,
// fill the file exactly where records of the stored length do not.
bool sizeConfirmsWidths(const TableState& state, const LayoutSummary& summary) {
  const TableDescription& description = state.Description;
  std::uint64_t size = 0;
  if (summary.RecordLengthAgrees || summary.HeaderCut || !readsAt(state) ||
      summary.WidthSum > kMaxRecordLength || inputSizeOf(state, size) != 0 ||
      size < description.HeaderLength) {
    return false;
  }
  std::uint64_t records = size - description.HeaderLength;
  auto fills = [&](std::uint64_t length) {
    std::uint64_t expected = length * description.HeaderRecordCount;
    return records == expected || records == expected + 1;
  };
  return fills(summary.WidthSum) && !fills(description.StoredRecordLength);
}

Status openFile(TableState& state, const char* path, Error& error) {
  int failure = path == nullptr || std::strcmp(path, "-") == 0
                    ? platform::openStandardInput(state.File, state.Interrupt)
                    : platform::openInput(path, state.File, state.Interrupt);
  if (failure != 0) {
    return systemFailure(error, failure);
  }
  // Standard input is read as a stream even when it is a file: its position
  // need not be the table's first byte.
  if (state.File.IsStandardInput) {
    state.File.Seekable = false;
  }
  return Status::Ok;
}

// ASCII is itself in every page; NUL ends a C value, so it goes to the full
// decoding as an undefined byte does.
void setByteUtf8(TableState& state) {
  std::uint32_t high[128];
  state.SingleBytePage = state.Page != nullptr && singleByteUtf8(*state.Page, high);
  if (!state.SingleBytePage) {
    return;
  }
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t packed = byte < 128 ? byte | (byte == 0 ? 0u : 1u << 24) : high[byte - 128];
    unsigned char bytes[4] = {static_cast<unsigned char>(packed & 0xFF),
                              static_cast<unsigned char>((packed >> 8) & 0xFF),
                              static_cast<unsigned char>((packed >> 16) & 0xFF), 0};
    std::memcpy(&state.ByteUtf8[byte], bytes, sizeof bytes);
    state.ByteUtf8Length[byte] = static_cast<std::uint8_t>(packed >> 24);
  }
}

// Sets every member of the state that reading reads (Table::Opaque holds it
// as plain bytes) and finds the caller's code page.
Status resetState(TableState& state, const OpenOptions& options, const CodePage*& chosen,
                  Error& error) {
  error = Error{};
  state.IsOpen = false;
  state.FieldCount = 0;
  state.Description = TableDescription{};
  state.Description.FileRecordCount = -1;
  state.Memo = MemoFile{};
  state.Source = ReadSource{};
  state.Page = nullptr;
  state.SingleBytePage = false;
  state.HasNullFlags = false;
  state.KeepPadding = options.KeepPadding;
  state.BinaryFieldsAsBytes = options.BinaryFieldsAsBytes;
  state.EveryWholeRecord = options.Records == RecordsFrom::File;
  state.OnDefect = options.OnDefect;
  state.DefectContext = options.DefectContext;
  state.Interrupt = platform::InterruptHook{options.Interrupted, options.InterruptContext};
  chosen = nullptr;
  if (options.Encoding != nullptr) {
    chosen = findCodePage(options.Encoding);
    if (chosen == nullptr) {
      return formatFailure(error, Status::BadOption, "unknown encoding");
    }
  }
  return Status::Ok;
}

// Reads the header and the descriptors from the table's first byte, finds
// the code page and opens the memo file; `path` is nullptr for a table with
// no files beside it. The input is closed on a failure.
Status readStructure(TableState& state, const char* path, const CodePage* chosen,
                     const OpenOptions& options, Error& error) {
  startReading(state);
  int failure = ensureBuffered(state, 0, kBaseHeaderSize);
  if (failure == 0 && bufferedFrom(state, 0) >= kBaseHeaderSize &&
      variantOf(bufferAt(state, 0)[kVersionAt]) == FormatVariant::DBase7) {
    failure = ensureBuffered(state, 0, kDBase7HeaderSize);
  }
  if (failure != 0) {
    platform::closeInput(state.File);
    return systemFailure(error, failure);
  }
  std::size_t headerSize = kBaseHeaderSize;
  if (bufferedFrom(state, 0) >= kBaseHeaderSize &&
      variantOf(bufferAt(state, 0)[kVersionAt]) == FormatVariant::DBase7) {
    headerSize = kDBase7HeaderSize;
  }
  if (bufferedFrom(state, 0) < headerSize) {
    platform::closeInput(state.File);
    return formatFailure(error, Status::NotATable, "shorter than a table's header");
  }
  TableDescription& description = state.Description;
  bool dBase2 = false;
  if (bufferAt(state, 0)[kVersionAt] == kDBase2Version) {
    failure = ensureBuffered(state, 0, kDBase2HeaderLength);
    if (failure != 0) {
      platform::closeInput(state.File);
      return systemFailure(error, failure);
    }
    dBase2 = isDBase2Header(bufferAt(state, 0), bufferedFrom(state, 0));
  }
  if (dBase2) {
    decodeDBase2Header(bufferAt(state, 0), description);
  } else {
    decodeHeader(bufferAt(state, 0), description);
  }
  if (description.Variant == FormatVariant::DBase7) {
    decodeDriverName(bufferAt(state, 0), description);
  }
  // The descriptors lie within the header length, which the whole header
  // needs in the buffer at once; it is at most 65535 bytes.
  failure = ensureBuffered(state, 0, description.HeaderLength);
  if (failure != 0) {
    platform::closeInput(state.File);
    return systemFailure(error, failure);
  }
  description.StoredRecordLength = description.RecordLength;
  LayoutSummary summary = summarizeLayout(state, bufferAt(state, 0), bufferedFrom(state, 0));
  if (!isKnownVersion(description.VersionByte) && !summary.HeaderLengthAgrees &&
      !summary.RecordLengthAgrees) {
    return refuseNoTable(state, summary, error);
  }
  bool compressed = opensCompressedStream(state, failure);
  if (failure != 0) {
    platform::closeInput(state.File);
    return systemFailure(error, failure);
  }
  if (!compressed && sizeConfirmsWidths(state, summary)) {
    description.RecordLength = static_cast<std::uint16_t>(summary.WidthSum);
  }
  readLayout(state, bufferAt(state, 0), summary);
  Status status = chooseCodePage(state, path, chosen, options.Listings, error);
  if (status != Status::Ok) {
    platform::closeInput(state.File);
    return status;
  }
  setByteUtf8(state);
  decodeFieldNames(state);
  status = openMemo(state, path, options.MemoPath, compressed, options.Listings, error);
  if (status != Status::Ok) {
    platform::closeInput(state.File);
    return status;
  }
  if (compressed) {
    startCompressedReading(state);
  }
  state.ReadUpTo = UINT64_MAX;
  failure = checkRecordCount(state);
  if (failure != 0) {
    closeMemoFile(state.Memo);
    platform::closeInput(state.File);
    return systemFailure(error, failure);
  }
  state.IsOpen = true;
  return Status::Ok;
}

}  // namespace

Status openTable(Table& table, const char* path, const OpenOptions& options, Error& error) {
  TableState& state = stateOf(table);
  const CodePage* chosen = nullptr;
  Status status = resetState(state, options, chosen, error);
  if (status == Status::Ok) {
    status = openFile(state, path, error);
  }
  return status == Status::Ok ? readStructure(state, path, chosen, options, error) : status;
}

Status openTableFrom(Table& table, const ReadSource& source, const OpenOptions& options,
                     Error& error) {
  TableState& state = stateOf(table);
  const CodePage* chosen = nullptr;
  Status status = resetState(state, options, chosen, error);
  if (status != Status::Ok) {
    return status;
  }
  if (source.Read == nullptr && source.ReadAt == nullptr) {
    return formatFailure(error, Status::BadOption, "a read source without its read function");
  }
  state.File = platform::InputFile{};  // no file: nothing to close, and read as a stream
  state.Source = source;
  return readStructure(state, nullptr, chosen, options, error);
}

void closeTable(Table& table) {
  TableState& state = stateOf(table);
  if (!state.IsOpen) {
    return;
  }
  closeMemoFile(state.Memo);
  platform::closeInput(state.File);
  state.IsOpen = false;
  state.FieldCount = 0;
}

bool knowsEncoding(const char* name) { return findCodePage(name) != nullptr; }

const TableDescription& describeTable(const Table& table) { return stateOf(table).Description; }

int fieldCount(const Table& table) { return stateOf(table).FieldCount; }

const FieldDescription& describeField(const Table& table, int field) {
  return stateOf(table).Fields[field];
}

}  // namespace dbfread
