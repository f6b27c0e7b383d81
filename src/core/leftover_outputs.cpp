#include "leftover_outputs.h"

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/commit_journal.h"
#include "core/diagnostics.h"
#include "core/memory_need.h"

void removeLeftoverOutputs() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  int removed = 0;
  double bytes = 0.0;
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    // Only regular files: whatever else bears such a name is not a run's.
    if (isStagedName(entry->d_name) && lstat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode) &&
        unlink(entry->d_name) == 0) {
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
