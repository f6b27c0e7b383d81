// The ignition run: delays against Cantera's reactor network, the time
// history file, the sampling and its limits, and how a run ends.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "cantera/base/Solution.h"
#include "cantera/thermo/ThermoPhase.h"
#include "run/gas_setup.h"
#include "run/run.h"
#include "support/argv.h"
#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// H2/air on h2o2.yaml at 1000 K and 1 atm until 1e-3 s.
const RunCase h2At1000 = RunCase::h2Air().temperature(1000);

TEST(IgnitionRun, DelayAgreesWithCanterasReactorNetwork) {
  for (double T0 : {1000.0, 1200.0}) {
    for (bool cv : {false, true}) {
      ReferenceCase c{"h2o2.yaml", h2AirComposition, T0, 1.0, cv};
      double Tign = referenceIgnitionTemperature(c);
      double reference = referenceIgnitionDelay(c, Tign, 1e-12, 1e-20);
      std::string dir = scratchDir();
      ToolResult r = runTool(RunCase::h2Air().temperature(T0).endTime("1e-2").flag("-v", cv), dir);
      ASSERT_EQ(r.status, 0) << r.err;
      double delay = valueAfter(r.out, "Ignition Delay: ");
      EXPECT_NEAR(delay, reference, 5e-3 * reference) << "T0 " << T0 << (cv ? " -v" : "");
    }
  }
}

TEST(IgnitionRun, UsageExampleOnGriMechWritesTheWholeHistory) {
  std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::griUsageExample(), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.out, m, std::regex("\nIgnition Delay: {0,4}[-0-9.e+]{11,12}s\n")));
  EXPECT_EQ(r.out.find("Ignition Delay:", m.position() + 2), std::string::npos) << "printed once";
  std::regex stats(
      "\nFinal CVode Statistics:\n"
      "nst = ([0-9]+) +nfe  = [0-9]+ +nsetups = [0-9]+ +nfeLS = [0-9]+ +nje = [0-9]+\n"
      "nni = [0-9]+ +ncfn = [0-9]+ +netf = [0-9]+ +nge = 0\n \n"
      "No: of time-steps: ([0-9]+)\n"
      "BVP Solution Vector Deleted!\nInitial Mass fraction Vector Deleted!\n"
      "Grid for BVP deleted!\nGas Deleted!\nUser data structure deleted!\n"
      "Elapsed cpu time: +[0-9.]+e[-+][0-9]+ s\n$");
  ASSERT_TRUE(std::regex_search(r.out, m, stats)) << r.out;
  long nst = std::stol(m[1]);
  EXPECT_GT(std::stol(m[2]), 1);

  auto table = readTable(dir + "/output.dat");
  ASSERT_EQ(static_cast<long>(table.size()), nst + 3);
  for (const auto& row : table) ASSERT_EQ(row.size(), 53u + 3u);
  EXPECT_EQ(table[1][3], "             H2");
  EXPECT_EQ(table[2][0], "   0.000000e+00");
  for (size_t i = 2; i + 1 < table.size(); i++) {
    EXPECT_LE(std::stod(table[i][0]), 1e-3);
    EXPECT_EQ(table[i][2], "   1.013250e+05") << "constant pressure in every row";
  }
  EXPECT_GT(std::stod(table.back()[0]), 1e-3);
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
}

