// The grid option -g, the coarse-grid note, the retries of a failed
// boundary value solve and grids for ignitions within a microsecond.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/tool.h"

namespace {

const std::string h2air = "H2:2,O2:1,N2:3.76";
const std::string lean = "H2:1,O2:1,N2:3.76";

std::vector<std::string> h2Case(double T0, double Patm, const std::string& comp,
                                std::vector<std::string> extra) {
  std::vector<std::string> args = {
      "-T",  std::to_string(T0), "-P", std::to_string(Patm), "-m", "h2o2.yaml", "-c", comp, "-t",
      "1e-2"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Grid, BadValuesAreRejectedBeforeAnyComputation) {
  // Spaces on either side are refused alike (strtol alone skips leading ones).
  for (std::string bad : {"0", "-3", "2.5", "abc", "", "1e3", "99999999999", " 3", "3 ", "\t3"}) {
    SCOPED_TRACE("-g '" + bad + "'");
    std::string dir = scratchDir();
    ToolResult r = runTool(h2Case(1000, 1, h2air, {"-g", bad, "-s"}), dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: -g must be a positive whole number of solver steps"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
  ToolResult r = runTool(h2Case(1000, 1, h2air, {"-g"}), scratchDir());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("option requires an argument -- 'g'"), std::string::npos) << r.err;
}

TEST(Grid, EchoShowsTheGridOnlyWhenGivenAndTheDefaultIsTenSteps) {
  ToolResult plain = runTool(h2Case(1200, 1, h2air, {}), scratchDir());
  ToolResult ten = runTool(h2Case(1200, 1, h2air, {"-g", "10"}), scratchDir());
  ToolResult three = runTool(h2Case(1200, 1, h2air, {"-g", "3"}), scratchDir());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("gridEvery"), std::string::npos);
  EXPECT_NE(ten.out.find("\nwriteSpeciesSensitivities  : 0\n\ngridEvery  : 10\nProceeding...\n"),
            std::string::npos)
      << ten.out;
  // Ten steps is the default: the same samples.
  EXPECT_EQ(valueAfter(plain.out, "No: of time-steps: "),
            valueAfter(ten.out, "No: of time-steps: "));
  double samples3 = valueAfter(three.out, "No: of time-steps: ");
  EXPECT_NEAR(samples3, 10.0 / 3 * valueAfter(plain.out, "No: of time-steps: "), 0.1 * samples3);
}

TEST(Grid, HugeStrideKeepsOneSampleAndSkipsTheSolve) {
  ToolResult r = runTool(h2Case(1200, 1, h2air, {"-g", "1000000000", "-s"}), scratchDir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("No: of time-steps: 1\nToo few points in the trajectory"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("KINSOL"), std::string::npos);
}

TEST(Grid, EverySolverStepGivesDelaysAndSensitivitiesCloseToBruteForce) {
  for (double T0 : {1000.0, 1200.0}) {
    for (bool cv : {false, true}) {
      SCOPED_TRACE(std::to_string(T0) + (cv ? " -v" : ""));
      std::vector<std::string> extra = {"-s", "-g", "1"};
      if (cv) extra.push_back("-v");
      ToolResult r = runTool(h2Case(T0, 1, h2air, extra), scratchDir());
      ASSERT_EQ(r.status, 0) << r.err;
      double ivp = valueAfter(r.out, "\nIgnition Delay: ");
      double bvp = valueAfter(r.out, "KinSOL Ignition Delay: ");
      EXPECT_LT(std::fabs(bvp / ivp - 1), 0.03);
      EXPECT_EQ(r.err.find("Note: the KinSOL ignition delay"), std::string::npos) << r.err;

      ReferenceCase c{"h2o2.yaml", h2air, T0, 1.0, cv};
      double Tign = referenceIgnitionTemperature(c);
      std::map<int, double> bf;
      const double h = 1e-3;
      for (int k = 0; k < 29; k++) {
        double up = referenceIgnitionDelay(c, Tign, 1e-12, 1e-20, k, 1 + h);
        double down = referenceIgnitionDelay(c, Tign, 1e-12, 1e-20, k, 1 - h);
        bf[k] = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
      }
      auto ts = printedSensitivities(r.out);
      ASSERT_EQ(ts.size(), 29u);
      auto tsRank = rankByMagnitude(ts), bfRank = rankByMagnitude(bf);
      for (int i = 0; i < 10; i++) {
        int k = bfRank[i];
        EXPECT_GT(ts[k] * bf[k], 0.0) << "sign of reaction " << k;
        EXPECT_LT(std::fabs(ts[k] / bf[k] - 1), i < 5 ? 0.05 : 0.10) << "reaction " << k;
        if (i < 5) {
          EXPECT_EQ(tsRank[i], k) << "rank " << i;
        }
      }
    }
  }
}

TEST(Grid, CoarseGridNoteNamesBothDelaysAndTheRemedy) {
  // On the default grid the KinSOL delay is about 10 % short here.
  ToolResult r = runTool(h2Case(1000, 5, h2air, {"-s", "-t", "1"}), scratchDir());
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  std::regex note(
      "Note: the KinSOL ignition delay \\(([0-9.e+-]+) s\\) differs from the integration's "
      "\\(([0-9.e+-]+) s\\) by ([-+0-9.]+) %; a smaller -g \\(a grid sample every 10 solver "
      "steps now\\) refines the grid\n");
  ASSERT_TRUE(std::regex_search(r.err, m, note)) << r.err;
  double bvp = valueAfter(r.out, "KinSOL Ignition Delay: ");
  double ivp = valueAfter(r.out, "\nIgnition Delay: ");
  EXPECT_NEAR(std::stod(m[1]), bvp, 1e-6 * bvp);
  EXPECT_NEAR(std::stod(m[2]), ivp, 1e-6 * ivp);
  EXPECT_NEAR(std::stod(m[3]), 100 * (bvp / ivp - 1), 0.06);
  EXPECT_LT(std::stod(m[3]), -5.0);
  // Standard output carries no trace of it.
  EXPECT_EQ(r.out.find("Note"), std::string::npos);
}

struct RetryCase {
  double T0, Patm;
  std::string comp;
  std::string converged;  // the note of the retry that succeeded
  std::vector<std::string> extra = {};
};

TEST(Grid, FailedSolvesAreRetriedAndTheSuccessfulSolveIsReported) {
  const std::vector<RetryCase> cases = {
      {1375, 40, h2air, "Note: the retry with a line search converged\n"},
      {1600, 1, h2air, "Note: the retry on the denser grid converged\n"},
      // Cantera rejects a state of the first attempts (a negative temperature)
      // before the marched guess converges.
      {1500, 10, h2air, "Note: the retry from the marched guess converged\n", {"-t", "2.1e-06"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.converged);
    std::string dir = scratchDir();
    std::vector<std::string> extra = {"-s"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    ToolResult r = runTool(h2Case(c.T0, c.Patm, c.comp, extra), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The failed attempts' KINSOL errors are not the run's: the notes say
    // what happened.
    EXPECT_EQ(r.err.find("SUNDIALS_ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[KINSOL ERROR]"), std::string::npos) << r.err;
    // Nor are the rates' errors that ended them, or KINSOL's failed return values.
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Return value: -"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Note: plain Newton steps did not converge; retrying from the same "
                         "initial guess with a line search\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.converged), std::string::npos) << r.err;
    EXPECT_EQ(countLines(r.out, "Final KINSOL Statistics:"), 1);
    EXPECT_NE(r.out.find("KinSOL Ignition Delay: "), std::string::npos);
    EXPECT_EQ(printedSensitivities(r.out).size(), 29u);
    EXPECT_EQ(splitLines(readFile(dir + "/ignitionSensitivities.dat")).size(), 29u);
  }
}

TEST(Grid, RetryOnTheDenserGridNamesThatGridInTheCoarseGridNote) {
  // H2/air at 1600 K, 1 atm: plain Newton steps and the line search fail on
  // the 96 samples, the line search converges on the 191 points with the
  // midpoints, 10 % short of the integration's delay.
  std::string dir = scratchDir();
  ToolResult r = runTool(h2Case(1600, 1, h2air, {"-s", "-t", "1e-2"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Note: the retry on the denser grid converged\n"), std::string::npos)
      << r.err;
  std::smatch m;
  std::regex note(
      "Note: the KinSOL ignition delay \\([0-9.e+-]+ s\\) differs from the integration's "
      "\\([0-9.e+-]+ s\\) by -[0-9.]+ %; a smaller -g \\(the accepted solve's grid: a sample "
      "every 10 solver steps and the midpoints between them, ([0-9]+) points\\) refines the "
      "grid\n");
  ASSERT_TRUE(std::regex_search(r.err, m, note)) << r.err;
  const int points = std::stoi(m[1]);
  EXPECT_EQ(points, 2 * static_cast<int>(valueAfter(r.out, "No: of time-steps: ")) - 1);
  // The density has a row per interval of the grid solved on.
  EXPECT_EQ(splitLines(readFile(dir + "/sensitivityDensity.dat")).size(),
            static_cast<size_t>(points));
  EXPECT_EQ(r.err.find("SUNDIALS_ERROR"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[KINSOL ERROR]"), std::string::npos) << r.err;
}

TEST(Grid, IgnitionWithinAMicrosecondStillGetsAGrid) {
  // tau = 0.9 us: sampling proper starts only after 1 us. With -g 1 the
  // first early candidate is the initial state itself, which must not be
  // kept twice.
  for (std::vector<std::string> grid : {std::vector<std::string>{}, {"-g", "1"}}) {
    SCOPED_TRACE(grid.empty() ? "default grid" : "-g 1");
    std::string dir = scratchDir();
    std::vector<std::string> args = {"-T", "1500", "-P", "40",   "-m", "h2o2.yaml",
                                     "-c", lean,   "-t", "1e-4", "-s", "-S"};
    args.insert(args.end(), grid.begin(), grid.end());
    ToolResult r = runTool(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    double ivp = valueAfter(r.out, "\nIgnition Delay: ");
    EXPECT_LT(ivp, 1e-6);
    EXPECT_GE(valueAfter(r.out, "No: of time-steps: "), 10);
    EXPECT_EQ(printedSensitivities(r.out).size(), 29u);
    EXPECT_LT(std::fabs(valueAfter(r.out, "KinSOL Ignition Delay: ") / ivp - 1),
              grid.empty() ? 0.15 : 0.05);
    // The grid's times increase from 0 to below the delay.
    auto rows = splitLines(readFile(dir + "/speciesSensitivities.dat"));
    ASSERT_GT(rows.size(), 4u);
    double prev = -1;
    for (size_t i = 3; i < rows.size() && !rows[i].empty(); i++) {
      double t = std::stod(rows[i]);
      EXPECT_GT(t, prev);
      EXPECT_LT(t, ivp);
      prev = t;
    }
  }
}

TEST(Grid, OtherGridsAlsoSampleTheFirstMicrosecond) {
  // tau = 17 us and 1.2 us: on a grid that starts at 1 us the first interval
  // holds the whole radical build-up, and -g 1 was 18 % off brute force for
  // the leading reaction at 1 atm and failed to converge at 10 atm.
  struct Case {
    double T0, Patm;
  };
  for (Case c : {Case{1500, 1}, Case{1625, 10}}) {
    SCOPED_TRACE(std::to_string(c.T0) + " K, " + std::to_string(c.Patm) + " atm");
    ToolResult r = runTool(h2Case(c.T0, c.Patm, lean, {"-s", "-g", "1"}), scratchDir());
    ASSERT_EQ(r.status, 0) << r.err;
    double ivp = valueAfter(r.out, "\nIgnition Delay: ");
    EXPECT_LT(std::fabs(valueAfter(r.out, "KinSOL Ignition Delay: ") / ivp - 1), 0.02);
    auto ts = printedSensitivities(r.out);
    ASSERT_EQ(ts.size(), 29u);
    int k = rankByMagnitude(ts)[0];
    ReferenceCase ref{"h2o2.yaml", lean, c.T0, c.Patm, false};
    double Tign = referenceIgnitionTemperature(ref);
    const double h = 1e-3;
    double up = referenceIgnitionDelay(ref, Tign, 1e-12, 1e-20, k, 1 + h);
    double down = referenceIgnitionDelay(ref, Tign, 1e-12, 1e-20, k, 1 - h);
    double bf = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
    EXPECT_LT(std::fabs(ts[k] / bf - 1), 0.02)
        << "reaction " << k << ": " << ts[k] << " against " << bf;
  }
}

}  // namespace
