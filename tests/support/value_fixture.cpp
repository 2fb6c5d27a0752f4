// Tables of every variant for the value reader's tests, and the reader that
// shows their values.
#include "tests/support/value_fixture.h"

#include <cstdio>

using namespace dbfread;

namespace {

constexpr std::size_t kBacklinkSize = 263;
// Its size puts the first memo in block 512 / 512 = 1 of a .dbt and block 512 / 64 = 8 of an .fpt.
constexpr std::size_t kMemoHeader = 512;  // the memo files' first block(s)

bool isDBase7(std::uint8_t version) { return version == 0x04 || version == 0x8C; }

bool isVisualFoxPro(std::uint8_t version) { return version >= 0x30 && version <= 0x32; }

std::string hex(std::string_view bytes) {
  std::string text;
  char two[3];
  // As unsigned char, 0x80 prints as "80"; a signed char would widen to ffffff80 and be cut to
  // "ff".
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    text += two;
  }
  return text;
}

}  // namespace

FixtureTable largeFixture(int records) {
  FixtureTable table;
  table.fields = {{"N", 'N', 9}, {"C", 'C', 988}};
  for (int record = 1; record <= records; ++record) {
    std::string number = std::to_string(record);
    // Flag, number right-aligned in 9 places, filler and letter: 1 + 9 + 988 = 998 bytes. The
    // padding is an unsigned subtraction, so the number may have at most nine digits.
    table.records.push_back(" " + std::string(9 - number.size(), ' ') + number +
                            std::string(987, '.') + static_cast<char>('a' + record % 26));
  }
  return table;
}

bool Interruption::check(void* context) {
  auto& self = *static_cast<Interruption*>(context);
  // Counts before comparing: with stopAt 3 the first two questions get false, the third and later
  // ones true.
  return ++self.asked >= self.stopAt;
}

dbfread::OpenOptions Interruption::options() {
  dbfread::OpenOptions options;
  options.Interrupted = check;
  // The options point back at this object, so it must stay in place for as long as they may be
  // asked.
  options.InterruptContext = this;
  return options;
}

std::string bytesLe(std::uint64_t value, int count) {
  std::string bytes;
  for (int at = 0; at < count; ++at) {
    // Bytes above `count` are dropped, and `count` may be at most 8, the width of the value.
    // bytesLe(512, 2) gives 00 02.
    bytes += static_cast<char>(value >> (8 * at) & 0xFF);
  }
  return bytes;
}

std::string bytesBe(std::uint64_t value, int count) {
  std::string bytes;
  for (int at = count - 1; at >= 0; --at) {
    bytes += static_cast<char>(value >> (8 * at) & 0xFF);
  }
  return bytes;
}

// A dBASE III .dbt: 512-byte blocks, each memo ended by 0x1A 0x1A.
std::string dBase3Memo(const std::vector<std::string>& memos) {
  std::string bytes(kMemoHeader, '\0');
  for (const std::string& memo : memos) {
    std::string block = memo + "\x1A\x1A";
    // Rounds up to whole blocks: 510 bytes of memo and the two end marks fill one block exactly,
    // 511 bytes take two.
    block.resize((block.size() + 511) / 512 * 512, '\0');
    bytes += block;
  }
  // The number of blocks, header included, is known only after the loop: one short memo gives 1024
  // / 512 = 2, the block after the last.
  bytes.replace(0, 4, bytesLe(bytes.size() / 512, 4));
  return bytes;
}

// A dBASE IV .dbt of 512-byte blocks: FF FF 08 00 and the length with those 8.
std::string dBase4Memo(const std::vector<std::string>& memos) {
  std::string bytes(kMemoHeader, '\0');
  bytes.replace(20, 2, bytesLe(512, 2));
  for (const std::string& memo : memos) {
    // The explicit 4 keeps the NUL that ends the signature, which a plain C string would lose. A
    // memo "abc" has length 3 + 8 = 11.
    std::string block = std::string("\xFF\xFF\x08\x00", 4) + bytesLe(memo.size() + 8, 4) + memo;
    block.resize((block.size() + 511) / 512 * 512, '\x1F');
    bytes += block;
  }
  bytes.replace(0, 4, bytesLe(bytes.size() / 512, 4));
  return bytes;
}

// An .fpt of 64-byte blocks: type and length big-endian.
std::string foxProMemo(const std::vector<std::string>& memos) {
  std::string bytes(kMemoHeader, '\0');
  bytes.replace(6, 2, bytesBe(64, 2));
  for (const std::string& memo : memos) {
    // Here the length leaves out the 8 bytes of block header, unlike dBase4Memo.
    std::string block = bytesBe(1, 4) + bytesBe(memo.size(), 4) + memo;
    // A memo of 56 bytes with its 8-byte header fills one block; 57 bytes take two.
    block.resize((block.size() + 63) / 64 * 64, '\0');
    bytes += block;
  }
  bytes.replace(0, 4, bytesBe(bytes.size() / 64, 4));
  return bytes;
}

