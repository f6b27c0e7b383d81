// A run driven in-process up to the boundary value problem, for tests of the
// residual and the solve; the program's own output is captured.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/user_data.h"

struct PreparedRun {
  std::unique_ptr<UserData> record;
  UserData* data = nullptr;  // record's
  Vector u;                  // the boundary value solution vector (initial guess)
  std::string out;           // standard output up to here
  std::string err;           // standard error up to here
  std::string dir;           // its working directory, with the output files

  // Parses `args`, integrates and sets up the boundary value problem in a
  // scratch directory, with `history` as its dPdt.dat when not empty.
  explicit PreparedRun(const std::vector<std::string>& args, const std::string& history = "");
};
