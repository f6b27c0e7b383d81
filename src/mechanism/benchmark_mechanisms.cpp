/*
 * Turns a bare file name into a path inside a directory fixed at compile time, or into an empty
 * string unless a regular file is there.
 */
#include "benchmark_mechanisms.h"

#include <sys/stat.h>

const std::string& benchmarkMechanismDirectory() {
  static const std::string directory = TAUSENS_BENCHMARK_MECHANISMS;
  return directory;
}

std::string benchmarkMechanism(const std::string& name) {
  const std::string& directory = benchmarkMechanismDirectory();
  if (directory.empty() || name.empty() || name.find('/') != std::string::npos) return "";
  std::string path = directory + "/" + name;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : "";
}
