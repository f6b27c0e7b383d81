// Runs as another user, for the tests that need one (they run as root, or
// skip those cases).
#pragma once

#include <string>
#include <sys/types.h>

// The user id of "nobody".
const uid_t nobodyUid = 65534;

// A new empty directory owned by `uid`, in a place every user can reach
// (scratchDir's are not), removed with its contents at the end of the scope.
struct UserDirectory {
  explicit UserDirectory(uid_t uid);
  ~UserDirectory();
  UserDirectory(const UserDirectory&) = delete;
  UserDirectory& operator=(const UserDirectory&) = delete;

  std::string path;
};
