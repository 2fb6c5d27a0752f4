// Output files written under a temporary name and renamed into place.
#include "dbfexport/output_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/output_buffer.h"

namespace dbfread::exporter {

namespace {

// Writes an output under a temporary name beside its final one and renames it once it is closed,
// so the final name never shows a half-written file. createOutputFile fills an OutputFile with
// both paths and an open handle; the caller writes through that handle and finishes with
// commitOutputFile or abandonOutputFile, which free the paths and reset the struct. The threads
// share a table of atomic pointers to the temporary paths, which the interrupt cleanup walks to
// delete what is still being written. The stem and path functions at the end keep no state.
constexpr char kTempMark[] = ".tmp-";
constexpr int kTempNameLetters = 6;
constexpr int kTempAttempts = 100;  // names tried before giving up
constexpr char kStandardInputStem[] = "stdin";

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
// A null slot is free. The slots only borrow the TempPath pointers; the OutputFile owns the text.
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
  // exchange lets just the first call register the cleanup, whichever thread makes it.
  if (!watching.exchange(true)) {
    platform::onInterrupt(removePendingFiles);
  }
  for (std::atomic<const char*>& pending : pendingFiles) {
    const char* empty = nullptr;
    // Claims the slot only while it is still empty, so two threads cannot take the same one.
    if (pending.compare_exchange_strong(empty, path)) {
      return;
    }
  }
}

// Compares pointers, not text: it needs the very pointer that addPending was given.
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
    // Must come before the free, or an interrupt could read freed memory through the slot.
    dropPending(file.TempPath);
  }
  std::free(file.FinalPath);
  std::free(file.TempPath);
  file = OutputFile{};
}

}  // namespace

bool createOutputFile(OutputFile& file, const char* finalPath, int& error) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  file.FinalPath = copyOf(finalPath, 0);
  file.TempPath = copyOf(finalPath, sizeof kTempMark + kTempNameLetters);
  // For "out.csv" the mark fills positions 7 to 11, the six letters 12 to 17, and the terminator
  // goes to 18.
  char* letters = file.TempPath + std::strlen(finalPath) + sizeof kTempMark - 1;
  std::memcpy(letters - (sizeof kTempMark - 1), kTempMark, sizeof kTempMark - 1);
  // The struct's address keeps two threads apart that ask for a seed in the same microsecond.
  std::uint64_t seed = platform::uniqueSeed() ^ reinterpret_cast<std::uintptr_t>(&file);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    for (int i = 0; i < kTempNameLetters; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      letters[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    letters[kTempNameLetters] = '\0';
    // Listed before the file exists, so an interrupt right after its creation still finds it.
    addPending(file.TempPath);
    file.File = platform::createExclusive(file.TempPath, error);
    if (file.File != platform::kNoFile) {
      return true;
    }
    dropPending(file.TempPath);
    // Only a taken name is worth another try; an error such as a missing folder would just repeat.
    if (!platform::nameTaken(error)) {
      break;
    }
  }
  release(file);
  return false;
}

bool commitOutputFile(OutputFile& file, int& error) {
  // Closed before the rename: Windows refuses to rename a file held open without sharing, and a
  // close can still report a failed write.
  bool closed = platform::closeFile(file.File, error);
  file.File = platform::kNoFile;
  if (!closed || !platform::renameFile(file.TempPath, file.FinalPath, error)) {
    platform::removeFile(file.TempPath);
    release(file);
    return false;
  }
  release(file);
  return true;
}

void abandonOutputFile(OutputFile& file) {
  if (file.File != platform::kNoFile) {
    int error = 0;
    platform::closeFile(file.File, error);
    platform::removeFile(file.TempPath);
  }
  release(file);
}

// "data/cust.v2.dbf" gives "cust.v2" with length 7, and ".dbf" stays whole. The stem is not
// terminated at its length, so callers must use the returned count.
std::size_t tableStem(const char* path, const char*& stem) {
  if (std::strcmp(path, "-") == 0) {
    stem = kStandardInputStem;
    return sizeof kStandardInputStem - 1;
  }
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (isSeparator(*p)) {
      name = p + 1;
    }
  }
  const char* dot = std::strrchr(name, '.');
  stem = name;
  // A leading dot is part of the name, not an extension.
  return dot != nullptr && dot != name ? static_cast<std::size_t>(dot - name) : std::strlen(name);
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
