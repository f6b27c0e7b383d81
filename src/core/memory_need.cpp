/*
 * Estimates the memory and disk space the process can still get, and weighs a stage's need for
 * memory against it. Each memory probe returns infinity when its source cannot be read or sets no
 * limit, so it drops out of the minimum that measuredMemoryHeadroom takes. memoryFits asks the
 * headroom function in the run's limits afresh on each call and hands a failure to
 * reportMemoryShortfall, which stores it in the run's results.
 */
#include "memory_need.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/diagnostics.h"
#include "core/user_data.h"

namespace {

const double unlimited = std::numeric_limits<double>::infinity();

double addressSpaceHeadroom() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  long pages = 0;
  std::ifstream statm("/proc/self/statm");
  if (!(statm >> pages)) return unlimited;
  // The first field of statm is the mapped size in pages, hence the page size factor.
  return static_cast<double>(limit.rlim_cur) - static_cast<double>(pages) * sysconf(_SC_PAGESIZE);
}

// MemAvailable and SwapFree of /proc/meminfo.
double systemHeadroom() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  double kB = 0.0, total = 0.0;
  int found = 0;
  while (meminfo >> key >> kB) {
    // Drops the rest of the line, with or without a unit, so that the next read starts at a key.
    std::getline(meminfo, unit);
    if (key == "MemAvailable:" || key == "SwapFree:") {
      total += kB * 1024.0;
      found++;
    }
  }
  return found == 2 ? total : unlimited;
}

// cgroup v2: memory.max less memory.current of the process's group.
double groupHeadroom() {
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  if (!std::getline(cgroup, line) || line.rfind("0::", 0) != 0) return unlimited;
  // substr(3) keeps the path's leading slash: 0::/a gives /sys/fs/cgroup/a.
  const std::string dir = "/sys/fs/cgroup" + line.substr(3);
  std::ifstream maxFile(dir + "/memory.max"), currentFile(dir + "/memory.current");
  double max = 0.0, current = 0.0;
  if (!(maxFile >> max) || !(currentFile >> current)) return unlimited;  // "max": no limit
  return max - current;
}

}  // namespace

double measuredMemoryHeadroom() {
  return std::fmin(addressSpaceHeadroom(), std::fmin(systemHeadroom(), groupHeadroom()));
}

bool memoryFits(UserData* data, const char* what, double bytes) {
  double available = data->limits.memoryHeadroom();
  // A NaN need compares false and so counts as not fitting.
  if (bytes <= available) return true;
  reportMemoryShortfall(data, what, bytes, std::fmax(available, 0.0));
  return false;
}

void reportMemoryShortfall(UserData* data, const char* what, double bytes, double available) {
  Results& r = data->results;
  // Only the first shortfall is kept and printed; later ones return here.
  if (r.memoryShortfall) return;
  r.memoryShortfall = MemoryShortfall{what, bytes, available};
  if (std::isnan(bytes)) {
    printDiagnostic("Error: not enough memory: an allocation of the %s failed\n", what);
  } else if (std::isnan(available)) {
    printDiagnostic("Error: not enough memory: the %s needs %s, which could not be allocated\n",
                    what, byteText(bytes).c_str());
  } else {
    printDiagnostic(
        "Error: not enough memory: the %s needs %s, more than the %s this process can still "
        "get\n",
        what, byteText(bytes).c_str(), byteText(available).c_str());
  }
}

double measuredFreeSpace(const std::string& dir) {
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0) return unlimited;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; converting before
  // multiplying avoids integer overflow.
  return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
}

std::string byteText(double bytes) {
  char text[32];
  if (bytes >= 1e9) {
    snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  } else if (bytes >= 1e6) {
    snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else {
    snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  }
  return text;
}
