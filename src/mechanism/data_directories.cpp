#include "data_directories.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

#include "cantera/base/global.h"

void appendDataDirectory(const std::string& dir) {
  // Cantera can only put a directory first: the one added goes first, then
  // every earlier one, last to first, goes in front of it again.
  const std::string path = Cantera::getDataDirectories("\n");
  std::vector<std::string> earlier;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('\n', start);
    if (end == std::string::npos) end = path.size();
    earlier.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  Cantera::addDataDirectory(dir);
  for (auto d = earlier.rbegin(); d != earlier.rend(); ++d) {
    Cantera::addDataDirectory(*d);
  }
}

std::string besideExecutable(const std::string& relative) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + relative;
}
