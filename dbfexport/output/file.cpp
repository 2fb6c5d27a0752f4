// Output files written under a temporary name and renamed into place.
#include "dbfexport/output/file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/messages.h"
#include "dbfexport/output/buffer.h"
#include "dbfread/columns.h"

namespace dbfread::exporter {

namespace {

constexpr char kTempMark[] = ".tmp-";
constexpr int kTempNameLetters = 6;
constexpr int kTempAttempts = 100;  // names tried before giving up
constexpr char kStandardInputStem[] = "stdin";
constexpr std::size_t kReasonSize = 4200;  // a reason that names a path

char* copyOf(const char* text, std::size_t extra) {
  std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + extra + 1));
  if (copy == nullptr) {
    outOfMemory();
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The temporary files being written, for an interrupted run to remove: one
// per thread at most.
constexpr int kPendingFiles = 1100;
std::atomic<const char*> pendingFiles[kPendingFiles];

void removePendingFiles() {
  for (std::atomic<const char*>& pending : pendingFiles) {
    const char* path = pending.load();
    if (path != nullptr) {
      platform::removeFile(path);
    }
  }
}

void addPending(const char* path) {
  static std::atomic<bool> watching{false};
  if (!watching.exchange(true)) {
    platform::onInterrupt(removePendingFiles);
  }
  for (std::atomic<const char*>& pending : pendingFiles) {
    const char* empty = nullptr;
    if (pending.compare_exchange_strong(empty, path)) {
      return;
    }
  }
}

void dropPending(const char* path) {
  for (std::atomic<const char*>& pending : pendingFiles) {
    const char* held = path;
    if (pending.compare_exchange_strong(held, nullptr)) {
      return;
    }
  }
}

void release(OutputFile& file) {
  if (file.TempPath != nullptr) {
    dropPending(file.TempPath);
  }
  std::free(file.FinalPath);
  std::free(file.TempPath);
  file = OutputFile{};
}

constexpr std::size_t kCopyPiece = 1u << 20;  // bytes moved at a time into a file written over

// Copies the complete output into the existing file, which keeps every name
// it has.
bool writeOver(OutputFile& file, int& error) {
  char* piece = static_cast<char*>(std::malloc(kCopyPiece));
  if (piece == nullptr) {
    outOfMemory();
  }
  platform::FileHandle target = platform::openForOverwrite(file.FinalPath, error);
  bool copied = target != platform::kNoFile && platform::rewindFile(file.File, error);
  for (std::size_t got = 1; copied && got > 0;) {
    copied = platform::readSome(file.File, piece, kCopyPiece, got, error) &&
             platform::writeAll(target, piece, got, error) == platform::WriteResult::Ok;
  }
  copied = copied && platform::truncateHere(target, error);
  if (target != platform::kNoFile) {
    int closing = 0;
    if (!platform::closeFile(target, closing) && copied) {
      error = closing;
      copied = false;
    }
  }
  std::free(piece);
  return copied;
}

bool createTemporary(OutputFile& file, const platform::FileFacts* existing, int& error) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::size_t length = std::strlen(file.FinalPath);
  file.TempPath = copyOf(file.FinalPath, sizeof kTempMark + kTempNameLetters);
  char* letters = file.TempPath + length + sizeof kTempMark - 1;
  std::memcpy(file.TempPath + length, kTempMark, sizeof kTempMark - 1);
  std::uint64_t seed = platform::uniqueSeed() ^ reinterpret_cast<std::uintptr_t>(&file);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    for (int i = 0; i < kTempNameLetters; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      letters[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    letters[kTempNameLetters] = '\0';
    addPending(file.TempPath);
    file.File = platform::createExclusive(file.TempPath, existing, error);
    if (file.File != platform::kNoFile) {
      return true;
    }
    dropPending(file.TempPath);
    if (!platform::nameTaken(error)) {
      break;
    }
  }
  return false;
}

bool isAscii(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      return false;
    }
  }
  return true;
}

char foldedAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int compareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = foldedAscii(*a);
    char y = foldedAscii(*b);
    if (x != y || x == '\0') {
      return x < y ? -1 : x > y ? 1 : 0;
    }
  }
}

// Tries the `count` names at `members` (indexes into `names`, in order) by
// making an empty file of each with one suffix: a name whose file is there
// already is one the file system takes as an earlier member's. Where a file
// cannot be made, names are one when their bytes are.
void probeNames(char* const* names, const int* members, int count, int* earlier) {
  std::size_t size = static_cast<std::size_t>(count);
  char** markers = static_cast<char**>(std::calloc(size, sizeof(char*)));
  platform::FileFacts* facts =
      static_cast<platform::FileFacts*>(std::calloc(size, sizeof(platform::FileFacts)));
  if (markers == nullptr || facts == nullptr) {
    outOfMemory();
  }
  char suffix[sizeof kTempMark + kTempNameLetters];
  std::snprintf(suffix, sizeof suffix, "%s%06llx", kTempMark,
                static_cast<unsigned long long>(platform::uniqueSeed() & 0xFFFFFF));
  for (int i = 0; i < count; ++i) {
    const char* name = names[members[i]];
    markers[i] = copyOf(name, sizeof suffix);
    std::strcat(markers[i], suffix);
    addPending(markers[i]);
    int error = 0;
    platform::FileHandle marker = platform::createExclusive(markers[i], nullptr, error);
    bool made = marker != platform::kNoFile && platform::describeFile(marker, facts[i]);
    if (marker != platform::kNoFile) {
      platform::closeFile(marker, error);
    }
    platform::FileFacts found{};
    bool taken =
        !made && platform::nameTaken(error) && platform::describePath(markers[i], found, error);
    for (int j = 0; j < i && earlier[members[i]] < 0; ++j) {
      bool same = taken ? markers[j][0] != '\0' && found.Device == facts[j].Device &&
                              found.Index == facts[j].Index
                        : std::strcmp(name, names[members[j]]) == 0;
      earlier[members[i]] = same ? members[j] : -1;
    }
    if (!made) {
      dropPending(markers[i]);
      markers[i][0] = '\0';  // no marker of this name to remove or match
    }
  }
  for (int i = 0; i < count; ++i) {
    if (markers[i][0] != '\0') {
      platform::removeFile(markers[i]);
      dropPending(markers[i]);
    }
    std::free(markers[i]);
  }
  std::free(markers);
  std::free(facts);
}

}  // namespace

bool createOutputFile(OutputFile& file, const char* name) {
  file.Name = name;
  int error = 0;
  platform::LinkTarget target{};
  bool looked = platform::followLinks(name, target, error);
  file.FinalPath = target.Path;
  const platform::FileFacts& facts = target.Facts;
  bool created = false;
  if (!looked) {
    created = false;
  } else if (target.Exists && facts.Kind == platform::FileKind::Directory) {
    reportTable(name, "is a folder");
    release(file);
    return false;
  } else if (target.Exists && facts.Kind == platform::FileKind::BlockDevice) {
    reportTable(name, "is a block device, which dbfexport does not write");
    release(file);
    return false;
  } else if (target.Exists && facts.Kind != platform::FileKind::Regular) {
    // Devices, FIFOs and sockets take the bytes as they come.
    file.File = platform::openInPlace(file.FinalPath, facts.Kind, error);
    created = file.File != platform::kNoFile;
  } else {
    file.WriteOver = target.Exists && facts.Links > 1;
    created = createTemporary(file, target.Exists ? &facts : nullptr, error);
  }
  if (!created) {
    reportSystemError(name, "cannot be created", error);
    release(file);
  }
  return created;
}

