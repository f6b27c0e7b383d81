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

// The lock file of one directory, and how a refusal names them.
struct Lock {
  std::string path;   // the lock file
  std::string where;  // the directory, for the messages
  std::string quoted() const { return "'" + path + "'"; }

  int refuse(const std::string& why) const {
    printDiagnostic("Error: cannot lock %s: %s\n", where.c_str(), why.c_str());
    return directoryBusyStatus;
  }

  int notRegular() const { return refuse(quoted() + " is not a regular file"); }

  // Whether `st` is a lock file this run may use; refuses (returning its
  // status) if not.
  int judge(const struct stat& st) const {
    if (!S_ISREG(st.st_mode)) {
      return notRegular();
    }
    if (st.st_uid != geteuid()) {
      // Another user's runs may lock it where this one cannot see them.
      return refuse(quoted() + " belongs to another user (uid " + std::to_string(st.st_uid) +
                    "); run in a directory of your own");
    }
    return 0;
  }
};

}  // namespace

int lockOutputDirectory(const std::string& dir, int* held) {
  if (held != nullptr) *held = -1;
  const Lock lock{dir.empty() ? runLockName : dir + "/" + runLockName,
                  dir.empty() ? "the working directory" : "'" + dir + "'"};
  // Judged before it is opened, so that a device, a FIFO or a socket is
  // never opened; and again after, by what was opened.
  struct stat st;
  if (lstat(lock.path.c_str(), &st) == 0) {
    if (int refused = lock.judge(st)) return refused;
  }
  // O_NOFOLLOW: a planted symlink must not have its target created.
  // O_NONBLOCK: a FIFO swapped in meanwhile must not hang the open.
  int fd = open(lock.path.c_str(),
                O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return lock.notRegular();
    return lock.refuse("cannot open " + lock.quoted() + ": " + strerror(errno));
  }
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return lock.refuse("cannot examine " + lock.quoted() + ": " + strerror(err));
  }
  if (int refused = lock.judge(st)) {
    close(fd);
    return refused;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    int err = errno;
    // Taken shared, it is a reader's (tausens-plot, a script) rather than a run's.
    const bool reader = err == EWOULDBLOCK && flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);
    if (reader) {
      printDiagnostic(
          "Error: a reader of the results holds %s shared (it holds '%s' while it reads them); "
          "wait for it to finish, or run in another directory\n",
          dir.empty() ? "this directory" : lock.where.c_str(), lock.path.c_str());
      return directoryBusyStatus;
    }
    if (err == EWOULDBLOCK) {
      printDiagnostic(
          "Error: another tausens run is using %s (it holds '%s'); wait for it to end, or run in "
          "another directory\n",
          dir.empty() ? "this directory" : lock.where.c_str(), lock.path.c_str());
      return directoryBusyStatus;
    }
    return lock.refuse(lock.quoted() + " cannot be locked: " + strerror(err));
  }
  if (held != nullptr) *held = fd;
  return 0;
}