TEST(IgnitionRun, NoIgnitionBeforeTheEndTimeStillEndsNormally) {
  std::string dir = scratchDir();
  ToolResult r = runTool(h2At1000.endTime("1e-5"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Ignition Delay"), std::string::npos);
  EXPECT_NE(r.out.find("Grid for BVP deleted!"), std::string::npos);
}

TEST(IgnitionRun, InitialStateAtTheIgnitionTemperatureKeepsOneSample) {
  // Hot steam dissociates on the way to equilibrium, so Tign < T0.
  std::string dir = scratchDir();
  ToolResult r =
      runTool(RunCase::h2Air().temperature(3000).composition("H2O:1").endTime("1e-4"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(countLines(r.out, "Ignition Delay:    0.000000e+00s"), 1);
  EXPECT_NE(r.out.find("No: of time-steps: 1\n"), std::string::npos);
}

TEST(IgnitionRun, SolverFailureKeepsEarlierRowsAndSkipsTheBoundaryValuePhases) {
  // The imposed pressure drops below zero after 1e-4 s: the gas rejects the state.
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", "0 1 0\n1e-4 1 0\n1.00001e-4 -1 0\n1e-3 -1 0\n");
  ToolResult r = runTool(h2At1000.endTime("1").flags({"-d", "-s"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Error:\n"), std::string::npos);
  EXPECT_NE(r.err.find("\nSUNDIALS_ERROR: CVode() failed with flag = "), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\nFinal CVode Statistics:\n"), std::string::npos);
  EXPECT_EQ(r.out.find("KINSOL"), std::string::npos);
  EXPECT_EQ(r.out.find("Grid for BVP"), std::string::npos);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(
      r.out, m,
      std::regex(
          "No: of time-steps: [0-9]+\nInitial Mass fraction Vector Deleted!\nGas Deleted!\n")))
      << r.out;
  auto table = readTable(dir + "/output.dat");
  ASSERT_GT(table.size(), 10u);
  for (size_t i = 2; i < table.size(); i++) EXPECT_LE(std::stod(table[i][0]), 1.00001e-4);

  // Invalid tolerances: CVODE refuses the first step; only the header and initial row.
  r = runTool(h2At1000.set("-r", "-1"), dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("SUNDIALS_ERROR: CVodeSStolerances() failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("SUNDIALS_ERROR: CVode() failed"), std::string::npos) << r.err;
  EXPECT_EQ(readTable(dir + "/output.dat").size(), 3u);
}

TEST(IgnitionRun, FullSampleStoreStopsTheIntegration) {
  Argv argv(h2At1000.flag("-s"));
  int status = -1;
  std::string out =
      ScratchDirectory().run([&] { status = runTausens(argv.argc(), argv.argv(), 5); }).out;

  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Need more points!\nHard-coded npts=5 not enough!\n\nFinal CVode Statistics:"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("No: of time-steps: 5\nInitial Mass fraction Vector Deleted!\n"),
            std::string::npos);
  EXPECT_EQ(out.find("KINSOL"), std::string::npos);
}

double pressureOfRow(const std::vector<std::string>& header, const std::vector<std::string>& row,
                     double rho0) {
  // P = rho0 R T / W for the row's state.
  auto gas = Cantera::newSolution("h2o2.yaml", "", "none")->thermo();
  std::vector<double> values = toNumbers(row);
  for (size_t k = 0; k < gas->nSpecies(); k++) {
    EXPECT_EQ(header[3 + k].substr(header[3 + k].find_first_not_of(' ')), gas->speciesName(k));
  }
  std::vector<double> Y(values.begin() + 3, values.begin() + 3 + gas->nSpecies());
  gas->setMassFractions_NoNorm(Y.data());
  return rho0 * 8314.4621 * values[1] / gas->meanMolecularWeight();
}

TEST(IgnitionRun, ConstantVolumePressureColumnFollowsTheState) {
  auto gas = Cantera::newSolution("h2o2.yaml", "", "none")->thermo();
  gas->setState_TPX(1000.0, 101325.0, h2AirComposition);
  double rho0 = gas->density();

  std::string dir = scratchDir();
  ToolResult plain = runTool(h2At1000.flag("-v"), dir);
  ASSERT_EQ(plain.status, 0);
  auto table = readTable(dir + "/output.dat");
  EXPECT_EQ(table[2][2], "   1.013250e+05");
  auto& last = table.back();
  // Printed values carry 7 digits.
  EXPECT_NEAR(std::stod(last[2]), pressureOfRow(table[1], last, rho0), 1e-5 * std::stod(last[2]));
  EXPECT_GT(std::stod(last[2]), 2 * 101325.0);
  std::string plainHistory = readFile(dir + "/output.dat");

  // With -d as well the constant-volume equations hold; the history only sets t1 and P.
  writeFile(dir + "/dPdt.dat", "0 1 0\n5e-4 3 1e4\n1e-3 5 1e4\n");
  ToolResult both = runTool(h2At1000.endTime("7").flags({"-v", "-d"}), dir);
  ASSERT_EQ(both.status, 0);
  EXPECT_EQ(valueAfter(both.out, "Ignition Delay: "), valueAfter(plain.out, "Ignition Delay: "));
  EXPECT_EQ(readFile(dir + "/output.dat"), plainHistory);
}

TEST(IgnitionRun, ImposedPressureHistory) {
  std::string dir = scratchDir();
  ToolResult cp = runTool(h2At1000, dir);
  double cpDelay = valueAfter(cp.out, "Ignition Delay: ");

  writeFile(dir + "/dPdt.dat", "0 1 0\n5e-4 1 0\n1e-3 1 0\n");
  ToolResult flat = runTool(h2At1000.endTime("9").flag("-d"), dir);
  ASSERT_EQ(flat.status, 0);
  EXPECT_NEAR(valueAfter(flat.out, "Ignition Delay: "), cpDelay, 1e-9 * cpDelay);
  auto table = readTable(dir + "/output.dat");
  for (size_t i = 2; i < table.size(); i++) EXPECT_EQ(table[i][2], "   1.013250e+05");

  writeFile(dir + "/dPdt.dat", "0 1 2000\n5e-4 2 2000\n1e-3 3 2000\n");
  ToolResult rising = runTool(h2At1000.endTime("9").flag("-d"), dir);
  ASSERT_EQ(rising.status, 0);
  EXPECT_LT(valueAfter(rising.out, "Ignition Delay: "), 0.97 * cpDelay);
  table = readTable(dir + "/output.dat");
  EXPECT_EQ(table[2][2], "   1.013250e+05");
  // Each row carries the imposed pressure of the step's last evaluation, near the row's time.
  for (size_t i = 3; i + 1 < table.size(); i += 50) {
    std::vector<double> row = toNumbers(table[i]);
    double t = row[0], P = row[2];
    EXPECT_NEAR(P, (1 + 2000 * t) * 101325, 0.02 * P) << t;
  }
}

}  // namespace