bool commitOutputFile(OutputFile& file) {
  int error = 0;
  bool done;
  if (file.TempPath == nullptr) {
    done = platform::closeFile(file.File, error);
    file.File = platform::kNoFile;
  } else if (file.WriteOver) {
    // An interruption waits for the copy's end, and for the temporary file
    // to be kept or removed: a half-written file is worse than a whole one.
    platform::holdInterrupts(true);
    done = writeOver(file, error);
    int closing = 0;
    platform::closeFile(file.File, closing);
    file.File = platform::kNoFile;
    if (done) {
      platform::removeFile(file.TempPath);
      platform::holdInterrupts(false);
    } else {
      // The file written over is incomplete; the whole output is here, and
      // stays, named, whatever comes.
      dropPending(file.TempPath);
      char reason[kReasonSize];
      std::snprintf(reason, sizeof reason, "cannot be written, the whole output is in %s",
                    file.TempPath);
      reportSystemError(file.Name, reason, error);
      platform::holdInterrupts(false);
      std::free(file.TempPath);
      file.TempPath = nullptr;
      release(file);
      return false;
    }
  } else {
    done = platform::closeFile(file.File, error);
    file.File = platform::kNoFile;
    done = done && platform::renameFile(file.TempPath, file.FinalPath, error);
    if (!done) {
      platform::removeFile(file.TempPath);
    }
  }
  if (!done) {
    reportSystemError(file.Name, "cannot be written", error);
  }
  release(file);
  return done;
}

void abandonOutputFile(OutputFile& file) {
  if (file.File != platform::kNoFile) {
    int error = 0;
    platform::closeFile(file.File, error);
    if (file.TempPath != nullptr) {
      platform::removeFile(file.TempPath);
    }
  }
  release(file);
}

void findSharedNames(char* const* names, int count, int* earlier) {
  std::size_t size = static_cast<std::size_t>(count);
  int* order = static_cast<int*>(std::malloc(size * sizeof(int)));
  if (order == nullptr) {
    outOfMemory();
  }
  bool ascii = true;
  for (int i = 0; i < count; ++i) {
    earlier[i] = -1;
    order[i] = i;
    ascii = ascii && isAscii(names[i]);
  }
  if (!ascii) {
    // Case and the forms of accented letters fold in ways of each file
    // system's own: every name is tried.
    probeNames(names, order, count, earlier);
    std::free(order);
    return;
  }
  // ASCII names are one only when they differ in case at most: those are
  // tried, a group at a time, in the order given.
  std::sort(order, order + count, [names](int a, int b) {
    int folded = compareFolded(names[a], names[b]);
    return folded != 0 ? folded < 0 : a < b;
  });
  for (int first = 0; first < count;) {
    int end = first + 1;
    while (end < count && compareFolded(names[order[first]], names[order[end]]) == 0) {
      ++end;
    }
    if (end - first > 1) {
      probeNames(names, order + first, end - first, earlier);
    }
    first = end;
  }
  std::free(order);
}

std::size_t tableStem(const char* path, const char*& stem) {
  if (std::strcmp(path, "-") == 0) {
    stem = kStandardInputStem;
    return sizeof kStandardInputStem - 1;
  }
  std::string_view name = dbfread::tableStem(path);
  stem = name.data();
  return name.size();
}

char* outputPathIn(const char* folder, const char* table, const char* extension) {
  const char* stem = nullptr;
  std::size_t stemLength = tableStem(table, stem);
  std::size_t folderLength = std::strlen(folder);
  std::size_t size = folderLength + 1 + stemLength + 1 + std::strlen(extension) + 1;
  char* path = static_cast<char*>(std::malloc(size));
  if (path == nullptr) {
    outOfMemory();
  }
  bool separated = folderLength > 0 && isSeparator(folder[folderLength - 1]);
  std::snprintf(path, size, "%s%s%.*s.%s", folder, separated ? "" : "/",
                static_cast<int>(stemLength), stem, extension);
  return path;
}

}  // namespace dbfread::exporter
