// The processor time of the calling thread. A run's own time, also where
// other runs share its process (the Python package runs each on a thread of
// its own); the command line's run is its process's one thread, so there it
// is the process's time. Read on the thread that started the clock.
#pragma once

#include <time.h>

inline double threadCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
