#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string temporaryNameTemplate(const std::string& path) { return path + ".tmp-XXXXXX"; }

int writeFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = temporaryNameTemplate(path);
  // A unique name created exclusively: no clash with another run, and a
  // planted symlink is never followed.
  int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    return errno;
  }
  // mkstemp creates the file 0600; give it the mode an ordinary file gets.
  mode_t mask = umask(0);
  umask(mask);
  int err = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  const char* p = text.data();
  size_t left = text.size();
  while (err == 0 && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0 && err == 0) {
    err = errno;
  }
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    unlink(tmp.c_str());
  }
  return err;
}
