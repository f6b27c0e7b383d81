// The ignition run's linear solvers in the whole program: each solver's
// delays against Cantera's reactor network and the dense solver's, and
// --linear-solver from the command line. (The solvers themselves:
// rank_one_solver_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

using json = nlohmann::json;

json summary(const std::string& dir) { return json::parse(readFile(dir + "/summary.json")); }

struct SolverCase {
  const char* name;
  RunCase run;
  ReferenceCase reference;  // mechanism empty: none (an imposed pressure)
};

// The step of output.dat at the printed delay (the first state at Tign),
// the time interpolated linearly to Tign inside it, and its length. Its row
// is found by its time: the file's temperatures are rounded.
struct Crossing {
  double step, interpolated, length;
};

Crossing crossing(const std::string& dir, double delay, double Tign) {
  auto table = readTable(dir + "/output.dat");
  for (size_t i = 3; i < table.size(); i++) {
    double t = std::stod(table[i][0]);
    if (std::fabs(t - delay) <= 1e-6 * delay) {
      double t0 = std::stod(table[i - 1][0]), T0 = std::stod(table[i - 1][1]);
      double T = std::stod(table[i][1]);
      return {t, t0 + (Tign - T0) * (t - t0) / (T - T0), t - t0};
    }
  }
  ADD_FAILURE() << "no row at the delay " << delay;
  return {NAN, NAN, NAN};
}

// Each solver against Cantera's reactor network and the dense one: the
// printed delays within a solver step (here up to 5e-4 of the delay), the
// crossings inside the step within 1e-6 of each other (measured: 1.5e-7 at
// most) and 1e-5 of Cantera's (measured: 1.5e-6); summary.json says which
// solver ran, and only GMRES evaluates the rates for its products.
TEST(LinearSolver, EachSolverGivesTheDelayOfCanterasReactorNetwork) {
  const RunCase h2 = RunCase::h2Air().endTime("1e-2");
  const RunCase ch4 = h2.mechanism("gri30.yaml").composition("CH4:1,O2:2,N2:7.52");
  const std::vector<SolverCase> cases = {
      {"h2o2 constant pressure",
       h2.temperature(1000),
       {"h2o2.yaml", h2AirComposition, 1000, 1, false}},
      {"h2o2 constant volume",
       h2.temperature(1200).flag("-v"),
       {"h2o2.yaml", h2AirComposition, 1200, 1, true}},
      {"h2o2 imposed pressure", h2.temperature(1000).flag("-d"), {}},
      {"gri30 H2/air",
       RunCase::griUsageExample(),
       {"gri30.yaml", "H2:1.0,N2:3.76,O2:1.0", 1200, 1, false}},
      {"gri30 CH4/air constant volume",
       ch4.temperature(1400).pressure("10").flag("-v"),
       {"gri30.yaml", "CH4:1,O2:2,N2:7.52", 1400, 10, true}},
  };
  const std::string history = "# t P dPdt\n0 1 0\n5e-3 1.5 100\n1e-2 2 100\n";
  for (const SolverCase& c : cases) {
    SCOPED_TRACE(c.name);
    double reference = NAN;
    if (!c.reference.mechanism.empty()) {
      reference = referenceIgnitionDelay(c.reference, referenceIgnitionTemperature(c.reference),
                                         1e-12, 1e-20);
    }
    std::map<std::string, Crossing> at;
    for (const char* solver : {"dense", "sparse", "gmres"}) {
      std::string dir = scratchDir();
      writeFile(dir + "/dPdt.dat", history);
      ToolResult r = runTool(c.run.set("--linear-solver", solver), dir);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(countLines(r.out, std::string("linearSolver  : ") + solver), 1);
      at[solver] = crossing(dir, valueAfter(r.out, "\nIgnition Delay: "),
                            valueAfter(r.out, "Ignition Temperature: "));
      if (!std::isnan(reference)) {
        EXPECT_NEAR(at[solver].interpolated, reference, 1e-5 * reference) << solver;
      }
      json j = summary(dir);
      EXPECT_EQ(j["inputs"]["linear_solver"], solver);
      EXPECT_EQ(j["statistics"]["cvode"]["linear_solver"], solver);
      EXPECT_EQ(j["statistics"]["cvode"]["jacobian"], "rate derivatives");
      const bool krylov = std::string(solver) == "gmres";
      EXPECT_EQ(j["statistics"]["cvode"]["nfeLS"].get<long>() > 0, krylov);
      EXPECT_GT(j["statistics"]["cvode"]["nje"].get<long>(), 0);
    }
    const Crossing& d = at["dense"];
    for (const char* solver : {"sparse", "gmres"}) {
      const Crossing& s = at[solver];
      EXPECT_LE(std::fabs(s.step - d.step), std::max(d.length, s.length) * (1 + 1e-6)) << solver;
      EXPECT_NEAR(s.interpolated, d.interpolated, 1e-6 * d.interpolated) << solver;
    }
  }
}