// Builds the descriptors first, because the header stores two sums taken from them: the record
// length and the header length.
std::string fixtureBytes(const FixtureTable& table) {
  bool dBase7 = isDBase7(table.version);
  std::size_t headerSize = dBase7 ? 68 : 32;
  std::size_t descriptorSize = dBase7 ? 48 : 32;
  // Starts at 1 for the deletion flag and doubles as the offset of the next field: widths 9 and
  // 988 give offsets 1 and 10, and a record of 998 bytes.
  int recordLength = 1;
  std::string descriptors;
  for (const FixtureField& field : table.fields) {
    std::string d(descriptorSize, '\0');
    std::size_t nameBytes = dBase7 ? 32 : 11;
    // Takes out as many bytes as it puts in, so the descriptor keeps its size. A longer name is
    // cut, and one of exactly `nameBytes` has no NUL after it.
    d.replace(0, field.name.size() < nameBytes ? field.name.size() : nameBytes, field.name, 0,
              nameBytes);
    std::size_t typeAt = dBase7 ? 32 : 11;
    std::size_t widthAt = dBase7 ? 33 : 16;
    d[typeAt] = field.type;
    d[widthAt] = static_cast<char>(field.width & 0xFF);
    // Width 988 is 0x03DC: 0xDC goes into the width byte and 3 here, and the field's `decimals` is
    // then not stored.
    d[widthAt + 1] = static_cast<char>(field.width > 255 ? field.width >> 8 : field.decimals);
    // In the 48-byte descriptor, offsets 12 and 18 lie inside the 32-byte name, so writing there
    // would damage it.
    if (!dBase7) {
      d.replace(12, 4, bytesLe(static_cast<std::uint64_t>(recordLength), 4));
      d[18] = static_cast<char>(field.flags);
    }
    recordLength += field.width;
    descriptors += d;
  }
  std::size_t headerLength = headerSize + descriptors.size() + (table.terminator ? 1 : 0) +
                             (isVisualFoxPro(table.version) ? kBacklinkSize : 0);
  std::string bytes(headerSize, '\0');
  bytes[0] = static_cast<char>(table.version);
  bytes[1] = 124;
  bytes[2] = 12;
  bytes[3] = 24;
  // The optional numbers change only what the header claims; the descriptors and records are
  // written in full either way, which lets a test make the two disagree.
  bytes.replace(
      4, 4,
      bytesLe(table.recordCount.value_or(static_cast<std::uint32_t>(table.records.size())), 4));
  bytes.replace(8, 2,
                bytesLe(static_cast<std::uint64_t>(
                            table.headerLength.value_or(static_cast<int>(headerLength))),
                        2));
  bytes.replace(10, 2,
                bytesLe(static_cast<std::uint64_t>(table.recordLength.value_or(recordLength)), 2));
  bytes[29] = static_cast<char>(table.languageDriver);
  if (dBase7) {
    // The header stays 68 bytes long as long as the name fits the 36 bytes from offset 32 on.
    bytes.replace(32, table.driverName.size(), table.driverName);
  }
  bytes += descriptors;
  if (table.terminator) {
    bytes += '\x0D';
  }
  if (isVisualFoxPro(table.version)) {
    bytes += std::string(kBacklinkSize, '\0');
  }
  for (const std::string& record : table.records) {
    bytes += record;
  }
  return bytes + table.tail;
}

FixtureReader::FixtureReader() : table_(new Table()), decoder_(new Decoder()) {}

FixtureReader::~FixtureReader() {
  // Runs before the members are destroyed, so the table still exists when it is closed.
  if (open_) {
    closeTable(*table_);
  }
}

// A static function, since the library calls back with a plain context pointer, which prepare()
// sets to this reader. The defect's fields are copied into the list for the test to look at later.
void FixtureReader::collect(void* context, const Defect& defect) {
  static_cast<FixtureReader*>(context)->defects_.push_back(
      {defect.Kind, defect.Record, defect.Field, defect.Offset, defect.InMemoFile});
}

Status FixtureReader::open(const std::string& path, OpenOptions options) {
  prepare(options);
  // The path "-" is handed on as a null pointer. Only an Ok status marks the table open, so a
  // failed open is not followed by closeTable.
  Status status = openTable(*table_, path == "-" ? nullptr : path.c_str(), options, error_);
  open_ = status == Status::Ok;
  return status;
}

