/*
 * Makes one pass over the output directory, unlinks the current user's staged files and prints a
 * single note with their count and total size if there were any.
 */
#include "leftover_outputs.h"

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/commit_journal.h"
#include "core/diagnostics.h"
#include "core/memory_need.h"

void removeLeftoverOutputs(const std::string& outputDir) {
  const std::string prefix = outputDir.empty() ? "" : outputDir + "/";
  DIR* dir = opendir(outputDir.empty() ? "." : outputDir.c_str());
  if (dir == nullptr) return;
  int removed = 0;
  double bytes = 0.0;
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    // Only this user's regular files: whatever else bears such a name is not
    // a run's of this user.
    const std::string path = prefix + entry->d_name;
    // The tests run left to right: st is read only once lstat has filled it, and unlink comes
    // last, so only files really removed are counted. lstat does not follow symbolic links, so a
    // link fails S_ISREG and stays.
    if (isStagedName(entry->d_name) && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid() && unlink(path.c_str()) == 0) {
      removed++;
      bytes += static_cast<double>(st.st_size);
    }
  }
  closedir(dir);
  if (removed > 0) {
    printDiagnostic("Note: removed %d staged output file%s (%s) of earlier runs that did not end\n",
                    removed, removed == 1 ? "" : "s", byteText(bytes).c_str());
  }
}
