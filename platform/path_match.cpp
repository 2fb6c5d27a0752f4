// A path matched without regard to ASCII case: each component is looked up
// among the entries of its directory, through the platform's listing.
#include "platform/path_match.h"

#include <cstddef>
#include <cstring>

#include "dbfread/util/ascii.h"
#include "platform/files.h"

namespace dbfread {

namespace {

enum class Match { Found, None, NotADirectory, Failed };

// The search for one path component among the entries of its directory.
struct ComponentSearch {
  const char* Component;
  std::size_t Length;
  char Best[kMaxFileNameLength + 1];
  bool Found;
};

void considerEntry(const char* name, void* context) {
  auto& search = *static_cast<ComponentSearch*>(context);
  if (std::strlen(name) != search.Length ||
      !equalIgnoringAsciiCase(name, search.Component, search.Length)) {
    return;
  }
  if (!search.Found || std::memcmp(name, search.Best, search.Length) < 0) {
    std::memcpy(search.Best, name, search.Length);
    search.Found = true;
  }
}

// Replaces the `length` bytes at `component` with the name of the entry of
// `directory` that equals them without regard to ASCII case, the first such
// entry in byte order. A directory that cannot be opened or read is Failed
// with the system's error in `error`, except a missing one (None) or a file
// that is no directory (NotADirectory).
Match matchComponent(const char* directory, char* component, std::size_t length, int& error) {
  ComponentSearch search{component, length, {}, false};
  error = 0;
  switch (platform::listDirectory(directory, considerEntry, &search, error)) {
    case platform::DirectoryListing::Listed:
      break;
    case platform::DirectoryListing::Missing:
      return Match::None;
    case platform::DirectoryListing::NotADirectory:
      return Match::NotADirectory;
    case platform::DirectoryListing::CannotOpen:
      return Match::Failed;
    case platform::DirectoryListing::ReadFailed:
      // A listing cut short may have missed the match, or a better one.
      return Match::Failed;
  }
  if (!search.Found) {
    return Match::None;
  }
  std::memcpy(component, search.Best, length);
  return Match::Found;
}

}  // namespace

PathMatch matchPathIgnoringCase(char* path, int& error) {
  std::size_t total = std::strlen(path);
  std::size_t start = 0;
  while (start <= total) {
    std::size_t end = start;
    while (end < total && path[end] != '/') {
      ++end;
    }
    std::size_t length = end - start;
    bool special = length == 0 || (length == 1 && path[start] == '.') ||
                   (length == 2 && path[start] == '.' && path[start + 1] == '.');
    if (!special) {
      char directory[kMaxFileNameLength + 2];
      if (start == 0) {
        std::strcpy(directory, ".");
      } else {
        std::memcpy(directory, path, start);
        directory[start] = '\0';
      }
      error = 0;
      Match match = matchComponent(directory, path + start, length, error);
      if (match == Match::Failed) {
        return PathMatch::UnreadableDirectory;
      }
      if (match == Match::NotADirectory) {
        return PathMatch::PathNotFound;
      }
      if (match == Match::None) {
        return end == total ? PathMatch::FileNotFound : PathMatch::PathNotFound;
      }
    }
    start = end + 1;
  }
  return PathMatch::Matched;
}

}  // namespace dbfread
