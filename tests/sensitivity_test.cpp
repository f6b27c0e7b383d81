// Reaction sensitivities: agreement with brute force in Cantera's reactor
// network, the two reports, and how the phase ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "bvp/bvp_solve.h"
#include "core/output_commit.h"
#include "core/user_data.h"
#include "sensitivity/sensitivity_analysis.h"
#include "sensitivity/sensitivity_reports.h"
#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/prepared_run.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// H2/air on h2o2.yaml at 1200 K and 1 atm until 1e-2 s.
const RunCase h2To1e2 = RunCase::h2Air().endTime("1e-2");

TEST(Sensitivities, AgreeWithBruteForceInCanterasReactorNetwork) {
  // Measured |relative difference|: at 1000 K at most 0.113 over the top five;
  // at 1200 K at most 0.069 over the top three, 0.345 for the fourth and fifth,
  // whose magnitudes are close enough that the coarse grid swaps them with the
  // sixth (H + HO2 <=> H2 + O2).
  for (double T0 : {1000.0, 1200.0}) {
    for (bool cv : {false, true}) {
      SCOPED_TRACE(std::to_string(T0) + (cv ? " -v" : ""));
      ToolResult r = runTool(h2To1e2.temperature(T0).flag("-s").flag("-v", cv), scratchDir());
      ASSERT_EQ(r.status, 0) << r.err;
      auto ts = printedSensitivities(r.out);
      ASSERT_EQ(ts.size(), 29u);
      auto bf = referenceSensitivities({"h2o2.yaml", h2AirComposition, T0, 1.0, cv}, 29);
      auto tsRank = rankByMagnitude(ts), bfRank = rankByMagnitude(bf);
      int strict = T0 < 1100 ? 5 : 3;
      for (int i = 0; i < 5; i++) {
        int k = bfRank[i];
        double rel = std::fabs(ts[k] / bf[k] - 1);
        EXPECT_GT(ts[k] * bf[k], 0.0) << "sign of reaction " << k;
        if (i < strict) {
          EXPECT_EQ(tsRank[i], k);
          EXPECT_LT(rel, T0 < 1100 ? 0.15 : 0.10) << "reaction " << k;
        } else {
          auto pos = std::find(tsRank.begin(), tsRank.end(), k) - tsRank.begin();
          EXPECT_LT(pos, 6) << "reaction " << k;
          EXPECT_LT(rel, 0.45) << "reaction " << k;
        }
      }
    }
  }
}

