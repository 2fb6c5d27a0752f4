// The value reader's open and close: the file header, the format variant and
// the description of the table.
#include <cstring>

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

void decodeDriverName(const unsigned char* header, TableDescription& description) {
  std::size_t length = 0;
  while (length < kDriverNameBytes && header[kDriverNameAt + length] != 0) {
    ++length;
  }
  std::memcpy(description.LanguageDriverName, header + kDriverNameAt, length);
  description.LanguageDriverName[length] = '\0';
}

Status openFile(TableState& state, const char* path, Error& error) {
  int failure = path == nullptr || std::strcmp(path, "-") == 0
                    ? platform::openStandardInput(state.File)
                    : platform::openInput(path, state.File);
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

}  // namespace

Status openTable(Table& table, const char* path, const OpenOptions& options, Error& error) {
  error = Error{};
  // Table::Opaque holds the state as plain bytes; every member it reads is set here.
  TableState& state = stateOf(table);
  state.IsOpen = false;
  state.FieldCount = 0;
  state.Description = TableDescription{};
  state.Description.FileRecordCount = -1;
  state.Memo = MemoFile{};
  state.Page = nullptr;
  state.SingleBytePage = false;
  state.HasNullFlags = false;
  state.KeepPadding = options.KeepPadding;
  state.OnDefect = options.OnDefect;
  state.DefectContext = options.DefectContext;
  const CodePage* chosen = nullptr;
  if (options.Encoding != nullptr) {
    chosen = findCodePage(options.Encoding);
    if (chosen == nullptr) {
      return formatFailure(error, Status::BadOption, "unknown encoding");
    }
  }
  Status status = openFile(state, path, error);
  if (status != Status::Ok) {
    return status;
  }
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
  decodeHeader(bufferAt(state, 0), description);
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
  std::size_t present = bufferedFrom(state, 0);
  readLayout(state, bufferAt(state, 0),
             present < description.HeaderLength ? present : description.HeaderLength);
  status = chooseCodePage(state, path, chosen, error);
  if (status != Status::Ok) {
    platform::closeInput(state.File);
    return status;
  }
  setByteUtf8(state);
  decodeFieldNames(state);
  status = openMemo(state, path, options.MemoPath, error);
  if (status != Status::Ok) {
    platform::closeInput(state.File);
    return status;
  }
  failure = checkRecordCount(state);
  if (failure != 0) {
    closeMemoFile(state.Memo);
    platform::closeInput(state.File);
    return systemFailure(error, failure);
  }
  state.IsOpen = true;
  return Status::Ok;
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
