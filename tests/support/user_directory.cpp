/*
 * Creates a temporary directory for another user and deletes it on destruction.
 */
#include "user_directory.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

UserDirectory::UserDirectory(uid_t uid) {
  std::string templ = "/tmp/tausens-user-XXXXXX";
  if (mkdtemp(&templ[0]) != nullptr) {
    path = templ;
    // mkdtemp creates it with mode 0700, which would shut other users out.
    if (chmod(path.c_str(), 0755) != 0 || chown(path.c_str(), uid, uid) != 0) {
    }
  }
}

UserDirectory::~UserDirectory() {
  if (path.empty()) return;
  std::string cmd = "chmod -R u+rwx '" + path + "' && rm -rf '" + path + "'";
  if (system(cmd.c_str()) != 0) {
  }
}
