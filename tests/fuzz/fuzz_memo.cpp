// Fuzz target: memo files. The input's first byte chooses the kind, the
// pointer form and the piece size, the second the pointer's width; the
// pointer's bytes follow, and the rest is the memo file. Every memo located
// lies inside the file, and reading it in pieces gives exactly the file's
// bytes there, in pieces no larger than asked, and ends; the extents a
// decoder remembers are those a fresh reading finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbfread/memo/memo_file.h"
#include "tests/fuzz/memory_table.h"

using namespace dbfread;

namespace {

constexpr std::size_t kPieceSizes[] = {1, 7, 512, 65536};  // bytes the caller asks for at once
constexpr std::size_t kMaxPointerWidth = 15;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void readWholeMemo(const MemoFile& memo, const MemoHandle& handle, const std::uint8_t* file,
                   std::size_t capacity, MemoWindow* window) {
  static unsigned char piece[65536];
  MemoCursor cursor{};
  cursor.Offset = handle.Offset;
  cursor.Remaining = handle.Length;
  std::uint64_t delivered = 0;
  int unterminated = 0;
  // Each call that does not end the memo gives at least one byte.
  for (std::uint64_t calls = 0;; ++calls) {
    check(calls <= handle.Length + 1);
    std::size_t got = 0;
    bool ended = false;
    std::uint64_t at = cursor.Offset;
    check(readMemoBytes(memo, cursor, piece, capacity, got, ended, window) == 0);
    unterminated += ended ? 1 : 0;
    if (got == 0) {
      break;
    }
    check(got <= capacity && at + got <= memo.Size);
    check(std::memcmp(piece, file + at, got) == 0);
    check(memo.Kind != MemoKind::DBase3 || std::memchr(piece, 0x1A, got) == nullptr);
    delivered += got;
    check(delivered <= handle.Length);
  }
  check(unterminated <= 1 && (unterminated == 0 || memo.Kind == MemoKind::DBase3));
  check(memo.Kind == MemoKind::DBase3 || delivered == handle.Length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const MemoKind kinds[] = {MemoKind::DBase3, MemoKind::DBase4, MemoKind::FoxPro};
  MemoKind kind = kinds[(data[0] & 0x03) % 3];
  bool binaryPointer = (data[0] & 0x04) != 0;
  std::size_t capacity = kPieceSizes[(data[0] >> 3) & 0x03];
  std::size_t width = data[1] % (kMaxPointerWidth + 1);
  if (size < 2 + width) {
    return 0;
  }
  const std::uint8_t* pointer = data + 2;
  const std::uint8_t* file = pointer + width;
  std::size_t fileSize = size - 2 - width;

  fillMemoryTable(file, fileSize);
  DbText name = memoryTableName();
  char path[sizeof name.Chars + 1];
  std::memcpy(path, name.Chars, name.Length);
  path[name.Length] = '\0';

  MemoFile memo{};
  check(openMemoFile(memo, path, kind) == 0);
  check(memo.Size == fileSize && memo.BlockSize >= 1);
  check(memo.FirstDataBlock * memo.BlockSize >= 512);
  MemoLocation location{};
  check(locateMemo(memo, pointer, width, binaryPointer, location) == 0);
  check(location.Lookup != MemoLookup::Defect || location.HasDefect);
  // Remembered extents and reads through a window give what a fresh
  // reading gives, the first time and from memory.
  static MemoReads reads;
  reads.Measured = MeasuredMemos{};
  reads.Window.Serial = 0;
  for (int pass = 0; pass < 2; ++pass) {
    MemoLocation again{};
    check(locateMemo(memo, pointer, width, binaryPointer, again, &reads) == 0);
    check(again.Lookup == location.Lookup && again.HasDefect == location.HasDefect);
    check(again.Handle.Offset == location.Handle.Offset &&
          again.Handle.Length == location.Handle.Length);
  }
  if (location.Lookup == MemoLookup::Found) {
    const MemoHandle& handle = location.Handle;
    check(handle.Offset <= memo.Size && handle.Length <= memo.Size - handle.Offset);
    readWholeMemo(memo, handle, file, capacity, nullptr);
    readWholeMemo(memo, handle, file, capacity, &reads.Window);
  }
  closeMemoFile(memo);
  return 0;
}
