/*
 * Creates the output directory where one is named, resolves it to an absolute path for the run's
 * results, and reports a directory that cannot be used.
 */
#include "output_directory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/diagnostics.h"
#include "core/user_data.h"

int createDirectories(const std::string& dir) {
  // Each prefix that ends before a '/', then the whole path.
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    // For /a/b the prefixes are /a and /a/b: the search starts at 1 to skip the leading slash, and
    // npos takes the whole path.
    std::string part = dir.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return errno;
    }
    if (end == std::string::npos) break;
  }
  struct stat st;
  // mkdir gives EEXIST for a plain file too, so this stat decides whether the path really is a
  // directory.
  if (stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void reportUnusableOutputDirectory(const std::string& dir, int err) {
  printDiagnostic("Error: cannot use '%s' as the output directory (-o): %s\n", dir.c_str(),
                  strerror(err));
}

bool settleOutputDirectory(UserData* data) {
  const std::string& dir = data->options.outputDirectory;
  int err = dir.empty() ? 0 : createDirectories(dir);
  char* absolute = err ? nullptr : realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (absolute == nullptr && dir.empty()) {
    return true;  // a working directory removed meanwhile: its files fail to be created there
  }
  if (absolute == nullptr) {
    reportUnusableOutputDirectory(dir, err ? err : errno);
    return false;
  }
  // realpath allocated this buffer, so it is copied and then freed.
  data->results.directory = absolute;
  free(absolute);
  return true;
}
