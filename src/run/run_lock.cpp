#include "run_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/diagnostics.h"

namespace {

int refuse(const std::string& why) {
  printDiagnostic("Error: cannot lock the working directory: %s\n", why.c_str());
  return directoryBusyStatus;
}

int notRegular() { return refuse("'" + std::string(runLockName) + "' is not a regular file"); }

// Whether `st` is a lock file this run may use; refuses (returning its
// status) if not.
int judge(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    return notRegular();
  }
  if (st.st_uid != geteuid()) {
    // Another user's runs may lock it where this one cannot see them.
    return refuse("'" + std::string(runLockName) + "' belongs to another user (uid " +
                  std::to_string(st.st_uid) + "); run in a directory of your own");
  }
  return 0;
}

}  // namespace

int lockWorkingDirectory() {
  // Judged before it is opened, so that a device, a FIFO or a socket is
  // never opened; and again after, by what was opened.
  struct stat st;
  if (lstat(runLockName, &st) == 0) {
    if (int refused = judge(st)) return refused;
  }
  // O_NOFOLLOW: a planted symlink must not have its target created.
  // O_NONBLOCK: a FIFO swapped in meanwhile must not hang the open.
  int fd =
      open(runLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return notRegular();
    return refuse("cannot open '" + std::string(runLockName) + "': " + strerror(errno));
  }
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return refuse("cannot examine '" + std::string(runLockName) + "': " + strerror(err));
  }
  if (int refused = judge(st)) {
    close(fd);
    return refused;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) {
      printDiagnostic(
          "Error: another tausens run is using this directory (it holds '%s'); wait for it to "
          "end, or run in another directory\n",
          runLockName);
      return directoryBusyStatus;
    }
    return refuse("'" + std::string(runLockName) + "' cannot be locked: " + strerror(err));
  }
  return 0;
}
