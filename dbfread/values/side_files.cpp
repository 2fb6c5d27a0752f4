// The files beside a table: its memo file and its .cpg, found by the table's
// stem and extension in any case, and the choice of the code page.
#include "dbfread/values/side_files.h"

#include <cstring>

#include "dbfread/util/ascii.h"
#include "dbfread/values/defects.h"
#include "dbfread/values/folder_listings.h"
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

// The cases of an extension's letters as a mask: bit i for letter i in
// upper case.
unsigned caseMask(const char* letters) {
  unsigned mask = 0;
  for (std::size_t letter = 0; letter < kExtensionLetters; ++letter) {
    mask |= isUpper(letters[letter]) ? 1u << letter : 0u;
  }
  return mask;
}

// The entries of a folder whose names equal `Name` without regard to ASCII
// case: the cases of the extension there with the stem as given, and the
// first such entry in byte order.
struct BesideEntries {
  const char* Name;
  std::size_t Length;
  std::size_t Stem;  // bytes of Name before its '.'
  unsigned Cases;    // bit m: the stem and the extension in case mask m
  bool Any;
  char First[kMaxPathBytes];
};

void collectEntry(const char* entry, void* context) {
  BesideEntries& entries = *static_cast<BesideEntries*>(context);
  if (std::strlen(entry) != entries.Length ||
      !equalIgnoringAsciiCase(entry, entries.Name, entries.Length)) {
    return;
  }
  if (std::memcmp(entry, entries.Name, entries.Stem) == 0) {
    entries.Cases |= 1u << caseMask(entry + entries.Stem + 1);
  }
  if (!entries.Any || std::memcmp(entry, entries.First, entries.Length) < 0) {
    std::memcpy(entries.First, entry, entries.Length + 1);
    entries.Any = true;
  }
}

// Collects the entries of `directory` equal to entries.Name from the
// listing kept in `listings` (nullptr: none), else from a listing of its
// own; false when the folder cannot be listed.
bool collectEntries(const char* directory, FolderListings* listings, BesideEntries& entries) {
  platform::FolderStamp stamp{};
  if (listings != nullptr && platform::stampFolder(directory, stamp) &&
      visitKeptNames(*listings, directory, stamp, entries.Name, entries.Length, collectEntry,
                     &entries) == KeptAnswer::Answered) {
    return true;
  }
  entries.Cases = 0;
  entries.Any = false;
  int error = 0;
  return platform::listDirectory(directory, collectEntry, &entries, error) ==
         platform::DirectoryListing::Listed;
}

// Tries `open` on the stem with ".ext" in every case of its letters, the
// table's own case first, then lower and upper case, and at last the name
// in any case, the stem's too (Customer.DBF beside CUSTOMER.DBT: the first
// such entry of the folder in byte order), until one finds a file (Opened
// or Failed); `path` holds the name tried last. With kept listings only the
// first try is made blind: the folder's names tell which others are there.
template <typename Open>
platform::BesideFile openBeside(const char* tablePath, const char* extension,
                                FolderListings* listings, char* path, Open open) {
  std::size_t stem = stemLength(tablePath);
  if (stem + 1 + kExtensionLetters + 1 > kMaxPathBytes) {
    return platform::BesideFile::Absent;
  }
  std::memcpy(path, tablePath, stem);
  path[stem] = '.';
  path[stem + 1 + kExtensionLetters] = '\0';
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
  BesideEntries entries{
      path + nameAt, stem + 1 + kExtensionLetters - nameAt, stem - nameAt, 0, false, {}};
  bool listed = false;
  // The table's own extension decides the case of the first try.
  unsigned ownCase = 0;
  const char* own = tablePath + stem;
  if (*own == '.' && std::strlen(own) == 1 + kExtensionLetters) {
    ownCase = caseMask(own + 1);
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
    if (repeated || (listed && (entries.Cases >> mask & 1u) == 0)) {
      continue;
    }
    for (std::size_t letter = 0; letter < kExtensionLetters; ++letter) {
      path[stem + 1 + letter] = withCase(extension[letter], (mask >> letter & 1u) != 0);
    }
    platform::BesideFile found = open(path);
    if (found != platform::BesideFile::Absent) {
      return found;
    }
    if (attempt == 0 && listings != nullptr) {
      listed = collectEntries(directory, listings, entries);
    }
  }
  if (!listed && !collectEntries(directory, nullptr, entries)) {
    return platform::BesideFile::Absent;
  }
  if (!entries.Any) {
    return platform::BesideFile::Absent;
  }
  std::memcpy(path + nameAt, entries.First, entries.Length + 1);
  return open(path);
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
// none or a name not known), and the name as it stands into `given` (room
// for kCpgReadBytes); a .cpg that exists and cannot be read fails.
Status codePageOfCpg(const char* tablePath, FolderListings* listings, const CodePage*& page,
                     char* given, Error& error) {
  page = nullptr;
  given[0] = '\0';
  char path[kMaxPathBytes];
  int failure = 0;
  platform::BesideFile found = openBeside(tablePath, "cpg", listings, path, [&](const char* name) {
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
    // The whole of what was read may be one name: it is kept shortened.
    std::size_t length = end - start < kCpgReadBytes ? end - start : kCpgReadBytes - 1;
    std::memcpy(given, bytes + start, length);
    given[length] = '\0';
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
                      FolderListings* listings, Error& error) {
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
    Status status = codePageOfCpg(tablePath, listings, cpg, description.CpgName, error);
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

Status openMemo(TableState& state, const char* tablePath, const char* memoPath, bool compressed,
                FolderListings* listings, Error& error) {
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
    // A compressed table is none of Visual FoxPro's kinds, whatever its name:
    // its memo file is that of the table it holds.
    const char* own = compressed ? nullptr : ownMemoExtension(tablePath);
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
          openBeside(tablePath, extension, listings, description.MemoPath, [&](const char* path) {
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

const char* memoExtension(const TableDescription& table, const char* tablePath) {
  const char* own = table.Compressed ? nullptr : ownMemoExtension(tablePath);
  if (own != nullptr) {
    return own;
  }
  bool foxPro =
      table.Variant == FormatVariant::FoxPro2 || table.Variant == FormatVariant::VisualFoxPro;
  return foxPro ? "fpt" : "dbt";
}

}  // namespace dbfread
