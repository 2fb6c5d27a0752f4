// The files beside a table: its memo file and its .cpg, found by the table's
// stem and extension in any case, and the choice of the code page.
#include "dbfread/values/side_files.h"

#include <cstring>

#include "dbfread/values/defects.h"
#include "dbfread/values/state.h"

namespace dbfread {

using namespace reader;

namespace {

constexpr std::size_t kExtensionLetters = 3;
constexpr std::size_t kCpgReadBytes = 64;  // a code page's name and its line end

bool isStandardInput(const char* path) { return path == nullptr || std::strcmp(path, "-") == 0; }

// The length of `path` without its extension: the last '.' after the last
// separator.
std::size_t stemLength(const char* path) {
  std::size_t length = std::strlen(path);
  for (std::size_t at = length; at > 0; --at) {
    char c = path[at - 1];
    if (c == '/' || c == '\\') {
      break;
    }
    if (c == '.') {
      return at - 1;
    }
  }
  return length;
}

char withCase(char letter, bool upper) {
  if (upper && letter >= 'a' && letter <= 'z') {
    return static_cast<char>(letter - 'a' + 'A');
  }
  return letter;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Where the stem's case differs too (Customer.DBF beside CUSTOMER.DBT), the
// directory is searched for `path`'s name in any case; its first `stem`
// bytes are the table's path without the extension.
template <typename Open>
platform::BesideFile openBesideIgnoringCase(char* path, std::size_t stem, Open open) {
  std::size_t nameAt = stem;
  while (nameAt > 0 && path[nameAt - 1] != '/' && path[nameAt - 1] != '\\') {
    --nameAt;
  }
  char directory[kMaxPathBytes];
  if (nameAt == 0) {
    std::memcpy(directory, ".", 2);
  } else {
    std::memcpy(directory, path, nameAt);
    directory[nameAt] = '\0';
  }
  char found[kMaxPathBytes];
  if (!platform::findNameIgnoringCase(directory, path + nameAt, found, kMaxPathBytes - nameAt)) {
    return platform::BesideFile::Absent;
  }
  std::memcpy(path + nameAt, found, std::strlen(found) + 1);
  return open(path);
}

// Tries `open` on the stem with ".ext" in every case of its letters, the
// table's own case first, then lower and upper case, and at last the name
// in any case, until one finds a file (Opened or Failed); `path` holds the
// name tried last.
template <typename Open>
platform::BesideFile openBeside(const char* tablePath, const char* extension, char* path,
                                Open open) {
  std::size_t stem = stemLength(tablePath);
  if (stem + 1 + kExtensionLetters + 1 > kMaxPathBytes) {
    return platform::BesideFile::Absent;
  }
  std::memcpy(path, tablePath, stem);
  path[stem] = '.';
  path[stem + 1 + kExtensionLetters] = '\0';
  // The table's own extension decides the case of the first try.
  unsigned ownCase = 0;
  const char* own = tablePath + stem;
  if (*own == '.' && std::strlen(own) == 1 + kExtensionLetters) {
    for (std::size_t letter = 0; letter < kExtensionLetters; ++letter) {
      ownCase |= isUpper(own[1 + letter]) ? 1u << letter : 0u;
    }
  }
  constexpr unsigned kAllUpper = (1u << kExtensionLetters) - 1;
  unsigned order[2 + (1u << kExtensionLetters)] = {ownCase, 0, kAllUpper};
  std::size_t tries = 3;
  for (unsigned mask = 1; mask < kAllUpper; ++mask) {
    order[tries++] = mask;
  }
  for (std::size_t attempt = 0; attempt < tries; ++attempt) {
    unsigned mask = order[attempt];
    bool repeated = false;
    for (std::size_t earlier = 0; earlier < attempt; ++earlier) {
      repeated = repeated || order[earlier] == mask;
    }
    if (repeated) {
      continue;
    }
    for (std::size_t letter = 0; letter < kExtensionLetters; ++letter) {
      path[stem + 1 + letter] = withCase(extension[letter], (mask >> letter & 1u) != 0);
    }
    platform::BesideFile found = open(path);
    if (found != platform::BesideFile::Absent) {
      return found;
    }
  }
  return openBesideIgnoringCase(path, stem, open);
}

// The error of a file beside the table that exists and cannot be read,
// named as found, without the folder: it is not the table.
Status besideFailure(Error& error, const char* what, const char* path, int failure) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') {
      name = c + 1;
    }
  }
  return namedSystemFailure(error, what, name, failure);
}

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// The code page a .cpg file beside the table names into `page` (nullptr for
// none or a name not known); a .cpg that exists and cannot be read fails.
Status codePageOfCpg(const char* tablePath, const CodePage*& page, Error& error) {
  page = nullptr;
  char path[kMaxPathBytes];
  int failure = 0;
  platform::BesideFile found = openBeside(tablePath, "cpg", path, [&](const char* name) {
    platform::InputFile file{};
    platform::BesideFile opened = platform::openBesideFile(name, file, failure);
    if (opened != platform::BesideFile::Opened) {
      return opened;
    }
    unsigned char bytes[kCpgReadBytes];
    std::size_t got = 0;
    failure = platform::readInput(file, bytes, sizeof bytes, got);
    platform::closeInput(file);
    if (failure != 0) {
      return platform::BesideFile::Failed;
    }
    std::size_t start = 0;
    // A byte-order mark may come first.
    if (got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      start = 3;
    }
    while (start < got && isBlank(bytes[start])) {
      ++start;
    }
    std::size_t end = start;
    while (end < got && !isBlank(bytes[end])) {
      ++end;
    }
    page =
        findCodePage(std::string_view(reinterpret_cast<const char*>(bytes + start), end - start));
    return platform::BesideFile::Opened;
  });
  if (found == platform::BesideFile::Failed) {
    return besideFailure(error, "code page file", path, failure);
  }
  return Status::Ok;
}

