// Runs that have no ignition delay to report, or whose boundary value solve
// lands far from the integration: none of them may print a delay or write
// sensitivities as if it had found one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <limits>

#include "bvp/bvp_solve.h"
#include "core/input_limits.h"
#include "core/memory_need.h"
#include "run/run.h"
#include "support/argv.h"
#include "support/fields.h"
#include "support/guarded_run.h"
#include "support/prepared_run.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

const std::string skipping = ": skipping the boundary value solve and the sensitivities\n";

// summary.json's outcome of a run whose solve was skipped, by its bvp.skipped.
const std::map<std::string, std::string> outcomeOf = {{"no heat release", "no-heat-release"},
                                                      {"no ignition", "no-ignition"},
                                                      {"no integration", "no-ignition"},
                                                      {"integration failed", "integration-failed"},
                                                      {"not enough memory", "memory"}};
const std::string noHeat = "Note: the mixture releases no heat: its adiabatic equilibrium";

struct Outcome {
  std::string name;
  std::vector<std::string> args;  // -m h2o2.yaml -s is added
  std::string err;                // on standard error ("" for nothing)
  std::string skipLine;           // on standard output ("" when the solve runs)
  bool delayPrinted;              // the integration's "Ignition Delay:" line
  std::string skipped;            // summary.json's bvp.skipped ("": null)
  std::string failure = "";       // and bvp.failure
  // Run in process without the retries on the trajectory sampled again,
  // which rescue every solve of h2o2.yaml found to land far off on its own.
  bool withoutResampledRetries = false;
};