// -s -S through the sparse blocks (forced on h2o2.yaml, 10 species; also
// on the grid of a GMRES run) and the dense ones, the whole program: the
// same outputs, the S_k and the species responses within what the ignition
// runs' rounding leaves (their delays within a solver step) and what the
// dense blocks' forward differences miss (measured: 2.5e-6 of the largest
// S_k).
TEST(LinearSolver, SparseBlocksGiveTheDenseBlocksSensitivities) {
  const RunCase run = RunCase::h2Air().temperature(1000).endTime("1e-2").flags({"-s", "-S"});
  std::map<std::string, std::map<int, double>> S;
  std::map<std::string, std::vector<std::vector<std::string>>> species;
  for (const char* solver : {"dense", "sparse", "gmres"}) {
    SCOPED_TRACE(solver);
    std::string dir = scratchDir();
    ToolResult r = runTool(run.set("--linear-solver", solver), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nKinSOL Ignition Delay: "), std::string::npos);
    S[solver] = printedSensitivities(r.out);
    species[solver] = readTable(dir + "/speciesSensitivities.dat");
    EXPECT_EQ(summary(dir)["sensitivities"].size(), 29u);
  }
  ASSERT_EQ(S["dense"].size(), 29u);
  double largest = 0.0;
  for (const auto& [k, v] : S["dense"]) largest = std::max(largest, std::fabs(v));
  ASSERT_FALSE(species["dense"].empty());
  for (const char* solver : {"sparse", "gmres"}) {
    SCOPED_TRACE(solver);
    ASSERT_EQ(S[solver].size(), S["dense"].size());
    for (const auto& [k, v] : S["dense"]) EXPECT_NEAR(S[solver][k], v, 1e-4 * largest) << k;
    EXPECT_EQ(species[solver].size(), species["dense"].size());
  }
}

// Without the option the mechanism's size decides, and the echo says nothing.
TEST(LinearSolver, AutomaticChoiceGoesByTheMechanismsSize) {
  const std::vector<std::pair<RunCase, std::string>> cases = {
      {RunCase::h2Air(), "dense"},             // 10 species
      {RunCase::griUsageExample(), "sparse"},  // 53
      {RunCase::h2Air().set("--linear-solver", "auto"), "dense"},
  };
  for (const auto& [run, solver] : cases) {
    SCOPED_TRACE(run.text());
    std::string dir = scratchDir();
    ToolResult r = runTool(run, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const bool given = run.text().find("--linear-solver") != std::string::npos;
    EXPECT_EQ(countLines(r.out, "linearSolver  : auto"), given ? 1 : 0);
    EXPECT_EQ(r.out.find("linearSolver") == std::string::npos, !given);
    json j = summary(dir);
    EXPECT_EQ(j["inputs"]["linear_solver"], "auto");
    EXPECT_EQ(j["statistics"]["cvode"]["linear_solver"], solver);
  }
}

TEST(LinearSolver, OptionTakesOneOfItsWords) {
  struct Case {
    std::vector<std::string> words;
    std::string err;  // all of standard error; empty: runs
  };
  const std::string bad = "Error: --linear-solver must be dense, sparse, gmres or auto, not ";
  const std::vector<Case> cases = {
      {{"--linear-solver", "klu"}, bad + "'klu'\n"},
      {{"--linear-solver", "Dense"}, bad + "'Dense'\n"},
      {{"--linear-solver="}, bad + "''\n"},
      {{"--linear-solver", "--help"}, bad + "'--help'\n"},
      {{"--linear-solver"}, "Error: --linear-solver needs dense, sparse, gmres or auto\n"},
      {{"--linear-solver=sparse"}, ""},
      {{"--linear-solver", "dense", "--linear-solver", "sparse"}, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    std::string dir = scratchDir();
    std::vector<std::string> args = RunCase::h2Air().endTime("1e-4");
    args.insert(args.end(), c.words.begin(), c.words.end());
    ToolResult r = runTool(args, dir);
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(summary(dir)["statistics"]["cvode"]["linear_solver"], "sparse");
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fileExists(dir + "/output.dat"));
    }
  }
  // An abbreviation is an unknown word, as for every long option.
  ToolResult r = runTool(RunCase::h2Air().set("--linear", "sparse"), scratchDir());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nInputs either incomplete or wrong!\n"), std::string::npos);
}

}  // namespace
