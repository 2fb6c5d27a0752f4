// Outputs compared with the tables and memo files they would write over.
#include "dbfexport/output/guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/messages.h"
#include "dbfexport/output/buffer.h"
#include "dbfexport/table/table_source.h"
#include "dbfread/values.h"
#include "platform/output.h"

namespace dbfread::exporter {

namespace {

constexpr std::size_t kReasonSize = 8192;  // a reason that names two paths

bool isStandardStream(const char* path) { return std::strcmp(path, "-") == 0; }

bool sameFile(const platform::FileFacts& a, const platform::FileFacts& b) {
  return a.Device == b.Device && a.Index == b.Index;
}

// The facts of an output that could hold a table: an existing regular file.
bool describeOutput(const char* output, platform::FileFacts& facts, bool& throughLink) {
  throughLink = false;
  if (output == nullptr) {
    return platform::describeFile(platform::standardOutput(), facts) &&
           facts.Kind == platform::FileKind::Regular;
  }
  int error = 0;
  platform::LinkTarget target{};
  bool known = platform::followLinks(output, target, error) && target.Exists;
  std::free(target.Path);
  facts = target.Facts;
  throughLink = target.ThroughLink;
  return known && facts.Kind == platform::FileKind::Regular;
}

bool describeTableFile(const char* table, platform::FileFacts& facts) {
  int error = 0;
  return isStandardStream(table) ? platform::describeFile(platform::standardInput(), facts)
                                 : platform::describePath(table, facts, error);
}

// The memo file the reader takes for `table`: the option's, or the one it
// finds beside a table on disk, which a first open tells.
bool describeMemoFile(const char* table, const Options& options, bool onDisk, Table* reader,
                      platform::FileFacts& facts) {
  int error = 0;
  if (options.Memo != nullptr) {
    return platform::describePath(options.Memo, facts, error);
  }
  if (!onDisk) {
    return false;
  }
  OpenOptions open{};
  open.Listings = &keptListings();
  Error failure{};
  if (openTable(*reader, table, open, failure) != Status::Ok) {
    return false;
  }
  bool found = describeTable(*reader).MemoPath[0] != '\0' &&
               platform::describePath(describeTable(*reader).MemoPath, facts, error);
  closeTable(*reader);
  return found;
}

void refuse(const char* output, const char* what, const char* table) {
  char reason[kReasonSize];
  if (output != nullptr) {
    std::snprintf(reason, sizeof reason, "the output %s is %s%s", output, what, table);
  } else {
    std::snprintf(reason, sizeof reason, "standard output is %s%s", what, table);
  }
  reportUsage(reason);
}

}  // namespace

bool outputsSpareTheTables(const Options& options, const char* const* outputs, int count) {
  std::size_t size = static_cast<std::size_t>(count > 0 ? count : 1);
  platform::FileFacts* facts =
      static_cast<platform::FileFacts*>(std::malloc(size * sizeof(platform::FileFacts)));
  bool* existing = static_cast<bool*>(std::malloc(size * sizeof(bool)));
  if (facts == nullptr || existing == nullptr) {
    outOfMemory();
  }
  bool anyExisting = false;
  // The memo files are known from a first open of each table. A folder's
  // outputs are named <stem>.<the format's extension>, which no memo file
  // the reader finds beside a table is: one of them can be a memo file only
  // by another name, through a link.
  bool memosMatter = count == 1;
  for (int o = 0; o < count; ++o) {
    bool throughLink = false;
    existing[o] = describeOutput(outputs[o], facts[o], throughLink);
    anyExisting = anyExisting || existing[o];
    memosMatter = memosMatter || (existing[o] && (facts[o].Links > 1 || throughLink));
  }
  Table* reader = nullptr;
  bool spared = true;
  for (int t = 0; t < options.TableCount && anyExisting && spared; ++t) {
    const char* table = options.Tables[t];
    platform::FileFacts tableFacts{};
    platform::FileFacts memoFacts{};
    bool tableKnown = describeTableFile(table, tableFacts);
    bool onDisk = memosMatter && !isStandardStream(table) && tableKnown &&
                  tableFacts.Kind == platform::FileKind::Regular;
    if (onDisk && reader == nullptr && options.Memo == nullptr) {
      reader = static_cast<Table*>(std::malloc(sizeof(Table)));
      if (reader == nullptr) {
        outOfMemory();
      }
    }
    bool memoKnown = describeMemoFile(table, options, onDisk, reader, memoFacts);
    for (int o = 0; o < count && spared; ++o) {
      if (!existing[o]) {
        continue;
      }
      if (tableKnown && sameFile(facts[o], tableFacts)) {
        refuse(outputs[o], "the table ", table);
        spared = false;
      } else if (memoKnown && sameFile(facts[o], memoFacts)) {
        refuse(outputs[o], "the memo file of ", table);
        spared = false;
      }
    }
  }
  std::free(reader);
  std::free(existing);
  std::free(facts);
  return spared;
}

}  // namespace dbfread::exporter
