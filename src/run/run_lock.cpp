#include "run_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int lockOutputDirectory(const std::string& dir) {
  const std::string lock = dir.empty() ? runLockName : dir + "/" + runLockName;
  const std::string where = dir.empty() ? "this directory" : "'" + dir + "'";
  // O_NOFOLLOW: a planted symlink must not have its target created.
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // another user's lock file
  }
  if (fd < 0) {
    if (errno != EISDIR && errno != ELOOP) {
      return 0;
    }
    fprintf(stderr, "Error: cannot lock %s: '%s' is not a regular file\n",
            dir.empty() ? "the working directory" : where.c_str(), lock.c_str());
    return 255;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      fprintf(stderr,
              "Error: another tausens run is using %s (it holds '%s'); wait for it to end, or "
              "run in another directory\n",
              where.c_str(), lock.c_str());
      close(fd);
      return directoryBusyStatus;
    }
    break;  // a file system without locks: run unlocked, as before
  }
  return 0;
}