MemoKind memoKindOf(FormatVariant variant, bool foxProFile) {
  if (foxProFile) {
    return MemoKind::FoxPro;
  }
  return variant == FormatVariant::DBase4 || variant == FormatVariant::DBase7 ? MemoKind::DBase4
                                                                              : MemoKind::DBase3;
}

bool endsWithFpt(const char* path) {
  std::size_t length = std::strlen(path);
  if (length < 4 || path[length - 4] != '.') {
    return false;
  }
  const char* e = path + length - 3;
  return (e[0] | 0x20) == 'f' && (e[1] | 0x20) == 'p' && (e[2] | 0x20) == 't';
}

// Visual FoxPro's own kinds of table keep their memos under a name of their
// own: a database container .dbc in .dct, a form .scx in .sct, and so on.
// nullptr for any other extension.
const char* ownMemoExtension(const char* tablePath) {
  struct Pair {
    const char* Table;
    const char* Memo;
  };
  static constexpr Pair kPairs[] = {{"dbc", "dct"}, {"scx", "sct"}, {"vcx", "vct"}, {"frx", "frt"},
                                    {"lbx", "lbt"}, {"mnx", "mnt"}, {"pjx", "pjt"}};
  std::size_t stem = stemLength(tablePath);
  const char* extension = tablePath + stem;
  if (std::strlen(extension) != 1 + kExtensionLetters) {
    return nullptr;
  }
  for (const Pair& pair : kPairs) {
    bool same = true;
    for (std::size_t letter = 0; letter < kExtensionLetters; ++letter) {
      same = same && (extension[1 + letter] | 0x20) == pair.Table[letter];
    }
    if (same) {
      return pair.Memo;
    }
  }
  return nullptr;
}

void copyPath(char* into, const char* path) {
  std::size_t length = std::strlen(path);
  if (length >= kMaxPathBytes) {
    length = kMaxPathBytes - 1;
  }
  std::memcpy(into, path, length);
  into[length] = '\0';
}

}  // namespace

