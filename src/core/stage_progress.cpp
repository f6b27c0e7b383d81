/*
 * Draws a stage's progress line on the current console; set and tick decide when, and the
 * destructor clears a line that was shown.
 */
#include "stage_progress.h"

#include <cstdio>
#include <utility>

#include "core/console.h"

StageProgress::~StageProgress() {
  if (shown_) currentConsole().progress("");
}

void StageProgress::set(std::string what) {
  what_ = std::move(what);
  if (shown_) {
    draw(Clock::now());
  } else {
    tick();
  }
}

void StageProgress::tick() {
  const Clock::time_point now = Clock::now();
  if (std::chrono::duration<double>(now - start_).count() < after_) return;
  // Until the first draw drawn_ holds no real time, so shown_ is tested first.
  if (shown_ && now - drawn_ < std::chrono::seconds(1)) return;
  draw(now);
}

void StageProgress::draw(Clock::time_point now) {
  drawn_ = now;
  shown_ = true;
  char text[300];
  snprintf(text, sizeof text, "tausens: %s, %.0f s", what_.c_str(),
           std::chrono::duration<double>(now - start_).count());
  currentConsole().progress(text);
}