TEST(Outcomes, NoDelayAndNoSensitivitiesWithoutARealIgnition) {
  const std::string cannotIgnite = "The mixture releases no heat and cannot ignite" + skipping;
  const std::string noIgnition = "No ignition within the simulated time" + skipping;
  const std::vector<Outcome> cases = {
      {"fuel only",
       {"-T", "1200", "-P", "1", "-c", "H2:1", "-t", "1e-3"},
       noHeat,
       cannotIgnite,
       false,
       "no heat release"},
      {"oxidiser only",
       {"-T", "1200", "-P", "1", "-c", "O2:1,N2:3.76", "-t", "1e-3"},
       noHeat,
       cannotIgnite,
       false,
       "no heat release"},
      {"air at 6000 K dissociates",
       {"-T", "6000", "-P", "1", "-c", "O2:1,N2:3.76", "-t", "1e-3", "--force"},
       noHeat,
       cannotIgnite,
       false,
       "no heat release"},
      {"hot steam, constant volume",
       {"-T", "3000", "-P", "1", "-c", "H2O:1", "-t", "1e-4", "-v"},
       noHeat,
       cannotIgnite,
       false,
       "no heat release"},
      {"no ignition within -t",
       {"-T", "1200", "-P", "1", "-c", "H2:1,O2:1,N2:3.76", "-t", "2e-5"},
       "",
       noIgnition,
       false,
       "no ignition"},
      {"no ignition within -t at 10 atm",
       {"-T", "1000", "-P", "10", "-c", "H2:2,O2:1,N2:3.76", "-t", "1e-3"},
       "",
       noIgnition,
       false,
       "no ignition"},
      {"boundary value delay far from the integration's",
       {"-T", "1600", "-P", "10", "-c", "H2:1,O2:1,N2:3.76", "-t", "1e-3"},
       "Error: the boundary value solve converged to an ignition delay of 1.5",
       "",
       true,
       "",
       "delay mismatch",
       true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    c.args.insert(c.args.end(), {"-m", "h2o2.yaml", "-s", "-S"});
    ScratchDirectory scratch;
    const std::string& dir = scratch.path();
    ToolResult r;
    if (c.withoutResampledRetries) {
      RunHooks hooks;
      hooks.limits.resampledRetries = false;
      Argv argv(c.args);
      Output o = scratch.run([&] { r.status = runTausens(argv.argc(), argv.argv(), hooks); });
      r.out = o.out;
      r.err = o.err;
    } else {
      r = runTool(c.args, dir);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.find(c.err), 0u) << r.err;
    }
    EXPECT_EQ(r.out.find("\nIgnition Delay:") != std::string::npos, c.delayPrinted) << r.out;
    if (c.skipLine.empty()) {
      EXPECT_NE(r.out.find("\nFinal KINSOL Statistics:\n"), std::string::npos);
      EXPECT_NE(r.err.find("more than 50 % away from the integration's 1.08"), std::string::npos);
    } else {
      EXPECT_NE(r.out.find("\nNo: of time-steps: "), std::string::npos);
      EXPECT_NE(r.out.find("\n" + c.skipLine + "BVP Solution Vector Deleted!\n"), std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("KINSOL"), std::string::npos);
    }
    EXPECT_EQ(r.out.find("KinSOL Ignition Delay"), std::string::npos);
    EXPECT_EQ(r.out.find("Computed solution"), std::string::npos);
    EXPECT_EQ(r.out.find("Sensitivity Analysis"), std::string::npos);
    EXPECT_EQ(r.out.find("\nReaction "), std::string::npos);
    EXPECT_NE(r.out.find("Grid for BVP deleted!\nGas Deleted!\nUser data structure deleted!\n"),
              std::string::npos);
    EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
    EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
    EXPECT_FALSE(fileExists(dir + "/sensitivities.csv"));

    // Where scripts look.
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    auto nullOr = [](const std::string& text) {
      return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    EXPECT_EQ(j["status"], 0);
    EXPECT_EQ(j["outcome"], c.failure.empty() ? outcomeOf.at(c.skipped) : "bvp-failed");
    EXPECT_TRUE(j["message"].is_string());
    EXPECT_EQ(j["ignition_delay_s"].is_number(), c.delayPrinted);
    EXPECT_EQ(j["bvp"]["skipped"], nullOr(c.skipped));
    EXPECT_EQ(j["bvp"]["failure"], nullOr(c.failure));
    EXPECT_EQ(j["bvp"]["attempted"], c.skipped.empty());
    EXPECT_EQ(j["bvp"]["solved"], false);
    EXPECT_TRUE(j["bvp"]["ignition_delay_s"].is_null());
    EXPECT_TRUE(j["sensitivities"].is_null());
    if (c.failure == "delay mismatch") {
      EXPECT_NEAR(j["bvp"]["rejected_ignition_delay_s"].get<double>(), 1.5e-7, 0.05e-7);
    } else {
      EXPECT_TRUE(j["bvp"]["rejected_ignition_delay_s"].is_null());
    }
  }
}

// A solve asked for that cannot run because the integration did not finish
// or memory is short: the reason on standard output and in summary.json.
struct Skip {
  std::string name;
  RunCase run;
  std::string history;      // dPdt.dat, when not empty
  MemoryHeadroom headroom;  // the run's; measured when empty
  int capacity;             // samples
  std::string line;         // the reason on standard output
  std::string skipped;      // summary.json's bvp.skipped
  int status;
  bool delay;            // the integration found a delay
  bool adjoint = false;  // --method adjoint: its integration is what is skipped
  int maxSteps = RunLimits().maxSolverSteps;
};

TEST(Outcomes, ASolveSkippedForAnyReasonSaysWhyOnStandardOutputAndInTheSummary) {
  const RunCase h2 = RunCase::h2Air().flags({"-s", "-S"});
  const RunCase at1000 = h2.temperature(1000);
  // Without -S, which only the boundary value method has.
  const RunCase adjoint = RunCase::h2Air().flag("-s").set("--method", "adjoint");
  const std::string noIntegration = "No integration (-t 0 or less)";
  const std::string stopped = "The integration stopped before the end time";
  const MemoryHeadroom measured;
  const std::vector<Skip> cases = {
      {"-t 0", h2.endTime("0"), "", measured, defaultSampleCapacity, noIntegration,
       "no integration", 0, false},
      {"-t -1", h2.endTime("-1"), "", measured, defaultSampleCapacity, noIntegration,
       "no integration", 0, false},
      // At 1000 K the mixture ignites after about 970 of its 2970 steps:
      // the delay is found, then the integration stops.
      {"step limit after the ignition", at1000, "", measured, defaultSampleCapacity, stopped,
       "integration failed", 0, true, false, 1500},
      {"sample store full", at1000, "", measured, 5, stopped, "integration failed", 0, false},
      // The imposed pressure falls at 1e30 atm/s after 1e-4 s, and CVODE fails.
      {"CVODE fails", at1000.endTime("1").flag("-d"),
       "0 1 0\n1e-4 1 0\n1.00001e-4 1 -1e30\n1e-3 1 -1e30\n", measured, defaultSampleCapacity,
       stopped, "integration failed", 0, false},
      // The solve needs some 175 kB here.
      {"not enough memory", h2, "", [] { return 100e3; }, defaultSampleCapacity,
       "Not enough memory for the boundary value problem", "not enough memory", 1, true},
      {"-t 0, --method adjoint", adjoint.endTime("0"), "", measured, defaultSampleCapacity,
       noIntegration, "no integration", 0, false, true},
      {"step limit after the ignition, --method adjoint", adjoint.temperature(1000), "", measured,
       defaultSampleCapacity, stopped, "integration failed", 0, true, true, 1500},
      // Its backward pass needs some hundreds of kB here.
      {"not enough memory, --method adjoint", adjoint, "", [] { return 10e3; },
       defaultSampleCapacity, "Not enough memory for the adjoint integration", "not enough memory",
       1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    if (!c.history.empty()) writeFile(dir + "/dPdt.dat", c.history);
    RunHooks hooks = sampleCapacityHooks(c.capacity);
    hooks.limits.maxSolverSteps = c.maxSteps;
    if (c.headroom) hooks.limits.memoryHeadroom = c.headroom;
    ToolResult r = runInChild(
        c.run, dir, [] {}, hooks);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string what = c.adjoint ? "adjoint integration" : "boundary value solve";
    EXPECT_EQ(countLines(r.out, c.line + ": skipping the " + what + " and the sensitivities"), 1)
        << r.out;
    EXPECT_EQ(r.out.find("KINSOL"), std::string::npos);
    EXPECT_EQ(r.out.find("Sensitivity Analysis"), std::string::npos);
    EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
    EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["status"], c.status);
    EXPECT_EQ(j["outcome"], outcomeOf.at(c.skipped));
    EXPECT_TRUE(j["message"].is_string());
    const auto& skipped = j[c.adjoint ? "adjoint" : "bvp"];
    EXPECT_EQ(skipped["skipped"], c.skipped);
    EXPECT_EQ(skipped["attempted"], false);
    EXPECT_EQ(j["bvp"]["attempted"], false);
    EXPECT_TRUE(j["bvp"]["failure"].is_null());
    EXPECT_TRUE(j["sensitivities"].is_null());
    EXPECT_EQ(j["memory_shortfall"].is_object(), c.status == 1);
    EXPECT_EQ(j["ignition_delay_s"].is_number(), c.delay);
    EXPECT_EQ(r.out.find("\nIgnition Delay:") != std::string::npos, c.delay);
  }
}

// The boundary value solve, its retries and its estimate within a budget
// of processor time: lean H2/air at 1900 K, whose retries take some 100
// times the ignition run, stopped among them by a budget of 0.01 s; and
// H2/air at 1000 K, which converges at once, stopped before its first
// attempt by a budget of 0. What the run does then: the adjoint's S_k with
// one note, or, where the adjoint may not stand in (--method bvp, -S), a
// failure that names it; the ignition run's results in any case.
TEST(Outcomes, ABoundaryValueStageOverItsBudgetGivesWayToTheAdjointOrNamesIt) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string budget;
    bool adjoint;          // the adjoint's S_k stand in
    std::string withoutS;  // in the failure's message
  };
  const std::vector<std::string> lean1900 = {"-T", "1900", "-P", "1", "-c", "H2:1,O2:1,N2:3.76",
                                             "-t", "1e-3"};
  const std::vector<std::string> h2at1000 = {"-T", "1000", "-P", "1", "-c", "H2:2,O2:1,N2:3.76",
                                             "-t", "1e-2"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<Case> cases = {
      {"among the retries", lean1900, "0.01", true, ""},
      {"before the first attempt", h2at1000, "0", true, ""},
      {"--method bvp", with(h2at1000, {"--method", "bvp"}), "0", false, ""},
      {"-S", with(h2at1000, {"-S"}), "0", false, " (without -S)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratchDir();
    ToolResult r = runTool(with(c.args, {"-m", "h2o2.yaml", "-s", "--bvp-budget", c.budget}), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string spent = "the boundary value solve stopped at its budget of " + c.budget +
                              " s of processor time (" + c.budget + " times the ignition run's ";
    const std::string line = c.adjoint ? "Note: " + spent : "Error: no sensitivities: " + spent;
    ASSERT_NE(r.err.find(line), std::string::npos) << r.err;
    const std::string tail =
        c.adjoint ? "; --bvp-budget changes it); the sensitivities are those of the adjoint of "
                    "the integration instead, as --method adjoint gives them\n"
                  : "; --bvp-budget changes it); --method adjoint" + c.withoutS +
                        " computes them from the adjoint of the integration\n";
    EXPECT_NE(r.err.find(tail, r.err.find(line)), std::string::npos) << r.err;
    // That one line, and no solver's errors.
    EXPECT_EQ(r.err.find("its budget of"), r.err.rfind("its budget of")) << r.err;
    EXPECT_EQ(r.err.find("KINSOL ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("KinSOL Ignition Delay"), std::string::npos);
    EXPECT_NE(r.out.find("\nIgnition Delay:"), std::string::npos);
    EXPECT_EQ(printedSensitivities(r.out).size(), c.adjoint ? 29u : 0u);
    EXPECT_EQ(fileExists(dir + "/sensitivities.csv"), c.adjoint);
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["bvp"]["attempted"], true);
    EXPECT_EQ(j["bvp"]["failure"], "budget");
    EXPECT_TRUE(j["ignition_delay_s"].is_number());
    EXPECT_EQ(j["adjoint"]["solved"], c.adjoint);
    EXPECT_EQ(j["sensitivity_method"], c.adjoint ? nlohmann::json("adjoint") : nlohmann::json());
    if (c.adjoint) {
      // The S_k are the adjoint's: as the method gives them when named.
      ToolResult named =
          runTool(with(c.args, {"-m", "h2o2.yaml", "-s", "--method", "adjoint"}), scratchDir());
      EXPECT_EQ(printedSensitivities(r.out), printedSensitivities(named.out));
      EXPECT_EQ(j["error_estimate"], "backward tolerances 10x looser");
    }
  }
}

TEST(Outcomes, ABudgetIsANumberOfIgnitionRunsZeroOrMore) {
  const std::string word =
      "Error: --bvp-budget must be a number of times the ignition run's processor time, 0 or "
      "more, not '";
  const std::string range =
      "Error: the boundary value budget (--bvp-budget) must be a number from 0 to 1e+09, not ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x", word + "x'\n"},   {"", word + "'\n"},       {"2s", word + "2s'\n"},
      {"-1", range + "-1\n"}, {"inf", range + "inf\n"}, {"nan", range + "nan\n"},
  };
  for (const auto& [bad, err] : cases) {
    SCOPED_TRACE(bad);
    const std::string dir = scratchDir();
    ToolResult r = runTool(RunCase::h2Air().flag("-s").set("--bvp-budget", bad), dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, err);
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

// An interruption once the ignition run is over ends the run as far as it
// went and keeps that: output.dat, the delay and summary.json (with the
// signal's status), no sensitivities (an earlier run's removed) and no
// temporary file. Lean H2/air at 1900 K: the boundary value solve and its
// retries take some hundred times the ignition run.
TEST(Outcomes, AnInterruptionAfterTheIgnitionRunKeepsItsResults) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string dir = scratchDir();
    writeFile(dir + "/sensitivities.csv", "an earlier run's\n");
    StartedTool run = startTool({"-T", "1900", "-P", "1", "-m", "h2o2.yaml", "-c",
                                 "H2:1,O2:1,N2:3.76", "-t", "1e-3", "-s", "--method", "bvp"},
                                dir);
    ASSERT_GT(run.pid, 0);
    // The samples are counted once the ignition run is over.
    ASSERT_TRUE(eventually(
        [&] { return readFile(run.outPath).find("No: of time-steps") != std::string::npos; }));
    kill(run.pid, sig);
    ToolResult r = waitTool(run);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_NE(r.err.find("Interrupted: the run stops and keeps what it has computed, the ignition "
                         "run's results among them; a second signal ends it at once, keeping "
                         "nothing\n"),
              std::string::npos)
        << r.err;
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["status"], 128 + sig);
    EXPECT_EQ(j["integration_completed"], true);
    EXPECT_NEAR(j["ignition_delay_s"].get<double>(), valueAfter(r.out, "\nIgnition Delay: "),
                1e-6 * j["ignition_delay_s"].get<double>());
    EXPECT_TRUE(j["sensitivities"].is_null());
    const auto rows = splitLines(readFile(dir + "/output.dat"));
    ASSERT_GT(rows.size(), 100u);
    // Down to its last step, at t1 or just after.
    EXPECT_GE(std::stod(rows.back()), 1e-3);
    EXPECT_LT(std::stod(rows.back()), 2e-3);
    EXPECT_FALSE(fileExists(dir + "/sensitivities.csv"));
    for (const auto& name : listDir(dir)) {
      if (name != ".tausens.lock") {
        EXPECT_NE(name[0], '.') << name << " (a staged file or journal)";
      }
    }
  }
}

