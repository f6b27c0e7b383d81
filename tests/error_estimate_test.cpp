// The error estimates beside the S_k: against brute force in Cantera's
// reactor network (the boundary value method's, on the default grid, a
// denser one and a retried solve), and what turning them off leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/tool.h"

namespace {

using nlohmann::json;

const std::string h2air = "H2:2,O2:1,N2:3.76";

// sensitivities.csv's S_error by reaction (only the filled fields).
std::map<int, double> csvErrors(const std::string& dir) {
  std::map<int, double> E;
  auto rows = csvRows(dir + "/sensitivities.csv");
  EXPECT_EQ(rows.at(0).back(), "S_error");
  for (size_t i = 1; i < rows.size(); i++) {
    if (!rows[i].back().empty()) E[std::stoi(rows[i][1])] = std::stod(rows[i].back());
  }
  return E;
}

std::vector<std::string> h2Args(double T0, double Patm, std::vector<std::string> more) {
  std::vector<std::string> args = {"-T", std::to_string(T0),
                                   "-P", std::to_string(Patm),
                                   "-m", "h2o2.yaml",
                                   "-c", h2air,
                                   "-t", "1e-2",
                                   "-s"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The five largest brute-force S_k, by magnitude.
std::vector<int> topFive(const std::map<int, double>& reference) {
  std::vector<int> order;
  for (const auto& [k, s] : reference) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return std::fabs(reference.at(a)) > std::fabs(reference.at(b));
  });
  order.resize(5);
  return order;
}

struct EstimateCase {
  const char* name;
  double T0, Patm;
  std::vector<std::string> grid;
  const char* note;  // a line standard error must hold ("" for none)
};

// Within a factor 2 of the actual error, of its sign, for the top five:
// on the default grid, on -g 3, and where ignition comes after 12 us and
// the accepted solve is the retry on the grid with midpoints (whose first
// interval, 0 to the first step after 1 us, holds much of the ignition).
TEST(ErrorEstimate, BoundaryValueEstimateIsWithinAFactorTwoOfTheActualError) {
  const std::vector<EstimateCase> cases = {
      {"default grid, 1000 K", 1000, 1, {}, ""},
      {"-g 3, 1000 K", 1000, 1, {"-g", "3"}, ""},
      {"the retried solve, 1600 K", 1600, 1, {}, "Note: the retry on the denser grid converged\n"},
  };
  for (const EstimateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratchDir();
    ToolResult r = runTool(h2Args(c.T0, c.Patm, c.grid), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no error estimate"), std::string::npos) << r.err;
    const std::map<int, double> S = csvSensitivities(dir), E = csvErrors(dir);
    ASSERT_EQ(E.size(), 29u);
    const ReferenceCase ref{"h2o2.yaml", h2air, c.T0, c.Patm, false};
    const std::map<int, double> bruteForce = referenceSensitivities(ref, 29);
    for (int k : topFive(bruteForce)) {
      const double actual = S.at(k) - bruteForce.at(k);
      EXPECT_GT(E.at(k) / actual, 0.5) << "reaction " << k << ": " << E.at(k) << " vs " << actual;
      EXPECT_LT(E.at(k) / actual, 2.0) << "reaction " << k << ": " << E.at(k) << " vs " << actual;
    }
  }
}

// The estimate's solve changes nothing else: the same S_k, files and lines
// with --error-estimate none, which only drops the column (and its solve);
// with either method.
TEST(ErrorEstimate, TurnedOffTheRunPrintsTheSameSensitivities) {
  for (const char* method : {"bvp", "adjoint"}) {
    SCOPED_TRACE(method);
    const std::string on = scratchDir(), off = scratchDir();
    ToolResult a = runTool(h2Args(1000, 1, {"--method", method}), on);
    ToolResult b = runTool(h2Args(1000, 1, {"--method", method, "--error-estimate", "none"}), off);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(printedSensitivities(a.out), printedSensitivities(b.out));
    EXPECT_EQ(csvSensitivities(on), csvSensitivities(off));
    EXPECT_EQ(readFile(on + "/ignitionSensitivities.dat"),
              readFile(off + "/ignitionSensitivities.dat"));
    EXPECT_EQ(readFile(on + "/sensitivityDensity.dat"), readFile(off + "/sensitivityDensity.dat"));
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(csvErrors(on).size(), 29u);
    EXPECT_TRUE(csvErrors(off).empty());
    json jOn = json::parse(readFile(on + "/summary.json"));
    json jOff = json::parse(readFile(off + "/summary.json"));
    EXPECT_EQ(jOn["error_estimate"], std::string(method) == "bvp"
                                         ? "grid with midpoints"
                                         : "backward tolerances 10x looser");
    EXPECT_EQ(jOff["error_estimate"], nullptr);
    EXPECT_EQ(jOff["sensitivities"][0]["S_error"], nullptr);
    EXPECT_NE(a.out.find(", its estimated error (S_k less the converged S_k); dup:"),
              std::string::npos);
    EXPECT_NE(b.out.find(", S_k; dup:"), std::string::npos);
  }
}

// Lean H2/air at 1900 to 2100 K, 1 atm: the solve converges only on the
// retry with the midpoints, its S_k 30 to 110 % off brute force (the ranking
// wrong), and the estimate's solve on a grid with midpoints once more fails.
// Without --method the adjoint's S_k stand in, with their estimate; with
// --method bvp the S_k are said to be unverified, on stderr, in the ranked
// block and in summary.json.
TEST(ErrorEstimate, WhereNoEstimateCanBeMadeTheAdjointStandsInOrTheSkAreMarkedUnverified) {
  const std::string lean = "H2:1,O2:1,N2:3.76";
  const std::string standIn =
      "Note: no error estimate of the boundary value S_k could be made: the solve on the grid "
      "with midpoints did not converge; the sensitivities are those of the adjoint of the "
      "integration instead, as --method adjoint gives them\n";
  for (double T0 : {1900.0, 2000.0, 2100.0}) {
    SCOPED_TRACE(T0);
    const ReferenceCase ref{"h2o2.yaml", lean, T0, 1, false};
    // Multipliers 1 +- 1e-2: the delays of a few microseconds move by more
    // than the interpolation of their crossing inside a step.
    const std::map<int, double> bruteForce = referenceSensitivities(ref, 29, 1e-2);
    std::vector<std::string> args = {
        "-T", std::to_string(T0), "-P", "1", "-m", "h2o2.yaml", "-c", lean, "-t", "1e-3", "-s"};
    const std::string dir = scratchDir();
    ToolResult r = runTool(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.err, standIn.substr(0, standIn.size() - 1)), 1) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Unverified"), std::string::npos);
    const std::map<int, double> S = csvSensitivities(dir);
    expectTopAgree(S, bruteForce, 5, 1e-2);
    EXPECT_EQ(csvErrors(dir).size(), 29u);
    json j = json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["sensitivity_method"], "adjoint");
    EXPECT_EQ(j["sensitivities_verified"], true);
    EXPECT_EQ(j["error_estimate"], "backward tolerances 10x looser");
    EXPECT_EQ(j["bvp"]["solved"], true);

    args.insert(args.end(), {"--method", "bvp"});
    const std::string named = scratchDir();
    r = runTool(args, named);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.err,
                         "Warning: the S_k are unverified: no estimate of their errors could be "
                         "made (the solve on the grid with midpoints did not converge); --method "
                         "adjoint gives them with an estimate"),
              1)
        << r.err;
    EXPECT_NE(r.out.find("\nUnverified: no estimate of these S_k's errors could be made\nTop 10 "
                         "of 29 reactions"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(csvErrors(named).empty());
    j = json::parse(readFile(named + "/summary.json"));
    EXPECT_EQ(j["sensitivity_method"], "bvp");
    EXPECT_EQ(j["sensitivities_verified"], false);
    EXPECT_EQ(j["error_estimate"], nullptr);
    // What they would have passed for: the leading S_k far off brute force.
    const std::map<int, double> unverified = csvSensitivities(named);
    EXPECT_GT(std::fabs(unverified.at(10) / bruteForce.at(10) - 1), 0.3);
  }
}

TEST(ErrorEstimate, AnUnknownWordIsRejected) {
  const std::string dir = scratchDir();
  ToolResult r = runTool(h2Args(1000, 1, {"--error-estimate", "grid"}), dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: --error-estimate must be auto or none, not 'grid'\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
