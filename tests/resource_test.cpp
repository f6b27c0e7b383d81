// A sample store too large for the machine ends the run with a clear message.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// Runs the program in a child process with `capacity` samples and, if
// `extraBytes` > 0, an address-space limit that much above the current size.
ToolResult runChild(int capacity, long extraBytes) {
  return runInChild(
      RunCase::h2Air().endTime("1e-4"), scratchDir(),
      [extraBytes] {
        if (extraBytes <= 0) return;
        long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(98);
        fclose(statm);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = pages * sysconf(_SC_PAGESIZE) + extraBytes;
        setrlimit(RLIMIT_AS, &limit);
      },
      RunHooks{capacity, nullptr});
}

TEST(Resources, SampleStoreThatCannotBeAllocatedIsReported) {
  // More values than the store's int indices reach.
  ToolResult r = runChild(200000000, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: cannot allocate the trajectory sample store: 200000000 samples of "
                       "12 values (19.2 GB) for a mechanism of 10 species"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Deleted"), std::string::npos);

#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#else
  // 960 MB of store against 256 MB of room.
  r = runChild(10000000, 256L << 20);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: cannot allocate the trajectory sample store: 10000000 samples"),
            std::string::npos)
      << r.err;
#endif
}

}  // namespace
