// A path matched without regard to ASCII case, component by component, for
// systems whose file names are told apart by case.
#ifndef PLATFORM_PATH_MATCH_H
#define PLATFORM_PATH_MATCH_H

namespace dbfread {

enum class PathMatch {
  Matched,             // every component was found; the path is rewritten
  FileNotFound,        // the last component is not there
  PathNotFound,        // a directory on the way is not there, or is no directory
  UnreadableDirectory  // a directory cannot be read; `error` holds the system's reason
};

// Rewrites `path` (NUL-terminated, '/' between components, at most
// kMaxFileNameLength bytes) in place to names that exist there when matched
// without regard to ASCII case: for each component the first such entry in
// byte order.
PathMatch matchPathIgnoringCase(char* path, int& error);

}  // namespace dbfread

#endif
