// A progress line for a stage that can take minutes (the boundary value
// solve with its retries, its error estimate): on a terminal
// (Console::progress), once the stage has run for limits.progressAfterSeconds,
// redrawn at most once a second with what it does and for how long it has
// run; cleared when it ends.
#pragma once

#include <chrono>
#include <string>

class StageProgress {
 public:
  explicit StageProgress(double afterSeconds) : after_(afterSeconds) {}
  ~StageProgress();
  StageProgress(const StageProgress&) = delete;
  StageProgress& operator=(const StageProgress&) = delete;

  // What the stage does now.
  void set(std::string what);
  // Called often (every residual evaluation): redraws the line when it is due.
  void tick();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(Clock::time_point now);

  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
  double after_;
  bool shown_ = false;
  std::string what_;
};
