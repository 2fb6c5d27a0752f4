// The names of the outputs in a folder, and the names that the file system
// takes as one.
#include "dbfexport/output/folder_names.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/output/buffer.h"
#include "dbfexport/output/file.h"
#include "dbfread/columns.h"

namespace dbfread::exporter {

namespace {

constexpr char kStandardInputStem[] = "stdin";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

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
  char suffix[sizeof kTemporaryMark + kTemporaryLetters];
  std::snprintf(suffix, sizeof suffix, "%s%06llx", kTemporaryMark,
                static_cast<unsigned long long>(platform::uniqueSeed() & 0xFFFFFF));
  for (int i = 0; i < count; ++i) {
    const char* name = names[members[i]];
    std::size_t markerSize = std::strlen(name) + sizeof suffix;
    markers[i] = static_cast<char*>(std::malloc(markerSize));
    if (markers[i] == nullptr) {
      outOfMemory();
    }
    std::snprintf(markers[i], markerSize, "%s%s", name, suffix);
    addPendingFile(markers[i]);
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
      dropPendingFile(markers[i]);
      markers[i][0] = '\0';  // no marker of this name to remove or match
    }
  }
  for (int i = 0; i < count; ++i) {
    if (markers[i][0] != '\0') {
      platform::removeFile(markers[i]);
      dropPendingFile(markers[i]);
    }
    std::free(markers[i]);
  }
  std::free(markers);
  std::free(facts);
}

}  // namespace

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