Status FixtureReader::openFrom(const ReadSource& source, OpenOptions options) {
  prepare(options);
  Status status = openTableFrom(*table_, source, options, error_);
  open_ = status == Status::Ok;
  return status;
}

// Changes the options in place, replacing any defect handler the caller had set and leaving the
// other settings alone. Table and decoder report to the same list, so defects from opening and
// from decoding stand there in the order they came.
void FixtureReader::prepare(OpenOptions& options) {
  if (open_) {
    closeTable(*table_);
    open_ = false;
  }
  defects_.clear();
  options.OnDefect = &FixtureReader::collect;
  options.DefectContext = this;
  resetDecoder(*decoder_, &FixtureReader::collect, this);
}

std::string FixtureReader::defectNames() const {
  std::string names;
  for (const SeenDefect& defect : defects_) {
    names += (names.empty() ? "" : " ") + std::string(defectKindName(defect.kind));
  }
  return names;
}

std::string FixtureReader::show(const Record& record, int field) {
  Value value;
  Error error{};
  // A failed read becomes the field's text, so the other fields of the record are still shown.
  if (readValue(*table_, *decoder_, record, field, value, error) != Status::Ok) {
    return std::string("error:") + error.Message;
  }
  return showValue(record, field, value);
}

std::string FixtureReader::showValue(const Record& record, int field, const Value& value) {
  Error error{};
  char text[96];
  switch (value.Type) {
    case ValueType::Null:
      return "null";
    case ValueType::Text:
      return (value.UnknownType ? "unknown:" : "text:") + std::string(value.Text);
    case ValueType::Number:
      return "number:" + std::string(value.Text);
    case ValueType::Integer:
      return "int:" + std::to_string(value.Integer);
    case ValueType::Real:
      // Seventeen significant digits tell any two doubles apart: 1.5 prints as 1.5, but 0.1 as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "real:%.17g", value.Real);
      return text;
    case ValueType::Logical:
      return value.Logical ? "true" : "false";
    case ValueType::Date:
      std::snprintf(text, sizeof text, "date:%04d-%02d-%02d", static_cast<int>(value.Calendar.Year),
                    value.Calendar.Month, value.Calendar.Day);
      return text;
    case ValueType::Timestamp: {
      // Milliseconds since midnight: 40271000 gives 11 hours, 671 % 60 = 11 minutes and 40271 % 60
      // = 11 seconds.
      unsigned ms = value.Millisecond;
      std::snprintf(text, sizeof text, "time:%04d-%02d-%02d %02u:%02u:%02u.%03u",
                    static_cast<int>(value.Calendar.Year), value.Calendar.Month, value.Calendar.Day,
                    ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
      return text;
    }
    case ValueType::Bytes:
      return "bytes:" + hex(value.Text);
    case ValueType::Memo: {
      MemoCursor cursor = beginMemo(value, record, field);
      std::string contents;
      std::string_view piece;
      Status status;
      // The memo comes in pieces, read through the open table, and each is copied before the next
      // call. Only End counts as a full memo; another status discards what was gathered and shows
      // the error.
      while ((status = readMemoPiece(*table_, *decoder_, cursor, piece, error)) == Status::Ok) {
        contents += piece;
      }
      if (status != Status::End) {
        return std::string("error:") + error.Message;
      }
      return value.Binary ? "binary-memo:" + hex(contents) : "memo:" + contents;
    }
  }
  return "?";
}

std::vector<std::string> FixtureReader::readAllAtOnce() {
  std::vector<std::string> lines;
  // The extra element keeps the array from being empty when the table has no fields.
  std::vector<Value> values(static_cast<std::size_t>(fieldCount(*table_)) + 1);
  Record record;
  Error error{};
  while (nextRecord(*table_, record, error) == Status::Ok) {
    std::string line = record.Deleted ? "* " : "";
    if (readValues(*table_, *decoder_, record, values.data(), error) != Status::Ok) {
      // One failure replaces the whole record's values here, where readAll() shows it in the one
      // field concerned; reading then goes on with the next record.
      lines.push_back(line + "error:" + error.Message);
      continue;
    }
    for (int field = 0; field < fieldCount(*table_); ++field) {
      line += (field == 0 ? "" : " | ") +
              showValue(record, field, values[static_cast<std::size_t>(field)]);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> FixtureReader::readAll() {
  std::vector<std::string> lines;
  Record record;
  Error error{};
  while (nextRecord(*table_, record, error) == Status::Ok) {
    std::string line = record.Deleted ? "* " : "";
    for (int field = 0; field < fieldCount(*table_); ++field) {
      // Decodes field by field through show(), so its lines can be compared with those of
      // readAllAtOnce().
      line += (field == 0 ? "" : " | ") + show(record, field);
    }
    lines.push_back(line);
  }
  return lines;
}
