#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/output_files.h"

void openStandardDescriptors() {
  for (int fd = 0; fd < 3; fd++) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // open takes the lowest free number: this one, as the lower ones are open.
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
}

int checkStandardOutput(int status) {
  errno = 0;
  bool lost = fflush(stdout) != 0 || ferror(stdout);
  if (!lost) {
    return status;
  }
  int err = errno ? errno : EIO;
  fprintf(stderr, "Error: writing standard output failed: %s; what the run printed is incomplete\n",
          strerror(err));
  // Said once: a later check finds only what was lost after this one.
  clearerr(stdout);
  return status == 0 ? outputWriteFailedStatus : status;
}
