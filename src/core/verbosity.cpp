#include "verbosity.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

Verbosity current = Verbosity::everything;
int savedDescriptor = -1;  // the original standard output under a quiet level
FILE* kept = nullptr;      // a stream on it under -q

}  // namespace

void setVerbosity(Verbosity level) {
  fflush(stdout);
  if (savedDescriptor >= 0) {
    if (kept) fflush(kept);
    dup2(savedDescriptor, STDOUT_FILENO);
    if (kept) {
      fclose(kept);  // closes savedDescriptor too
    } else {
      close(savedDescriptor);
    }
    kept = nullptr;
    savedDescriptor = -1;
  }
  current = level;
  if (level == Verbosity::everything) {
    return;
  }
  // Close-on-exec: a converter process must not hold the terminal's stream.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  savedDescriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (null < 0 || savedDescriptor < 0) {
    // Nothing silenced: more output rather than lost results.
    if (null >= 0) close(null);
    if (savedDescriptor >= 0) close(savedDescriptor);
    savedDescriptor = -1;
    return;
  }
  if (level == Verbosity::results) {
    kept = fdopen(savedDescriptor, "w");
  }
  dup2(null, STDOUT_FILENO);
  close(null);
}

Verbosity verbosity() { return current; }

FILE* resultsOutput() { return kept ? kept : stdout; }