// The progress line of a long boundary value stage, on a terminal only:
// drawn over itself, cleared before every note, gone at the end. (Every
// stage counts as long here.)
TEST(Outcomes, ALongBoundaryValueStageShowsItsProgressOnATerminalOnly) {
  RunHooks hooks;
  hooks.limits.progressAfterSeconds = 0;
  const std::vector<std::string> args = {
      "-T", "1900", "-P", "1",        "-m", "h2o2.yaml", "-c", "H2:1,O2:1,N2:3.76",
      "-t", "1e-3", "-s", "--method", "bvp"};
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ToolResult r = runInChild(
      args, scratchDir(),
      [&] {
        dup2(slave, 2);
        close(master);
      },
      hooks);
  close(slave);
  std::string terminal;
  char buffer[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, n);
  close(master);
  EXPECT_EQ(r.status, 0);
  const std::string line = "\r\033[Ktausens: boundary value solve, attempt ";
  EXPECT_NE(terminal.find(line + "1 of 11 (Newton steps on the samples), 0 s"), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find(line + "3 of 11 (a line search on the grid with midpoints), "),
            std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("\r\033[KNote: plain Newton steps did not converge"), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("\r\033[Ktausens: error estimate of the S_k: the solve on the grid "
                          "with midpoints, "),
            std::string::npos)
      << terminal;
  // Cleared after the last one.
  EXPECT_NE(terminal.find("\r\033[K", terminal.rfind("tausens: ")), std::string::npos);

  ToolResult plain = runInChild(
      args, scratchDir(), [] {}, hooks);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("tausens: boundary value solve"), std::string::npos) << plain.err;
}

