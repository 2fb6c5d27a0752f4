// A stand-in for the memo files: none ever opens.
#include <cerrno>

#include "dbfread/memo_file.h"

namespace dbfread {

int openMemoFile(MemoFile& memo, const char*, MemoKind kind) {
  // Zeroing leaves IsOpen false; Kind must be set after it or it would be wiped.
  memo = MemoFile{};
  memo.Kind = kind;
  return ENOENT;
}

void closeMemoFile(MemoFile& memo) {
  memo.File.IsOpen = false;
}

// The pointer is not looked at, so even a malformed one gives Empty, not a defect.
int locateMemo(const MemoFile&, const unsigned char*, std::size_t, bool, MemoLocation& location) {
  location = MemoLocation{};
  location.Lookup = MemoLookup::Empty;
  return 0;
}

int readMemoFileAt(const MemoFile&, unsigned char*, std::size_t, std::uint64_t, std::size_t& got) {
  got = 0;
  return 0;
}

int readMemoBytes(const MemoFile&, MemoCursor&, unsigned char*, std::size_t, std::size_t& got,
                  bool& unterminated) {
  // Zero bytes with a 0 return mean the memo's end; the cursor stays unchanged.
  got = 0;
  unterminated = false;
  return 0;
}

}  // namespace dbfread
