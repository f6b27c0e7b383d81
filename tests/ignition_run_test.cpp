// The ignition run: delays against Cantera's reactor network, the time
// history file, the sampling and its limits, and how a run ends.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "cantera/base/Solution.h"
#include "cantera/thermo/ThermoPhase.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/gas_setup.h"
#include "core/input_limits.h"
#include "run/parse_input.h"
#include "run/run.h"
#include "run/stages.h"
#include "core/user_data.h"
#include "support/guarded_run.h"
#include "support/argv.h"
#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// H2/air on h2o2.yaml at 1000 K and 1 atm until 1e-3 s.
const RunCase h2At1000 = RunCase::h2Air().temperature(1000);

// What -s prints after an integration that stopped before its end time.
const std::string stoppedEarly =
    "The integration stopped before the end time: skipping the boundary value solve and the "
    "sensitivities\n";

TEST(IgnitionRun, DelayAgreesWithCanterasReactorNetwork) {
  for (double T0 : {1000.0, 1200.0}) {
    for (bool cv : {false, true}) {
      ReferenceCase c{"h2o2.yaml", h2AirComposition, T0, 1.0, cv};
      // The reference works out its own ignition temperature instead of reading the tool's
      // printout, so a wrong threshold in the tool shows up here as a wrong delay.
      double Tign = referenceIgnitionTemperature(c);
      double reference = referenceIgnitionDelay(c, Tign, 1e-12, 1e-20);
      std::string dir = scratchDir();
      ToolResult r = runTool(RunCase::h2Air().temperature(T0).endTime("1e-2").flag("-v", cv), dir);
      ASSERT_EQ(r.status, 0) << r.err;
      double delay = valueAfter(r.out, "Ignition Delay: ");
      // The bound is relative: for a delay near 0.3 ms it allows 1.5 microseconds either way.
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
  // The match begins at the newline before the line, so position + 1 is the 'I' of "Ignition".
  // Searching from position + 2 skips the occurrence already found and hits only a second one.
  EXPECT_EQ(r.out.find("Ignition Delay:", m.position() + 2), std::string::npos) << "printed once";
  // One pattern runs from the statistics to the end of the output, so it checks the order of the
  // closing messages as well as their text. "nge = 0" means CVODE evaluated no root function:
  // ignition is not located by its root finding.
  std::regex stats(
      "\nFinal CVode Statistics:\n"
      "nst = ([0-9]+) +nfe  = [0-9]+ +nsetups = [0-9]+ +nfeLS = [0-9]+ +nje = [0-9]+\n"
      "nni = [0-9]+ +ncfn = [0-9]+ +netf = [0-9]+ +nge = 0\n \n"
      "No: of time-steps: ([0-9]+)\n"
      "BVP Solution Vector Deleted!\nInitial Mass fraction Vector Deleted!\n"
      "Grid for BVP deleted!\nGas Deleted!\nUser data structure deleted!\n"
      "Elapsed cpu time: +[0-9.]+e[-+][0-9]+ s\n$");
  // This search overwrites m, so the position of the delay line has to be used before it. From
  // here on m[1] is CVODE's step count and m[2] the number of time steps the run reports.
  ASSERT_TRUE(std::regex_search(r.out, m, stats)) << r.out;
  long nst = std::stol(m[1]);
  EXPECT_GT(std::stol(m[2]), 1);

  auto table = readTable(dir + "/output.dat");
  // Two header lines, the row of the initial state and one row per solver step: 500 steps would
  // give 503 rows. The sampling for the later stages does not thin out this file.
  ASSERT_EQ(static_cast<long>(table.size()), nst + 3);
  // GRI-Mech's 53 species follow the columns for time, temperature and pressure. The check is an
  // ASSERT because the lines below index into the rows.
  for (const auto& row : table) ASSERT_EQ(row.size(), 53u + 3u);
  EXPECT_EQ(table[1][3], "             H2");
  EXPECT_EQ(table[2][0], "   0.000000e+00");
  // Rows 0 and 1 are headers. The last row is left out because the final step runs past the end
  // time; it has its own check after the loop.
  for (size_t i = 2; i + 1 < table.size(); i++) {
    EXPECT_LE(std::stod(table[i][0]), 1e-3);
    EXPECT_EQ(table[i][2], "   1.013250e+05") << "constant pressure in every row";
  }
  EXPECT_GT(std::stod(table.back()[0]), 1e-3);
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
}

// The end time is far below the ignition delay of about 0.3 ms. The grid's deletion message shows
// that the run still went through its normal ending and did not break off for want of a delay.
TEST(IgnitionRun, NoIgnitionBeforeTheEndTimeStillEndsNormally) {
  std::string dir = scratchDir();
  ToolResult r = runTool(h2At1000.endTime("1e-5"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Ignition Delay"), std::string::npos);
  EXPECT_NE(r.out.find("Grid for BVP deleted!"), std::string::npos);
}

// Without -s nothing else would say that no delay was found; with -s the
// skipped boundary value stage says so.
TEST(IgnitionRun, ARunThatDoesNotIgniteSaysSoOnce) {
  // The threshold as the run printed it.
  auto note = [](const ToolResult& r) {
    // The note gives the threshold with six significant digits, so the value read from the output
    // is formatted the same way before the texts are compared: 1234.5678 would become 1234.57.
    char Tign[32];
    snprintf(Tign, sizeof Tign, "%.6g", valueAfter(r.out, "Ignition Temperature:"));
    return "Note: the mixture did not ignite before the end time (-t 1e-05 s): its temperature "
           "stayed below the ignition temperature, " +
           std::string(Tign) + " K, so no ignition delay is reported; a longer -t may reach it\n";
  };
  struct Case {
    RunCase run;
    bool noted;
  };
  const std::vector<Case> cases = {
      {h2At1000.endTime("1e-5"), true},
      {h2At1000.endTime("1e-5").flag("-s"), false},
      {h2At1000, false},               // ignites
      {h2At1000.endTime("0"), false},  // integrates nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.text());
    ToolResult r = runTool(c.run, scratchDir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Note: the mixture did not ignite") != std::string::npos, c.noted)
        << r.err;
    if (c.noted) {
      // Comparing the whole of stderr, rather than searching in it, shows that the note came once
      // and that nothing else was printed with it.
      EXPECT_EQ(r.err, note(r));
    }
  }
}

TEST(IgnitionRun, IgnitionWithinTheFirstMicrosecondIsAPositiveDelay) {
  // Samples advance only after 1e-6 s; hot H2/O2 at 100 atm ignites before that.
  // (A mixture whose equilibrium is not hotter than T0 reports no delay at all:
  // outcome_test.cpp.)
  std::string dir = scratchDir();
  ToolResult r = runTool(
      RunCase::h2Air().temperature(2500).pressure("100").composition("H2:2,O2:1").endTime("1e-4"),
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nIgnition Delay: +([0-9.e+-]+)s\n")));
  // The pattern above also accepts a minus sign, so a negative delay gets as far as this check and
  // fails here with its value.
  EXPECT_GT(std::stod(m[1]), 0.0);
  EXPECT_LT(std::stod(m[1]), 1e-6);
  EXPECT_EQ(r.out.find("Ignition Delay:", m.position() + 2), std::string::npos) << "printed once";
}

TEST(IgnitionRun, SolverFailureKeepsEarlierRowsAndSkipsTheBoundaryValuePhases) {
  // The imposed pressure falls at 1e30 atm/s after 1e-4 s: the temperature
  // follows it below zero, which the gas rejects.
  std::string dir = scratchDir();
  // The columns are time in s, pressure in atm and its rate in atm/s. Up to 1e-4 s the rate is
  // zero; at -1e30 atm/s the 1 atm would be gone within 1e-30 s, so no step size can follow the
  // fall.
  writeFile(dir + "/dPdt.dat", "0 1 0\n1e-4 1 0\n1.00001e-4 1 -1e30\n1e-3 1 -1e30\n");
  ToolResult r = runTool(h2At1000.endTime("1").flags({"-d", "-s"}), dir);
  // A failed integration does not change the exit status. The failure has to be read from the
  // messages, which the next checks do.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Error:\n"), std::string::npos);
  EXPECT_NE(r.err.find("\nSUNDIALS_ERROR: CVode() failed with flag = "), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\nFinal CVode Statistics:\n"), std::string::npos);
  EXPECT_EQ(r.out.find("KINSOL"), std::string::npos);
  EXPECT_EQ(r.out.find("Grid for BVP"), std::string::npos);
  std::smatch m;
  EXPECT_TRUE(
      std::regex_search(r.out, m,
                        std::regex("No: of time-steps: [0-9]+\n" + stoppedEarly +
                                   "Initial Mass fraction Vector Deleted!\nGas Deleted!\n")))
      << r.out;
  auto table = readTable(dir + "/output.dat");
  ASSERT_GT(table.size(), 10u);
  // The rows written before the failure stay, and none lies beyond the time at which the full fall
  // is reached.
  for (size_t i = 2; i < table.size(); i++) EXPECT_LE(std::stod(table[i][0]), 1.00001e-4);

  // Invalid tolerances (which the command line no longer lets through): the
  // failed set-up call is reported, CVODE refuses the first step, and only the
  // header and initial row are written.
  ScratchDirectory scratch;
  Argv argv(h2At1000);
  std::unique_ptr<UserData> record = createUserData();
  UserData* data = record.get();
  RunVectors v;
  // The run is set up with valid options first and the tolerance is spoiled afterwards, because
  // parsing would refuse it. A failed ASSERT in here leaves just the lambda, so the output file is
  // checked for null again before it is used.
  Output o = scratch.run([&] {
    ASSERT_EQ(setUpRun(data, argv.argc(), argv.argv(), defaultSampleCapacity, &v), 0);
    data->options.rtol = -1;
    integrateIgnition(data, &v);
  });
  ASSERT_NE(data->outputs.outputFile.get(), nullptr);
  // The file is still open and its rows may sit in the stdio buffer; without the flush the read
  // below could miss them.
  fflush(data->outputs.outputFile.get());
  // Opening the descriptor's entry under /proc/self/fd reads the file from its start, whatever the
  // working directory is by now and without moving the position of the open stream.
  EXPECT_EQ(
      readTable("/proc/self/fd/" + std::to_string(fileno(data->outputs.outputFile.get()))).size(),
      3u);
  EXPECT_NE(o.err.find("SUNDIALS_ERROR: CVodeSStolerances() failed"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("SUNDIALS_ERROR: CVode() failed"), std::string::npos) << o.err;
}

// Room for five sample points is far less than this run needs. The full store ends the integration
// early, the statistics are still printed, and -s then skips the boundary value stage, so KINSOL
// is never mentioned.
TEST(IgnitionRun, FullSampleStoreStopsTheIntegration) {
  Argv argv(h2At1000.flag("-s"));
  int status = -1;
  // The temporary directory lives until the end of this statement, long enough for the run and for
  // taking the text out of its result. The status comes back through the captured variable, and
  // its start value of -1 would show a run that never returned.
  std::string out =
      ScratchDirectory()
          .run([&] { status = runTausens(argv.argc(), argv.argv(), sampleCapacityHooks(5)); })
          .out;

  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Need more points!\nHard-coded npts=5 not enough!\n\nFinal CVode Statistics:"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find("No: of time-steps: 5\n" + stoppedEarly + "Initial Mass fraction Vector Deleted!\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("KINSOL"), std::string::npos);
}

TEST(IgnitionRun, StepLimitStopsTheIntegrationAsAFailure) {
  // At 1000 K the mixture ignites after about 970 of its 2970 steps to 1e-3 s.
  struct Case {
    int limit;
    bool ignites;
  };
  // The limits lie on either side of ignition: 100 steps end well before step 970, while 1500 end
  // after it but before the 2970 needed to reach the end time. The second run therefore reports a
  // delay and still counts as failed.
  for (const Case c : {Case{100, false}, Case{1500, true}}) {
    SCOPED_TRACE(c.limit);
    ScratchDirectory dir;
    RunHooks hooks;
    hooks.limits.maxSolverSteps = c.limit;
    Argv argv(h2At1000.flag("-s"));
    int status = -1;
    Output o = dir.run([&] { status = runTausens(argv.argc(), argv.argv(), hooks); });
    const std::string& err = o.err;
    const std::string& out = o.out;

    EXPECT_EQ(status, 0);
    // Position 0 means that the message is the first thing on stderr, with no solver complaint
    // before it.
    EXPECT_EQ(err.find("Error: the integration reached its limit of " + std::to_string(c.limit) +
                       " solver steps at t = "),
              0u)
        << err;
    EXPECT_NE(
        err.find(", before the end time 1.000000e-03 s: it stops here and counts as failed\n"),
        std::string::npos)
        << err;
    EXPECT_EQ(out.find("Ignition Delay:") != std::string::npos, c.ignites) << out;
    // The blank after the number closes it, so that a limit of 100 is not matched by a count of
    // 1000.
    EXPECT_NE(out.find("\nFinal CVode Statistics:\nnst = " + std::to_string(c.limit) + " "),
              std::string::npos)
        << out;
    EXPECT_TRUE(
        std::regex_search(out, std::regex("No: of time-steps: [0-9]+\n" + stoppedEarly +
                                          "Initial Mass fraction Vector Deleted!\nGas Deleted!\n")))
        << out;
    EXPECT_EQ(out.find("KINSOL"), std::string::npos);
    // Two headers, the initial state and a row for each step taken: 103 rows for the limit of 100,
    // 1503 for 1500.
    EXPECT_EQ(readTable(dir.file("output.dat")).size(), static_cast<size_t>(c.limit) + 3);
  }
}

// Recomputes the pressure from a printed row without using its pressure column. At constant volume
// the density keeps its initial value, so temperature and composition fix the pressure. rho0 is in
// kg/m3 and the gas constant per kmol, which gives Pa.
double pressureOfRow(const std::vector<std::string>& header, const std::vector<std::string>& row,
                     double rho0) {
  // P = rho0 R T / W for the row's state.
  auto gas = Cantera::newSolution("h2o2.yaml", "", "none")->thermo();
  std::vector<double> values = toNumbers(row);
  for (size_t k = 0; k < gas->nSpecies(); k++) {
    // The names are padded on the left, so the blanks are cut before comparing. The order must be
    // the mechanism's own, or the fractions below would go to the wrong species.
    EXPECT_EQ(header[3 + k].substr(header[3 + k].find_first_not_of(' ')), gas->speciesName(k));
  }
  std::vector<double> Y(values.begin() + 3, values.begin() + 3 + gas->nSpecies());
  // Taken as printed, without rescaling their sum to one, so that an error in the printed
  // fractions is not hidden.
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
  // Rules out a column that merely repeats the initial pressure: burning at constant volume has to
  // raise it well above 1 atm.
  EXPECT_GT(std::stod(last[2]), 2 * 101325.0);
  // The next runs use the same directory, so the first history is kept as text to compare with.
  std::string plainHistory = readFile(dir + "/output.dat");

  // With -d as well the constant-volume equations hold; the history only sets t1 and P.
  writeFile(dir + "/dPdt.dat", "0 1 0\n5e-4 3 1e4\n1e-3 5 1e4\n");
  // The end time of 7 s gives way to the last time in the history, 1e-3 s, which is also the plain
  // run's end. That is why the delay and the file can be compared for exact equality.
  ToolResult both = runTool(h2At1000.endTime("7").flags({"-v", "-d"}), dir);
  ASSERT_EQ(both.status, 0);
  EXPECT_EQ(valueAfter(both.out, "Ignition Delay: "), valueAfter(plain.out, "Ignition Delay: "));
  EXPECT_EQ(readFile(dir + "/output.dat"), plainHistory);
  EXPECT_NE(both.out.find("\nt1  :    1.000000e-03 s\n"), std::string::npos) << both.out;

  // ... and it is still required.
  unlink((dir + "/dPdt.dat").c_str());
  ToolResult missing = runTool(h2At1000.endTime("7").flags({"-v", "-d"}), dir);
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.out.find("The dPdt.dat file wasn't found!\n"), std::string::npos);
  // The refused run has left the earlier history as it was.
  EXPECT_EQ(readFile(dir + "/output.dat"), plainHistory);
}

TEST(IgnitionRun, ImposedPressureHistory) {
  std::string dir = scratchDir();
  ToolResult cp = runTool(h2At1000, dir);
  double cpDelay = valueAfter(cp.out, "Ignition Delay: ");

  writeFile(dir + "/dPdt.dat", "0 1 0\n5e-4 1 0\n1e-3 1 0\n");
  ToolResult flat = runTool(h2At1000.endTime("9").flag("-d"), dir);
  ASSERT_EQ(flat.status, 0);
  // With a rate of zero this is the constant-pressure problem again, hence the very tight bound.
  EXPECT_NEAR(valueAfter(flat.out, "Ignition Delay: "), cpDelay, 1e-9 * cpDelay);
  auto table = readTable(dir + "/output.dat");
  for (size_t i = 2; i < table.size(); i++) EXPECT_EQ(table[i][2], "   1.013250e+05");

  // The pressures fit the rate: 1 + 2000 * 5e-4 = 2 atm and 1 + 2000 * 1e-3 = 3 atm.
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
    // At 5e-4 s the line gives 2 * 101325 = 202650 Pa, and 2 percent of that, about 4050 Pa,
    // covers the gap between the evaluation's time and the row's.
    EXPECT_NEAR(P, (1 + 2000 * t) * 101325, 0.02 * P) << t;
  }
}

}  // namespace
