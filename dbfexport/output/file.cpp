// Output files written under a temporary name and renamed into place.
#include "dbfexport/output/file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/messages.h"
#include "dbfexport/output/buffer.h"
#include "dbfread/columns.h"

namespace dbfread::exporter {

namespace {

constexpr int kTempAttempts = 100;         // names tried before giving up
constexpr std::size_t kReasonSize = 4200;  // a reason that names a path

// Returns a malloc'd copy that the caller frees, with `extra` bytes of room past the text and its
// NUL for a suffix to be written in.
char* copyOf(const char* text, std::size_t extra) {
  std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + extra + 1));
  if (copy == nullptr) {
    outOfMemory();
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}

// The temporary files being written, for an interrupted run to remove: one
// per thread at most.
constexpr int kPendingFiles = 1100;
// A null slot is free. The slots are atomic because threads fill and clear them while an interrupt
// may be reading them.
std::atomic<const char*> pendingFiles[kPendingFiles];

void removePendingFiles() {
  for (std::atomic<const char*>& pending : pendingFiles) {
    const char* path = pending.load();
    if (path != nullptr) {
      platform::removeFile(path);
    }
  }
}

// The pending slot holds this very pointer, so it is cleared before the path is freed; otherwise
// an interrupt could read freed memory. The final reset makes a second call harmless.
void release(OutputFile& file) {
  if (file.TempPath != nullptr) {
    dropPendingFile(file.TempPath);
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
  // `got` starts at 1 only to enter the loop. A read of zero bytes marks the end, after one last
  // write of nothing.
  for (std::size_t got = 1; copied && got > 0;) {
    copied = platform::readSome(file.File, piece, kCopyPiece, got, error) &&
             platform::writeAll(target, piece, got, error) == platform::WriteResult::Ok;
  }
  // Cuts the target where the copy stopped: 10 bytes written over a file of 30 would otherwise
  // leave 20 old ones behind.
  copied = copied && platform::truncateHere(target, error);
  if (target != platform::kNoFile) {
    int closing = 0;
    // A failed close counts as a failed copy, but it does not replace the error of an earlier
    // step.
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
  file.TempPath = copyOf(file.FinalPath, sizeof kTemporaryMark + kTemporaryLetters);
  // The mark's sizeof counts its NUL, hence the minus one. For "out.csv", length is 7 and the mark
  // takes 5, so the letters start at index 12.
  char* letters = file.TempPath + length + sizeof kTemporaryMark - 1;
  std::memcpy(file.TempPath + length, kTemporaryMark, sizeof kTemporaryMark - 1);
  // Mixing in the object's address keeps two files apart even if they were given the same seed.
  std::uint64_t seed = platform::uniqueSeed() ^ reinterpret_cast<std::uintptr_t>(&file);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    for (int i = 0; i < kTemporaryLetters; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      // The multiplication wraps at 64 bits, and the low bits of such a generator repeat quickly,
      // so the letter is picked from the high ones.
      letters[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    letters[kTemporaryLetters] = '\0';
    // Registered before the file exists, so that an interrupt just after its creation still finds
    // it.
    addPendingFile(file.TempPath);
    file.File = platform::createExclusive(file.TempPath, existing, error);
    if (file.File != platform::kNoFile) {
      return true;
    }
    // The slot is cleared before the next attempt rewrites the letters in this same buffer, and so
    // that an interrupt does not remove a file that another holder of the name made.
    dropPendingFile(file.TempPath);
    // Another name helps only when this one was taken; other errors end the attempts. TempPath
    // stays set for release to free.
    if (!platform::nameTaken(error)) {
      break;
    }
  }
  return false;
}

}  // namespace

void addPendingFile(const char* path) {
  static std::atomic<bool> watching{false};
  // The exchange lets just one thread see false, so the handler is installed once.
  if (!watching.exchange(true)) {
    platform::onInterrupt(removePendingFiles);
  }
  for (std::atomic<const char*>& pending : pendingFiles) {
    // A failed exchange overwrites `empty` with what the slot held, so it is set to null afresh
    // for each slot.
    const char* empty = nullptr;
    if (pending.compare_exchange_strong(empty, path)) {
      return;
    }
  }
}

// Finds the slot by address, not by text: the pointer must be the one given to addPendingFile. An
// unregistered path changes nothing.
void dropPendingFile(const char* path) {
  for (std::atomic<const char*>& pending : pendingFiles) {
    const char* held = path;
    if (pending.compare_exchange_strong(held, nullptr)) {
      return;
    }
  }
}

bool createOutputFile(OutputFile& file, const char* name) {
  file.Name = name;
  int error = 0;
  platform::LinkTarget target{};
  bool looked = platform::followLinks(name, target, error);
  // The file takes over the path that followLinks allocated, and release frees it.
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
    // Renaming over a file with several links would give this name a new file and leave the others
    // on the old content.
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
  // No temporary path means the bytes already went straight to their destination, so closing is
  // all that remains.
  if (file.TempPath == nullptr) {
    done = platform::closeFile(file.File, error);
    file.File = platform::kNoFile;
  } else if (file.WriteOver) {
    // An interruption waits for the copy's end, and for the temporary file
    // to be kept or removed: a half-written file is worse than a whole one.
    platform::holdInterrupts(true);
    done = writeOver(file, error);
    // A separate variable, so that closing the temporary file does not overwrite the copy's error.
    int closing = 0;
    platform::closeFile(file.File, closing);
    file.File = platform::kNoFile;
    if (done) {
      platform::removeFile(file.TempPath);
      platform::holdInterrupts(false);
    } else {
      // The file written over is incomplete; the whole output is here, and
      // stays, named, whatever comes.
      dropPendingFile(file.TempPath);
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
    // The rename waits for a successful close, since a close can still report a failed write.
    // Until then the old file stays untouched.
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
  // With no open file there is nothing to close or remove, so the call then just frees the paths.
  // A destination written in place is closed but not deleted.
  if (file.File != platform::kNoFile) {
    int error = 0;
    platform::closeFile(file.File, error);
    if (file.TempPath != nullptr) {
      platform::removeFile(file.TempPath);
    }
  }
  release(file);
}

}  // namespace dbfread::exporter
