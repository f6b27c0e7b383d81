// A stage's allowance of processor time: the boundary value solve, its
// retries and its error estimate stop once they have used it, so that a
// problem the method cannot solve costs a bounded multiple of the ignition
// run instead of hours.
#pragma once

#include <limits>

#include "core/thread_cpu_clock.h"

class CpuBudget {
 public:
  // From now on, `seconds` of the calling thread's processor time.
  void start(double seconds) {
    seconds_ = seconds;
    deadline_ = threadCpuSeconds() + seconds;
    spent_ = false;
  }
  // No allowance any more: nothing stops for it.
  void end() { deadline_ = std::numeric_limits<double>::infinity(); }
  // Whether the allowance has run out; once it has, it stays so until start.
  bool spent() {
    if (!spent_ && threadCpuSeconds() > deadline_) spent_ = true;
    return spent_;
  }
  // Whether it ran out at some point since start.
  bool ranOut() const { return spent_; }
  double seconds() const { return seconds_; }

 private:
  double seconds_ = std::numeric_limits<double>::infinity();
  double deadline_ = std::numeric_limits<double>::infinity();
  bool spent_ = false;
};
