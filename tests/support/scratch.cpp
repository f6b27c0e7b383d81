#include "scratch.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tool.h"

Output captureOutput(const std::function<void()>& call) {
  // Whatever is still buffered belongs to the output before the call.
  fflush(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Output o;
  try {
    call();
  } catch (...) {
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    throw;
  }
  fflush(nullptr);
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

ScratchDirectory::ScratchDirectory() : path_(scratchDir()) {}

Output ScratchDirectory::run(const std::function<void()>& call) const {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(path_.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << path_;
    return {};
  }
  // Back to the previous directory however the call ends.
  struct Return {
    const char* to;
    ~Return() { EXPECT_EQ(chdir(to), 0) << to; }
  } back{cwd};
  return captureOutput(call);
}
