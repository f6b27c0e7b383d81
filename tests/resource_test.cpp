// Memory a run cannot have: a sample store that cannot grow, the ignition
// run's matrices, or a later stage beyond what the process can get, ends
// with one clear message.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/memory_need.h"
#include "reactor/ignition_checkpoints.h"
#include "support/guarded_run.h"
#include "support/result_set.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// An address-space limit `extraBytes` above the process's size now.
void limitAddressSpace(long extraBytes) {
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(98);
  fclose(statm);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * sysconf(_SC_PAGESIZE) + extraBytes;
  setrlimit(RLIMIT_AS, &limit);
}

// The trajectory samples' store starts small and grows as the run needs:
// the run keeps the same points, writes the same files, whatever room it
// started with (the adjoint's too); a growth beyond the memory at hand ends
// the integration with one message and status 1, not "Need more points!".
TEST(Resources, TheSampleStoreGrowsAsTheRunNeedsAndOnlyAsFarAsTheMemoryAllows) {
  // At 1000 K with -g 1 some 970 samples before the ignition.
  const RunCase h2 = RunCase::h2Air().temperature(1000).set("-g", "1").flag("-s");
  for (const RunCase& run : {h2.flag("-S"), h2.set("--method", "adjoint")}) {
    SCOPED_TRACE(run.text());
    std::vector<ResultSet> sets;
    for (int room : {2, 100000}) {
      std::string dir = scratchDir();
      RunHooks hooks;
      hooks.sampleCapacity = room;
      ToolResult r = runInChild(run, dir, [] {}, hooks);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("Need more points!"), std::string::npos);
      sets.push_back(readResultSet(dir));
    }
    auto j = nlohmann::json::parse(sets[0]["summary.json"]);
    EXPECT_GT(j["samples"].get<int>(), 500);
    EXPECT_TRUE(sameResults(sets[0], sets[1]));
  }

  std::string dir = scratchDir();
  RunHooks hooks;
  hooks.limits.memoryHeadroom = [] { return 30e3; };
  ToolResult r = runInChild(h2, dir, [] {}, hooks);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  // 256 samples of 12 values, then 512 more beside them.
  EXPECT_EQ(r.err,
            "Error: not enough memory: the trajectory sample store needs 73.7 kB, more than the "
            "30.0 kB this process can still get\n");
  EXPECT_EQ(r.out.find("Need more points!"), std::string::npos);
  EXPECT_EQ(r.out.find("Ignition Delay"), std::string::npos);
  EXPECT_NE(r.out.find("Elapsed cpu time"), std::string::npos);
  auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
  EXPECT_EQ(j["status"], 1);
  EXPECT_EQ(j["integration_completed"], false);
  EXPECT_EQ(j["memory_shortfall"]["what"], "trajectory sample store");
  EXPECT_EQ(commitLeftovers(dir), std::vector<std::string>{});
}

// A stage that needs more memory than the run can have.
struct Shortfall {
  std::string name;
  RunCase run;
  MemoryHeadroom headroom;       // the run's headroom; measured when empty
  std::function<void()> before;  // in the run's process, before it starts
  bool addressLimit;             // before sets one (which AddressSanitizer ignores)
  std::string what;              // named in the message and the summary
  std::string tail;              // the end of the message
  std::string line;              // on standard output
  bool solved;                   // the boundary value solve went ahead
  bool adjoint = false;          // --method adjoint: its backward pass is what is short
  bool sparseBlocks = false;     // the Jacobian held as sparse point blocks
};

// The backward steps of the run with memory enough.
int backwardSteps(const RunCase& run) {
  std::string dir = scratchDir();
  ToolResult r = runInChild(
      run, dir, [] {}, sampleCapacityHooks(1000));
  EXPECT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
  return j["adjoint"]["statistics"]["nst"].get<int>();
}