namespace reader {

Status chooseCodePage(TableState& state, const char* tablePath, const CodePage* chosen,
                      Error& error) {
  TableDescription& description = state.Description;
  const CodePage* driver = codePageOfLanguageDriver(description.LanguageDriver);
  bool unknownDriver = driver == nullptr && description.LanguageDriver != 0;
  std::uint64_t driverOffset = kLanguageDriverAt;
  if (driver == nullptr && description.LanguageDriverName[0] != '\0') {
    driver = codePageOfDriverName(description.LanguageDriverName);
    unknownDriver = driver == nullptr;
    driverOffset = kDriverNameAt;
  }
  if (unknownDriver) {
    reportDefect(state.OnDefect, state.DefectContext, DefectKind::UnknownLanguageDriver, 0,
                 kNoField, driverOffset, false, nullptr, 0);
  }
  const CodePage* cpg = nullptr;
  if (!isStandardInput(tablePath)) {
    Status status = codePageOfCpg(tablePath, cpg, error);
    if (status != Status::Ok) {
      return status;
    }
  }
  if (driver != nullptr && cpg != nullptr && driver != cpg &&
      std::strcmp(codePageName(*driver), codePageName(*cpg)) != 0) {
    reportDefect(state.OnDefect, state.DefectContext, DefectKind::LanguageDriverMismatch, 0,
                 kNoField, driverOffset, false, nullptr, 0);
  }
  if (chosen != nullptr) {
    state.Page = chosen;
    description.CodePageFrom = CodePageSource::Caller;
  } else if (driver != nullptr) {
    state.Page = driver;
    description.CodePageFrom = CodePageSource::LanguageDriver;
  } else if (cpg != nullptr) {
    state.Page = cpg;
    description.CodePageFrom = CodePageSource::CpgFile;
  } else {
    state.Page = nullptr;
    description.CodePageFrom = CodePageSource::Undeclared;
  }
  description.CodePage[0] = '\0';
  if (state.Page != nullptr) {
    const char* name = codePageName(*state.Page);
    std::size_t length = std::strlen(name);
    if (length >= sizeof description.CodePage) {
      length = sizeof description.CodePage - 1;
    }
    std::memcpy(description.CodePage, name, length);
    description.CodePage[length] = '\0';
  }
  return Status::Ok;
}

Status openMemo(TableState& state, const char* tablePath, const char* memoPath, Error& error) {
  TableDescription& description = state.Description;
  bool hasMemoFields = false;
  for (int field = 0; field < state.FieldCount && !hasMemoFields; ++field) {
    hasMemoFields = state.Fields[field].IsMemo;
  }
  description.Memo = MemoKind::None;
  if (!hasMemoFields) {
    return Status::Ok;
  }
  FormatVariant variant = description.Variant;
  bool opened = false;
  if (memoPath != nullptr) {
    // The caller's memo file must open.
    MemoKind kind = memoKindOf(variant, endsWithFpt(memoPath));
    copyPath(description.MemoPath, memoPath);
    int failure = openMemoFile(state.Memo, memoPath, kind, state.Interrupt);
    if (failure != 0) {
      return memoFailure(error, failure);
    }
    opened = true;
  } else if (!isStandardInput(tablePath)) {
    bool foxPro = variant == FormatVariant::FoxPro2 || variant == FormatVariant::VisualFoxPro;
    const char* own = ownMemoExtension(tablePath);
    const char* extensions[3] = {foxPro ? "fpt" : "dbt", foxPro ? "dbt" : "fpt", nullptr};
    if (own != nullptr) {
      extensions[2] = extensions[1];
      extensions[1] = extensions[0];
      extensions[0] = own;
    }
    // A memo file that is there and cannot be read fails the open: its
    // memos would otherwise come out as null without a word.
    for (const char* extension : extensions) {
      if (extension == nullptr) {
        break;
      }
      bool fpt = extension[0] == 'f' || extension == own;
      MemoKind kind = memoKindOf(variant, fpt);
      int failure = 0;
      platform::BesideFile found =
          openBeside(tablePath, extension, description.MemoPath, [&](const char* path) {
            platform::InputFile file{};
            platform::BesideFile opened = platform::openBesideFile(path, file, failure);
            if (opened == platform::BesideFile::Opened) {
              file.Interrupt = state.Interrupt;
              failure = bindMemoFile(state.Memo, file, kind);
              opened = failure == 0 ? opened : platform::BesideFile::Failed;
            }
            return opened;
          });
      if (found == platform::BesideFile::Failed) {
        // MemoPath goes on naming the file that failed.
        Status status = besideFailure(error, "memo file", description.MemoPath, failure);
        error.InMemoFile = true;
        return status;
      }
      opened = found == platform::BesideFile::Opened;
      if (opened) {
        break;
      }
    }
  }
  if (!opened) {
    description.MemoPath[0] = '\0';
    description.MemoFileMissing = true;
    reportDefect(state.OnDefect, state.DefectContext, DefectKind::MemoFileMissing, 0, kNoField, 0,
                 false, nullptr, 0);
    return Status::Ok;
  }
  description.Memo = state.Memo.Kind;
  description.MemoBlockSize = state.Memo.BlockSize;
  return Status::Ok;
}

}  // namespace reader

}  // namespace dbfread
