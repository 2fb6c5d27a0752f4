// The memo blocks that a table's records name. A memo whose stored length
// runs past the end of the memo file, or whose block lacks its header, is
// measured by reading on; it must not take in a block that another record
// names, even one whose own header is damaged too. Only that damaged case
// reads the pointers of every record, once for as many memos as the index
// holds blocks, so that whole tables pay nothing.
#include "dbfread/values/named_blocks.h"

#include <algorithm>
#include <utility>

namespace dbfread::reader {

namespace {

// Sorts `count` offsets in place: a heap sort, since the C++ library's sort
// of integers is compiled into its shared library where it is libc++, which
// the library must not need.
void sortOffsets(std::uint64_t* offsets, std::size_t count) {
  auto sift = [offsets](std::size_t root, std::size_t end) {
    for (std::size_t child; (child = 2 * root + 1) < end; root = child) {
      if (child + 1 < end && offsets[child] < offsets[child + 1]) {
        ++child;
      }
      if (!(offsets[root] < offsets[child])) {
        return;
      }
      std::swap(offsets[root], offsets[child]);
    }
  };
  for (std::size_t start = count / 2; start-- > 0;) {
    sift(start, count);
  }
  for (std::size_t end = count; end-- > 1;) {
    std::swap(offsets[0], offsets[end]);
    sift(0, end);
  }
}

// Adds the block of every memo pointer in the record at `record` beyond
// `from` to the index, keeping the lowest kIndexedBlocks of them.
void gather(const TableState& state, const unsigned char* record, NamedBlockIndex& index,
            std::uint64_t& ceiling) {
  for (int field = 0; field < state.FieldCount; ++field) {
    const FieldLayout& layout = state.Layouts[field];
    std::uint64_t block = 0;
    if (layout.Kind != FieldKind::Memo || !layout.Inside ||
        !memoPointerBlock(record + layout.Offset, layout.Width, layout.BinaryPointer, block)) {
      continue;
    }
    std::uint64_t offset = block * state.Memo.BlockSize;
    if (offset <= index.From || offset >= ceiling) {
      continue;
    }
    if (index.Count == 2 * kIndexedBlocks) {
      sortOffsets(index.Offsets, index.Count);
      index.Count = static_cast<std::size_t>(
          std::unique(index.Offsets, index.Offsets + index.Count) - index.Offsets);
      if (index.Count > kIndexedBlocks) {
        index.Count = kIndexedBlocks;
        index.Complete = false;
        ceiling = index.Offsets[kIndexedBlocks - 1] + 1;
      }
      if (offset >= ceiling) {
        continue;
      }
    }
    index.Offsets[index.Count++] = offset;
  }
}

// Builds the index of the blocks named beyond `from` from every record of
// the file.
int build(const TableState& state, NamedBlockIndex& index, std::uint64_t from) {
  index.Serial = 0;
  index.From = from;
  index.Complete = true;
  index.Count = 0;
  std::uint64_t ceiling = ~std::uint64_t{0};
  std::size_t recordLength = state.Description.RecordLength;
  std::size_t perRead = sizeof index.Records / recordLength;
  std::uint64_t offset = state.Description.HeaderLength;
  for (std::uint64_t left = state.RecordLimit; left > 0;) {
    std::size_t records = left < perRead ? static_cast<std::size_t>(left) : perRead;
    std::size_t got = 0;
    if (int error =
            platform::readInputAt(state.File, index.Records, records * recordLength, offset, got)) {
      return error;
    }
    std::size_t whole = got / recordLength;
    for (std::size_t record = 0; record < whole; ++record) {
      gather(state, index.Records + record * recordLength, index, ceiling);
    }
    if (whole == 0) {
      break;  // the file was cut since it was opened
    }
    left -= whole;
    offset += whole * recordLength;
  }
  sortOffsets(index.Offsets, index.Count);
  index.Count = static_cast<std::size_t>(std::unique(index.Offsets, index.Offsets + index.Count) -
                                         index.Offsets);
  if (index.Count > kIndexedBlocks) {
    index.Count = kIndexedBlocks;
    index.Complete = false;
  }
  index.Serial = state.Memo.Serial;
  return 0;
}

int namedAfter(void* context, std::uint64_t offset, std::uint64_t& next, bool& found) {
  NamedBlockLookup& lookup = *static_cast<NamedBlockLookup*>(context);
  const TableState& state = *lookup.State;
  NamedBlockIndex& index = lookup.Decoding->Named;
  found = false;
  if (state.Source.Read != nullptr || !state.File.Seekable || state.Description.RecordLength == 0) {
    return 0;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (index.Serial == state.Memo.Serial && offset >= index.From) {
      const std::uint64_t* first = index.Offsets;
      const std::uint64_t* end = first + index.Count;
      const std::uint64_t* after = std::upper_bound(first, end, offset);
      if (after != end) {
        next = *after;
        found = true;
        return 0;
      }
      if (index.Complete) {
        return 0;
      }
    }
    // Not held: the index is built again from this block on.
    if (int error = build(state, index, offset)) {
      return error;
    }
  }
  return 0;
}

}  // namespace

NamedBlocks namedBlocksOf(NamedBlockLookup& lookup) { return NamedBlocks{namedAfter, &lookup}; }

}  // namespace dbfread::reader