TEST(Outcomes, FailedSolvesRecordWhyTheyFailed) {
  struct Case {
    std::vector<std::string> args;
    BvpFailure why;
  };
  const std::vector<Case> cases = {
      {{"-T", "1600", "-P", "10", "-m", "h2o2.yaml", "-c", "H2:1,O2:1,N2:3.76", "-t", "1e-3"},
       BvpFailure::delayMismatch},
      {{"-T", "1200", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76", "-t", "1e-2"},
       BvpFailure::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    PreparedRun run(c.args);
    // Without the retries that rescue it (Outcomes.NoDelayAndNoSensitivities...).
    run.data->limits.resampledRetries = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    solveBoundaryValueProblem(run.data, &run.u);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.data->results.bvpFailure, c.why);
    EXPECT_EQ(run.data->gates.bvpSuccess, c.why == BvpFailure::none);
    ASSERT_TRUE(run.data->results.kinsolDelay.has_value());
    EXPECT_GT(*run.data->results.kinsolDelay, 0.0);
    EXPECT_EQ(*run.data->results.kinsolDelay, NV_Ith_S(run.u.get(), run.data->layout.tauIndex));
  }
}

}  // namespace

// One word for how every run ended, beside the status, where the fields of
// each stage would otherwise have to be combined.
TEST(Outcomes, EveryRunNamesHowItEndedInOneWord) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // -m h2o2.yaml is added
    RunHooks hooks;
    int status;
    std::string outcome;
    std::string message;  // its start; "" for none
  };
  const std::vector<std::string> h2 = {"-T", "1200", "-P", "1", "-c", "H2:2,O2:1,N2:3.76",
                                       "-t", "1e-3"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), h2.begin(), h2.end());
    return extra;
  };
  const std::vector<Case> cases = {
      {"ignition only", h2, RunHooks(), 0, "ok", ""},
      {"sensitivities", with({"-s"}), RunHooks(), 0, "ok", ""},
      {"sensitivities by the adjoint", with({"-s", "--method", "adjoint"}), RunHooks(), 0, "ok",
       ""},
      {"no ignition, ignition only", with({"-t", "2e-5"}), RunHooks(), 0, "no-ignition",
       "no ignition within the simulated time"},
      {"no heat release, ignition only",
       {"-T", "1200", "-P", "1", "-c", "H2:1"},
       RunHooks(),
       0,
       "no-heat-release",
       "the mixture releases no heat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-m", "h2o2.yaml"});
    ToolResult r = runInChild(
        args, scratch.path(), [] {}, c.hooks);
    ASSERT_EQ(r.status, c.status) << r.err << r.out;
    auto j = nlohmann::json::parse(readFile(scratch.path() + "/summary.json"));
    EXPECT_EQ(j["status"], c.status);
    EXPECT_EQ(j["outcome"], c.outcome);
    if (c.message.empty()) {
      EXPECT_TRUE(j["message"].is_null()) << j["message"];
    } else {
      EXPECT_EQ(j["message"].get<std::string>().rfind(c.message, 0), 0u) << j["message"];
    }
    const bool sensitivities = std::find(args.begin(), args.end(), "-s") != args.end();
    EXPECT_EQ(j["sensitivities"].is_array(), c.outcome == "ok" && sensitivities);
  }
}
