#include "run_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int lockWorkingDirectory() {
  // O_NOFOLLOW: a planted symlink must not have its target created.
  int fd = open(runLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = open(runLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // another user's lock file
  }
  if (fd < 0) {
    if (errno != EISDIR && errno != ELOOP) {
      return 0;
    }
    fprintf(stderr, "Error: cannot lock the working directory: '%s' is not a regular file\n",
            runLockName);
    return 255;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      fprintf(stderr,
              "Error: another tausens run is using this directory (it holds '%s'); wait for it "
              "to end, or run in another directory\n",
              runLockName);
      close(fd);
      return directoryBusyStatus;
    }
    break;  // a file system without locks: run unlocked, as before
  }
  return 0;
}
