/*
 * Makes a run's id by printing 64 bits in hexadecimal.
 */
#include "run_id.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

std::string newRunId() {
  uint64_t bits = 0;
  // GRND_NONBLOCK makes the call fail at once rather than wait for the kernel's random source.
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<uint64_t>(now.tv_sec) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(getpid()) << 16);
  }
  char text[17];
  // Zero padding fixes the length: 255 gives 00000000000000ff.
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}
