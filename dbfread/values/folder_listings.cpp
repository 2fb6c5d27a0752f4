// The folders listed in the search for the files beside a table, kept in a
// caller's FolderListings: the names of the memo and .cpg files of each, in
// a hash table over one arena of names, keyed by the folder's stamp.
#include "dbfread/values/folder_listings.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "dbfread/util/ascii.h"

namespace dbfread::reader {

namespace {

constexpr std::size_t kKeptFolders = 64;         // folders kept at once
constexpr std::size_t kNameBuckets = 1u << 14;   // hash buckets of the names
constexpr std::size_t kSideExtensionLength = 4;  // ".cpg", ".dbt", ".fpt"
constexpr std::uint32_t kSpilled = 0x80000000u;  // a bucket lost a name the arena had no room for
constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

struct KeptFolder {
  platform::FolderStamp Stamp;
  bool Current;  // its names are the folder's at Stamp, and a change would move the stamp
};

// Each name in the arena: this head, then its bytes and a NUL, 4-aligned.
struct NameHead {
  std::uint32_t Next;  // the bucket's next name: its offset + 1, or 0
  std::uint16_t Length;
  std::uint8_t Folder;  // its KeptFolder
};

constexpr std::size_t kArenaSize = kFolderListingsSize - (128u << 10);

struct ListingsState {
  std::atomic<std::uint32_t> Busy;  // 1 while a thread holds its turn
  std::uint32_t Folders;            // KeptFolder entries in use
  std::uint32_t ArenaUsed;
  KeptFolder Kept[kKeptFolders];
  std::uint32_t Buckets[kNameBuckets];  // the first name's offset + 1, or 0, and kSpilled
  alignas(4) unsigned char Arena[kArenaSize];
};

static_assert(sizeof(ListingsState) <= kFolderListingsSize,
              "the listings' state outgrew FolderListings::Opaque");
static_assert(alignof(ListingsState) <= 16, "FolderListings::Opaque is aligned to 16");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "a zero-initialised FolderListings is an unlocked one");

ListingsState& stateOf(FolderListings& listings) {
  return *std::launder(reinterpret_cast<ListingsState*>(listings.Opaque));
}

// One thread's turn at the listings, held while it lives.
class Turn {
 public:
  explicit Turn(ListingsState& state) : state_(state) {
    while (state_.Busy.exchange(1, std::memory_order_acquire) != 0) {
      platform::yieldThread();
    }
  }
  ~Turn() { state_.Busy.store(0, std::memory_order_release); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  ListingsState& state_;
};

std::uint32_t bucketOf(const char* name, std::size_t length) {
  std::uint32_t hash = kFnvOffset;
  for (std::size_t i = 0; i < length; ++i) {
    hash = (hash ^ lowerAscii(static_cast<unsigned char>(name[i]))) * kFnvPrime;
  }
  return hash & (kNameBuckets - 1);
}

bool sameStamp(const platform::FolderStamp& a, const platform::FolderStamp& b) {
  return a.Device == b.Device && a.Index == b.Index && a.ChangeSeconds == b.ChangeSeconds &&
         a.ChangeNanoseconds == b.ChangeNanoseconds && a.ModifySeconds == b.ModifySeconds &&
         a.ModifyNanoseconds == b.ModifyNanoseconds;
}

NameHead headAt(const ListingsState& state, std::uint32_t offset) {
  NameHead head;
  std::memcpy(&head, state.Arena + offset, sizeof head);
  return head;
}

struct Storing {
  ListingsState* State;
  std::uint8_t Folder;
};

void storeName(const char* name, void* context) {
  Storing& storing = *static_cast<Storing*>(context);
  ListingsState& state = *storing.State;
  std::size_t length = std::strlen(name);
  if (!isBesideFileName(name, length)) {
    return;
  }
  std::uint32_t& bucket = state.Buckets[bucketOf(name, length)];
  std::size_t room = (sizeof(NameHead) + length + 1 + 3) & ~std::size_t{3};
  if (length > UINT16_MAX || kArenaSize - state.ArenaUsed < room) {
    bucket |= kSpilled;
    return;
  }
  NameHead head{bucket & ~kSpilled, static_cast<std::uint16_t>(length), storing.Folder};
  std::uint32_t offset = state.ArenaUsed;
  std::memcpy(state.Arena + offset, &head, sizeof head);
  std::memcpy(state.Arena + offset + sizeof head, name, length + 1);
  state.ArenaUsed += static_cast<std::uint32_t>(room);
  bucket = (offset + 1) | (bucket & kSpilled);
}

// Lists `directory` into a new KeptFolder, all kept ones dropped first when
// they fill the arena by half or use every entry; the folder's earlier
// listings are no longer current. -1 when the listing fails.
int listFolder(ListingsState& state, const char* directory, const platform::FolderStamp& stamp) {
  if (state.Folders == kKeptFolders || state.ArenaUsed > kArenaSize / 2) {
    state.Folders = 0;
    state.ArenaUsed = 0;
    std::memset(state.Buckets, 0, sizeof state.Buckets);
  }
  for (std::uint32_t f = 0; f < state.Folders; ++f) {
    KeptFolder& kept = state.Kept[f];
    kept.Current =
        kept.Current && !(kept.Stamp.Device == stamp.Device && kept.Stamp.Index == stamp.Index);
  }
  std::uint32_t folder = state.Folders++;
  state.Kept[folder] = KeptFolder{stamp, false};
  Storing storing{&state, static_cast<std::uint8_t>(folder)};
  int error = 0;
  if (platform::listDirectory(directory, storeName, &storing, error) !=
      platform::DirectoryListing::Listed) {
    return -1;
  }
  // A folder changed within the clock's present step is listed again next
  // time: a change to come might leave its stamp as it is.
  state.Kept[folder].Current = stamp.Settled;
  return static_cast<int>(folder);
}

}  // namespace

bool isBesideFileName(const char* name, std::size_t length) {
  if (length < kSideExtensionLength || name[length - kSideExtensionLength] != '.') {
    return false;
  }
  char extension[3];
  for (std::size_t i = 0; i < 3; ++i) {
    extension[i] = static_cast<char>(lowerAscii(static_cast<unsigned char>(name[length - 3 + i])));
  }
  return std::memcmp(extension, "cpg", 3) == 0 || std::memcmp(extension, "dbt", 3) == 0 ||
         std::memcmp(extension, "fpt", 3) == 0;
}

KeptAnswer visitKeptNames(FolderListings& listings, const char* directory,
                          const platform::FolderStamp& stamp, const char* name, std::size_t length,
                          platform::DirectoryVisitor visit, void* context) {
  ListingsState& state = stateOf(listings);
  Turn turn(state);
  int folder = -1;
  for (std::uint32_t f = 0; f < state.Folders && folder < 0; ++f) {
    if (state.Kept[f].Current && sameStamp(state.Kept[f].Stamp, stamp)) {
      folder = static_cast<int>(f);
    }
  }
  if (folder < 0) {
    folder = listFolder(state, directory, stamp);
  }
  std::uint32_t bucket = state.Buckets[bucketOf(name, length)];
  if (folder < 0 || (bucket & kSpilled) != 0) {
    return KeptAnswer::Unknown;
  }
  for (std::uint32_t at = bucket; at != 0;) {
    NameHead head = headAt(state, at - 1);
    const char* kept = reinterpret_cast<const char*>(state.Arena + at - 1 + sizeof head);
    if (head.Folder == folder && head.Length == length &&
        equalIgnoringAsciiCase(kept, name, length)) {
      visit(kept, context);
    }
    at = head.Next;
  }
  return KeptAnswer::Answered;
}

}  // namespace dbfread::reader