TEST(Resources, AStageBeyondTheMemoryAtHandEndsWithOneMessage) {
  const RunCase h2 = RunCase::h2Air().flags({"-s", "-S"});
  // 739 points of 55 values on GRI-Mech 3.0 with -g 1: some 22 MB for the
  // solve, beside 10 MB for everything before it (with 1000 samples' room).
  const RunCase gri = RunCase::h2Air()
                          .temperature(1000)
                          .mechanism("gri30.yaml")
                          .composition("H2:1,O2:1,N2:3.76")
                          .endTime("1e-2")
                          .set("-g", "1")
                          .flag("-s");
  const RunCase griDense = gri.set("--linear-solver", "dense");
  // At 900 K (ignition after 0.32 s) some 8 MB for the backward pass, beside
  // 10 MB for everything before it.
  const RunCase adjoint =
      gri.temperature(900).endTime("1").set("-g", "10").set("--method", "adjoint");
  const int stepsBack = backwardSteps(adjoint);
  auto headroom = [](double bytes) { return [bytes] { return bytes; }; };
  auto nothing = [] {};
  const std::string estimated = " this process can still get\n";
  const std::string skipSolve =
      "Not enough memory for the boundary value problem: skipping the boundary value solve and "
      "the sensitivities\n";
  const std::string skipAdjoint =
      "Not enough memory for the adjoint integration: skipping the adjoint integration and the "
      "sensitivities\n";
  const std::vector<Shortfall> cases = {
      // The solve needs some 175 kB, the phase with -S some 400 kB.
      {"the solve, estimated", h2, headroom(100e3), nothing, false, "boundary value solve",
       estimated, skipSolve, false},
      {"the sensitivity phase, estimated", h2, headroom(300e3), nothing, false, "sensitivity phase",
       estimated, "Not enough memory for the sensitivity phase: skipping the sensitivities\n",
       true},
      {"the solve, under an address-space limit", griDense, nullptr,
       [] { limitAddressSpace(16L << 20); }, true, "boundary value solve", estimated, skipSolve,
       false},
      {"the solve with sparse blocks, under an address-space limit", gri, nullptr,
       [] { limitAddressSpace(16L << 20); }, true, "boundary value solve", estimated, skipSolve,
       false, false, true},
      // Nothing weighed beforehand: the allocation itself fails.
      {"the solve's matrix, under an address-space limit", griDense,
       headroom(std::numeric_limits<double>::infinity()), [] { limitAddressSpace(12L << 20); },
       true, "boundary value matrix", ", which could not be allocated\n", "", false},
      {"the adjoint integration, estimated", adjoint, headroom(1e6), nothing, false,
       "adjoint integration", estimated, skipAdjoint, false, true},
      {"the adjoint integration, under an address-space limit", adjoint, nullptr,
       [] { limitAddressSpace(8L << 20); }, true, "adjoint integration", estimated, skipAdjoint,
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    if (c.addressLimit) {
      std::cout << "[ SKIPPED  ] " << c.name << ": AddressSanitizer ignores the limit\n";
      continue;
    }
#endif
    std::string dir = scratchDir();
    RunHooks hooks = sampleCapacityHooks(1000);
    if (c.headroom) hooks.limits.memoryHeadroom = c.headroom;
    ToolResult r = runInChild(c.run, dir, c.before, hooks);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    // One message, naming what and how much; no cascade of library errors.
    const std::string message = "Error: not enough memory: the " + c.what + " needs ";
    EXPECT_EQ(countLines(r.err, r.err.substr(0, r.err.find('\n'))), 1) << r.err;
    EXPECT_EQ(r.err.find("Error:"), r.err.rfind("Error:")) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.tail), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SUNDIALS_ERROR"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.line.empty() ? "\nFinal CVode Statistics:" : c.line), std::string::npos)
        << r.out;
    if (c.line.empty()) {
      EXPECT_EQ(r.out.find("Not enough memory"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("Elapsed cpu time"), std::string::npos);

    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["status"], 1);
    EXPECT_EQ(j[c.adjoint ? "adjoint" : "bvp"]["solved"], c.solved);
    EXPECT_TRUE(j["sensitivities"].is_null());
    ASSERT_TRUE(j["memory_shortfall"].is_object()) << j.dump();
    EXPECT_EQ(j["memory_shortfall"]["what"], c.what);
    const double bytes = j["memory_shortfall"]["bytes"].get<double>();
    if (c.adjoint) {
      EXPECT_EQ(j["adjoint"]["skipped"], "not enough memory");
      EXPECT_EQ(j["adjoint"]["attempted"], false);
      // At least every reaction's quadrature at every backward step (for the
      // density), and not beyond four times those and a whole checkpoint
      // interval of steps.
      const double records = j["n_reactions"].get<double>() * stepsBack * sizeof(double);
      const double interval =
          RunLimits().checkpointSteps * 2.0 *
          ((j["n_species"].get<double>() + 1) * sizeof(double) + checkpointVectorOverhead);
      EXPECT_GE(bytes, records);
      EXPECT_LE(bytes, 4 * records + interval);
    } else {
      // At least the Jacobian's dense block of every point (a point: T, the
      // mass fractions, tau), and not beyond those and fifty vectors of the
      // solution's length. Sparse blocks: at least their three whole columns
      // (T, tau and the T row's), at most every entry in the values and in
      // the factors (with their indices).
      const double size = j["n_species"].get<double>() + 2, points = j["samples"].get<double>();
      const double blocks = points * size * size * sizeof(double);
      const double vectors = 50 * points * size * sizeof(double);
      if (c.sparseBlocks) {
        EXPECT_GE(bytes, 3 * points * size * sizeof(double));
        EXPECT_LE(bytes, blocks * (2 * sizeof(double) + sizeof(int)) / sizeof(double) + vectors);
      } else {
        EXPECT_GE(bytes, blocks);
        EXPECT_LE(bytes, blocks + vectors);
      }
    }
    EXPECT_NE(r.err.find(message + byteText(bytes)), std::string::npos) << r.err;
  }
}

// The ignition run's own matrices (the Jacobian, CVODE's copy of it made at
// its first step, the factors) are weighed before they are made: one message,
// status 1, the run's record and files complete, nothing staged left behind.
TEST(Resources, TheIntegratorsMatricesAreWeighedBeforeTheyAreAllocated) {
  // GRI-Mech 3.0, 54 state values; its dense matrices are some 47 kB.
  const RunCase gri = RunCase::h2Air()
                          .temperature(1000)
                          .mechanism("gri30.yaml")
                          .composition("H2:1,O2:1,N2:3.76")
                          .endTime("1e-3")
                          .flag("-s");
  struct Case {
    std::string name;
    RunCase run;
    bool dense;
  };
  const std::vector<Case> cases = {
      {"dense", gri.set("--linear-solver", "dense"), true},
      {"sparse", gri.set("--linear-solver", "sparse"), false},
      {"dense, --method adjoint", gri.set("--linear-solver", "dense").set("--method", "adjoint"),
       true},
  };
  const double headroom = 20e3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    RunHooks hooks;
    hooks.limits.memoryHeadroom = [headroom] { return headroom; };
    ToolResult r = runInChild(c.run, dir, [] {}, hooks);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string message = "Error: not enough memory: the ignition run's linear solver needs ";
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
    EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(", more than the 20.0 kB this process can still get\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Ignition Delay"), std::string::npos);
    EXPECT_NE(r.out.find("Elapsed cpu time"), std::string::npos);
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["status"], 1);
    ASSERT_TRUE(j["memory_shortfall"].is_object()) << j.dump();
    EXPECT_EQ(j["memory_shortfall"]["what"], "ignition run's linear solver");
    const double bytes = j["memory_shortfall"]["bytes"].get<double>();
    EXPECT_NE(r.err.find(message + byteText(bytes)), std::string::npos) << r.err;
    // Two n x n matrices, and not beyond them and fifty vectors; sparse: at
    // least the two matrices' diagonals, at most every entry in each and in
    // the factors (with their indices).
    const double n = j["n_species"].get<double>() + 1, word = sizeof(double);
    if (c.dense) {
      EXPECT_GE(bytes, 2 * n * n * word);
      EXPECT_LE(bytes, 2 * n * n * word + 50 * n * word);
    } else {
      EXPECT_GE(bytes, 2 * n * 2 * word);
      EXPECT_LE(bytes, 6 * n * n * 2 * word + 50 * n * word);
    }
    EXPECT_EQ(commitLeftovers(dir), std::vector<std::string>{});
  }
}

}  // namespace
