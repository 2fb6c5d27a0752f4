// Every value of a table read once, for a report of its code page's counts
// and of its defects. A large memo that many records name is read once: the
// later records get the defects and counts that its reading gave.
#include "dbfread/values.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/record_blocks.h"

namespace dbfread {

namespace {

constexpr std::uint64_t kInterruptBytes = 1u << 20;  // bytes read between two interrupt checks

constexpr std::uint64_t kRememberedBytes = 64u << 10;  // memos from this size are read once
constexpr std::size_t kRememberedMemos = 64;           // slots, by the memo's offset
constexpr std::size_t kRecordedDefects = 16;           // a memo with more is read each time

struct MemoDefect {
  DefectKind Kind;
  std::uint64_t Offset;
};

// What reading one memo gave.
struct MemoOutcome {
  bool Used = false;
  MemoHandle Handle{};
  bool Binary = false;
  MemoDefect Defects[kRecordedDefects];
  std::size_t DefectCount = 0;
  DecoderCounts Counts{};  // its share of the decoder's counts
};

// Hands the decoder's defects on, noting those of the memo being read.
struct DefectRelay {
  DefectHandler Next = nullptr;
  void* Context = nullptr;
  bool Recording = false;
  MemoOutcome Recorded;
  bool Overflowed = false;
};

void relayDefect(void* context, const Defect& defect) {
  DefectRelay& relay = *static_cast<DefectRelay*>(context);
  if (relay.Recording) {
    MemoOutcome& memo = relay.Recorded;
    if (memo.DefectCount < kRecordedDefects && defect.InMemoFile && defect.ByteCount == 0) {
      memo.Defects[memo.DefectCount++] = MemoDefect{defect.Kind, defect.Offset};
    } else {
      relay.Overflowed = true;
    }
  }
  if (relay.Next != nullptr) {
    relay.Next(relay.Context, defect);
  }
}

bool sameMemo(const MemoOutcome& seen, const Value& value) {
  return seen.Used && seen.Binary == value.Binary && seen.Handle.Offset == value.Memo.Offset &&
         seen.Handle.Length == value.Memo.Length && seen.Handle.Terminated == value.Memo.Terminated;
}

// What reading the memo again would give, told without reading it.
void replay(DefectRelay& relay, const MemoOutcome& seen, const Record& record, int field,
            DecoderCounts& replayed) {
  for (std::size_t i = 0; i < seen.DefectCount; ++i) {
    Defect defect{
        seen.Defects[i].Kind, record.Number, field, seen.Defects[i].Offset, true, nullptr, 0};
    if (relay.Next != nullptr) {
      relay.Next(relay.Context, defect);
    }
  }
  addDecoderCounts(replayed, seen.Counts);
}

// `bytes` says how many bytes of the memo file its reading took.
Status readMemo(const Table& table, Decoder& decoder, DefectRelay& relay, MemoOutcome* remembered,
                const Value& value, const Record& record, int field, DecoderCounts& replayed,
                std::uint64_t& bytes, Error& error) {
  bytes = 0;
  MemoOutcome& slot = remembered[value.Memo.Offset / 64 % kRememberedMemos];
  if (sameMemo(slot, value)) {
    replay(relay, slot, record, field, replayed);
    return Status::Ok;
  }
  DecoderCounts before = decoderCounts(decoder);
  relay.Recording = true;
  relay.Overflowed = false;
  relay.Recorded.DefectCount = 0;
  MemoCursor cursor = beginMemo(value, record, field);
  std::string_view piece;
  Status status;
  while ((status = readMemoPiece(table, decoder, cursor, piece, error)) == Status::Ok) {
  }
  bytes = cursor.Offset - value.Memo.Offset;
  relay.Recording = false;
  if (status != Status::End) {
    return status;
  }
  if (!relay.Overflowed && cursor.Offset - value.Memo.Offset >= kRememberedBytes) {
    MemoOutcome& seen = relay.Recorded;
    seen.Used = true;
    seen.Handle = value.Memo;
    seen.Binary = value.Binary;
    seen.Counts = decoderCountsSince(before, decoderCounts(decoder));
    slot = seen;
  }
  return Status::Ok;
}

}  // namespace

Status readEveryValue(Table& table, Decoder& decoder, DefectHandler onDefect, void* context,
                      std::uint64_t& records, DecoderCounts& counts, Error& error) {
  DefectRelay relay;
  relay.Next = onDefect;
  relay.Context = context;
  resetDecoder(decoder, relayDefect, &relay);
  MemoOutcome remembered[kRememberedMemos];
  DecoderCounts replayed{};
  int fields = fieldCount(table);
  const reader::TableState& state = reader::stateOf(table);
  std::uint64_t recordLength = describeTable(table).RecordLength;
  std::uint64_t unchecked = 0;  // bytes read since the last interrupt check
  records = 0;
  Status status = Status::Ok;
  while (status == Status::Ok) {
    // Between blocks and between memos, the caller may stop the reading.
    if (unchecked >= kInterruptBytes) {
      unchecked = 0;
      if (reader::interrupted(state)) {
        status = reader::systemFailure(error, platform::interruptedError());
        break;
      }
    }
    Record record;
    status = nextRecord(table, record, error);
    if (status != Status::Ok) {
      break;
    }
    ++records;
    unchecked += recordLength;
    for (int f = 0; f < fields && status == Status::Ok; ++f) {
      Value value;
      status = readValue(table, decoder, record, f, value, error);
      if (status == Status::Ok && value.Type == ValueType::Memo) {
        std::uint64_t bytes = 0;
        status =
            readMemo(table, decoder, relay, remembered, value, record, f, replayed, bytes, error);
        unchecked += bytes;
      }
    }
  }
  counts = decoderCounts(decoder);
  addDecoderCounts(counts, replayed);
  return status == Status::End ? Status::Ok : status;
}

}  // namespace dbfread