TEST(Sensitivities, ImposedPressureAgreesWithBruteForceOnADenseGrid) {
  // Under an imposed history a point's pressure is the history's at the
  // point's own time, tau times its grid position, so that it moves with tau
  // in the solve and in the sensitivities. With the pressure held at the
  // sample times the top five stayed 2.6 % off however fine the grid; now
  // 0.25 % (measured; the grid's own first-order error, 2.0 % at the
  // default tolerances with -g 1).
  RampCase c = h2AirRamp();
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", c.history);
  ToolResult r =
      runTool(c.run.set("-g", "1").set("-a", "1e-20").set("-r", "1e-15").flag("-s"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  expectTopAgree(printedSensitivities(r.out), referenceSensitivities(c.reference, 29, 1e-2, 1e-13),
                 5, 0.005);
}

TEST(Sensitivities, ReportsAreWrittenInTheirFormats) {
  std::string dir = scratchDir();
  ToolResult r = runTool(h2To1e2.flags({"-s", "-S"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n\nRunning Sensitivity Analysis...\nReaction     0: "), std::string::npos);
  auto ts = printedSensitivities(r.out);
  ASSERT_EQ(ts.size(), 29u);
  int npts = static_cast<int>(valueAfter(r.out, "No: of time-steps: "));

  auto ign = splitLines(readFile(dir + "/ignitionSensitivities.dat"));
  ASSERT_EQ(ign.size(), 29u);
  EXPECT_EQ(ign[0].substr(0, 40), "0\t\"                 2 O + M <=> O2 + M\"\t");
  std::regex ignLine("([0-9]+)\t\" *[^\"]{1,35}\"\t +[-0-9.e+]{12,13}");
  for (int k = 0; k < 29; k++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ign[k], m, ignLine)) << ign[k];
    EXPECT_EQ(std::stoi(m[1]), k);
    char value[32];
    snprintf(value, sizeof value, "%15.6e", ts[k]);
    EXPECT_EQ(ign[k].substr(ign[k].size() - 15), value);
  }

  auto sp = splitLines(readFile(dir + "/speciesSensitivities.dat"));
  const size_t block = 3 + npts + 2;
  ASSERT_EQ(sp.size(), 29 * block);
  for (int k = 0; k < 29; k++) {
    const size_t b = k * block;
    EXPECT_EQ(sp[b].rfind("#" + std::to_string(k) + ": ", 0), 0u) << sp[b];
    EXPECT_EQ(sp[b + 1],
              "             #1\t              2\t              3\t              4\t"
              "              5\t              6\t              7\t              8\t"
              "              9\t             10\t             11\t             12\t");
    EXPECT_EQ(sp[b + 2].substr(0, 32), "       #time(s)\t        Temp(K)\t");
    for (size_t i = b; i < b + 3 + npts; i++) {
      ASSERT_EQ(sp[i].back(), '\t') << i;
    }
    EXPECT_EQ(sp[b + 3].substr(0, 15), "   0.000000e+00");
    EXPECT_EQ(sp[b + 3 + npts], "");
    EXPECT_EQ(sp[b + 4 + npts], "");
  }
  EXPECT_EQ(sp[0], "#0:                     2 O + M <=> O2 + M\t");
}

TEST(Sensitivities, SpeciesFlagWithoutSensitivitiesLeavesTheFileEmpty) {
  std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::h2Air().flag("-S"), dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nwriteSpeciesSensitivities  : 1\n"), std::string::npos);
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
  EXPECT_EQ(r.out.find("Sensitivity Analysis"), std::string::npos);
}

TEST(Sensitivities, MechanismWithoutReactionsGivesTheHeaderAndNoReport) {
  // An oscillating imposed pressure keeps the solver stepping, so that the
  // trajectory has a grid although nothing reacts, and its rise from 1 to 4 atm
  // heats the gas past Tign: an ignition without chemistry.
  std::string dir = scratchDir();
  std::string history;
  for (int i = 0; i <= 100; i++) {
    double t = i * 1e-5, w = 2 * M_PI / 2e-4;
    char row[96];
    snprintf(row, sizeof row, "%.6e %.9f %.6f\n", t, 1 + 3e3 * t + 0.3 * sin(w * t),
             3e3 + 0.3 * w * cos(w * t));
    history += row;
  }
  writeFile(dir + "/dPdt.dat", history);
  ToolResult r = runTool(RunCase::h2Air()
                             .temperature(1000)
                             .mechanism(fixture("no_reactions.yaml"))
                             .composition("H2:2,O2:1,AR:5")
                             .without("-t")
                             .flags({"-d", "-s", "-S"}),
                         dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nRunning Sensitivity Analysis...\nBVP Solution Vector Deleted!\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
}

// A run solved in-process, ready for the sensitivity phase.
struct SolvedRun : PreparedRun {
  explicit SolvedRun(const std::vector<std::string>& args) : PreparedRun(args) {
    Output solve = captureOutput([&] { solveBoundaryValueProblem(data, &u); });
    out += solve.out;
    err += solve.err;
    EXPECT_TRUE(data->gates.bvpSuccess) << out << err;
  }
};

TEST(Sensitivities, NanStopsThePhaseAndSkipsTheIgnitionReport) {
  SolvedRun run(h2To1e2.flag("-S"));
  run.data->options.writeSpeciesSensitivities = true;
  NV_Ith_S(run.u.get(), run.data->layout.tauIndex) = NAN;
  std::string out = captureOutput([&] { runSensitivityAnalysis(run.data, run.u.get()); }).out;
  EXPECT_EQ(
      out,
      "\nRunning Sensitivity Analysis...\n\nNaN! Quitting Program! Try different tolerances!\n");
  EXPECT_FALSE(run.data->gates.sensSuccess);
  EXPECT_EQ(run.data->outputs.ignSensFile.get(), nullptr);
  EXPECT_EQ(run.data->outputs.speciesSensFile.get(), nullptr);
  commitOutputs(run.data);  // what teardown would leave
  EXPECT_TRUE(fileExists(run.dir + "/ignitionSensitivities.dat"));
  EXPECT_EQ(readFile(run.dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(run.dir + "/speciesSensitivities.dat"), "");
}

TEST(Sensitivities, SpeciesReportFloorsMassFractionsBelowAtol) {
  PreparedRun run(h2To1e2);
  UserData* d = run.data;
  N_Vector x = N_VNew_Serial(d->layout.NEQ, d->sunctx.get());
  N_VConst(2e-15, x);
  double* u = N_VGetArrayPointer(run.u.get());
  const int s = d->layout.nvar + 1;
  u[s + d->layout.Yindex + 0] = 1e-14;    // kept: ratio 2e-15 / 1e-14
  u[s + d->layout.Yindex + 1] = 9.9e-15;  // floored
  u[s + d->layout.Yindex + 2] = NAN;      // fails the comparison
  writeSpeciesSensitivityBlock(d, 0, run.u.get(), x);
  fflush(d->outputs.speciesSensFile.get());
  // Until teardown the report is a temporary file.
  auto table =
      readTable("/proc/self/fd/" + std::to_string(fileno(d->outputs.speciesSensFile.get())));
  ASSERT_GE(table.size(), 5u);
  const std::vector<std::string>& fields = table[4];
  ASSERT_EQ(fields.size(), 2u + d->layout.nsp);
  EXPECT_EQ(fields[2], "   2.000000e-01");
  EXPECT_EQ(fields[3], "   0.000000e+00");
  EXPECT_EQ(fields[4], "   0.000000e+00");
  char temp[32];
  snprintf(temp, sizeof temp, "%15.6e", 2e-15 / u[s + d->layout.Tindex]);
  EXPECT_EQ(fields[1], temp) << "no floor on the temperature";
  N_VDestroy_Serial(x);
}

}  // namespace
