// dbfexport's platform forms for Linux: the processors of the affinity mask
// (which taskset sets) and the CPU quota of the process's cgroups (which
// containers and systemd set).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/output.h"

namespace dbfread::exporter::platform {

namespace {

constexpr char kCgroupRoot[] = "/sys/fs/cgroup";
constexpr char kMembership[] = "/proc/self/cgroup";
constexpr std::size_t kMembershipSize = 8192;  // bytes of /proc/self/cgroup read
constexpr std::size_t kQuotaTextSize = 64;     // bytes of a quota file read
constexpr std::size_t kPathSize = 4096;        // PATH_MAX
constexpr int kFirstMaskCpus = 1024;           // glibc's cpu_set_t; larger masks are tried
constexpr int kLargestMaskCpus = 1 << 18;
constexpr long long kNoQuota = 0;

// The start of a small file as NUL-terminated text; false when it cannot be
// read. Files of /proc and /sys give their text in one read.
bool readSmallFile(const char* path, char* text, std::size_t size) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  ssize_t got;
  do {
    got = read(fd, text, size - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) {
    return false;
  }
  text[got] = '\0';
  return true;
}

// Reads a decimal number at `text`, moving past it; false when there is none.
bool readNumber(const char*& text, long long& value) {
  if (*text < '0' || *text > '9') {
    return false;
  }
  value = 0;
  while (*text >= '0' && *text <= '9' && value < (1LL << 50)) {
    value = value * 10 + (*text++ - '0');
  }
  return true;
}

// Processors a quota of `quota` microseconds in every `period` grants.
long long processorsOf(long long quota, long long period) {
  if (quota <= 0 || period <= 0) {
    return kNoQuota;
  }
  long long count = (quota + period - 1) / period;
  return count < 1 ? 1 : count;
}

// `folder`/`name` into `path` (kPathSize bytes); false when it does not fit.
bool fileIn(char* path, const char* folder, const char* name) {
  int length = std::snprintf(path, kPathSize, "%s/%s", folder, name);
  return length > 0 && static_cast<std::size_t>(length) < kPathSize;
}

// cgroup v2: cpu.max holds "max PERIOD" or "QUOTA PERIOD".
long long quotaV2(const char* folder) {
  char path[kPathSize];
  char text[kQuotaTextSize];
  long long quota = 0;
  long long period = 0;
  const char* at = text;
  if (!fileIn(path, folder, "cpu.max") || !readSmallFile(path, text, sizeof text) ||
      !readNumber(at, quota) || *at++ != ' ' || !readNumber(at, period)) {
    return kNoQuota;
  }
  return processorsOf(quota, period);
}

// cgroup v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
long long quotaV1(const char* folder) {
  char path[kPathSize];
  char text[kQuotaTextSize];
  long long quota = 0;
  long long period = 0;
  const char* at = text;
  if (!fileIn(path, folder, "cpu.cfs_quota_us") || !readSmallFile(path, text, sizeof text) ||
      !readNumber(at, quota)) {
    return kNoQuota;
  }
  at = text;
  if (!fileIn(path, folder, "cpu.cfs_period_us") || !readSmallFile(path, text, sizeof text) ||
      !readNumber(at, period)) {
    return kNoQuota;
  }
  return processorsOf(quota, period);
}

long long tighter(long long a, long long b) {
  if (a == kNoQuota) {
    return b;
  }
  return b == kNoQuota || a < b ? a : b;
}

// The tightest quota of the group `group` (a path from the hierarchy's root)
// and of each group above it, in the hierarchy mounted at `mount`. Inside a
// container the group may name a path of the host that the mount does not
// show; its levels that are not there give no quota, the mount's root does.
long long quotaUpFrom(const char* mount, const char* group, std::size_t groupLength,
                      long long (*quotaIn)(const char*)) {
  char folder[kPathSize];
  long long tightest = kNoQuota;
  for (;;) {
    while (groupLength > 0 && group[groupLength - 1] == '/') {
      --groupLength;
    }
    int length =
        std::snprintf(folder, sizeof folder, "%s%.*s", mount, static_cast<int>(groupLength), group);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof folder) {
      tightest = tighter(tightest, quotaIn(folder));
    }
    if (groupLength == 0) {
      return tightest;
    }
    while (groupLength > 0 && group[groupLength - 1] != '/') {
      --groupLength;
    }
  }
}

// True when the comma-separated `controllers` (of `length` bytes) name cpu.
bool namesCpu(const char* controllers, std::size_t length) {
  for (std::size_t start = 0; start < length;) {
    std::size_t end = start;
    while (end < length && controllers[end] != ',') {
      ++end;
    }
    if (end - start == 3 && std::strncmp(controllers + start, "cpu", 3) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

int affinityProcessors() {
  for (int cpus = kFirstMaskCpus; cpus <= kLargestMaskCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) {
      return 0;
    }
    std::size_t size = CPU_ALLOC_SIZE(cpus);
    if (sched_getaffinity(0, size, set) == 0) {
      int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count;
    }
    CPU_FREE(set);
    if (errno != EINVAL) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

int cgroupProcessorQuota(const char* cgroupRoot, const char* membership) {
  char text[kMembershipSize];
  if (!readSmallFile(membership, text, sizeof text)) {
    return 0;
  }
  long long tightest = kNoQuota;
  char mount[kPathSize];
  // Each line: HIERARCHY-ID:CONTROLLERS:PATH; v2's is "0::PATH".
  for (char* line = text; *line != '\0';) {
    char* end = std::strchr(line, '\n');
    std::size_t lineLength =
        end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
    char* firstColon = static_cast<char*>(std::memchr(line, ':', lineLength));
    char* secondColon = firstColon == nullptr
                            ? nullptr
                            : static_cast<char*>(std::memchr(
                                  firstColon + 1, ':',
                                  lineLength - static_cast<std::size_t>(firstColon + 1 - line)));
    if (secondColon != nullptr) {
      const char* controllers = firstColon + 1;
      std::size_t controllersLength = static_cast<std::size_t>(secondColon - controllers);
      const char* group = secondColon + 1;
      std::size_t groupLength = lineLength - static_cast<std::size_t>(group - line);
      if (controllersLength == 0) {
        // v2 is mounted at the root, or beside v1 as "unified".
        static const char* const kV2Mounts[] = {"", "/unified"};
        for (const char* under : kV2Mounts) {
          std::snprintf(mount, sizeof mount, "%s%s", cgroupRoot, under);
          tightest = tighter(tightest, quotaUpFrom(mount, group, groupLength, quotaV2));
        }
      } else if (namesCpu(controllers, controllersLength)) {
        // v1 mounts a hierarchy as its controllers' names, often linked as
        // "cpu" too.
        std::snprintf(mount, sizeof mount, "%s/%.*s", cgroupRoot,
                      static_cast<int>(controllersLength), controllers);
        long long quota = quotaUpFrom(mount, group, groupLength, quotaV1);
        bool cpuAlone = controllersLength == 3;
        if (quota == kNoQuota && !cpuAlone) {
          std::snprintf(mount, sizeof mount, "%s/cpu", cgroupRoot);
          quota = quotaUpFrom(mount, group, groupLength, quotaV1);
        }
        tightest = tighter(tightest, quota);
      }
    }
    line += lineLength;
    if (*line == '\n') {
      ++line;
    }
  }
  return tightest > 1 << 20 ? 1 << 20 : static_cast<int>(tightest);
}

int processorCount() {
  int count = affinityProcessors();
  if (count < 1) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online < 1 ? 1 : static_cast<int>(online);
  }
  int quota = cgroupProcessorQuota(kCgroupRoot, kMembership);
  return quota > 0 && quota < count ? quota : count;
}

}  // namespace dbfread::exporter::platform
