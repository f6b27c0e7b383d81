// The boundary value problem: its initial guess, residual and solution.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "bvp/bvp_solve.h"
#include "bvp/marched_guess.h"
#include "bvp/residue_ks.h"
#include "core/ideal_gas_mix.h"
#include "support/prepared_run.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

const RunCase h2at1200 = RunCase::h2Air().endTime("1e-2");

// Owns a serial vector of NEQ entries for the output of residueKS(). It is created in the run's
// SUNDIALS context, so it must go before the run does; declaring it after the PreparedRun sees to
// that, as locals are destroyed in reverse order.
struct Residual {
  N_Vector F;
  explicit Residual(PreparedRun& run)
      : F(N_VNew_Serial(run.data->layout.NEQ, run.data->sunctx.get())) {}
  ~Residual() { N_VDestroy_Serial(F); }
  double* v() { return N_VGetArrayPointer(F); }
};

// The guess is checked entry by entry and then through residueKS(). The second pass imposes a
// pressure history, which puts a pressure and its derivative on the grid; without one the pressure
// grid stays null.
TEST(BoundaryValueProblem, InitialGuessSatisfiesEveryTauEquationAndTheEndCondition) {
  for (bool imposed : {false, true}) {
    PreparedRun run(h2at1200.flag("-d", imposed),
                    imposed ? "0 1 0\n5e-3 1.5 100\n1e-2 2 100\n" : "");
    UserData* d = run.data;
    ASSERT_NE(run.u, nullptr);
    ASSERT_GT(d->layout.npts, 10);
    // Unknowns per grid point: entry k * s + offset is that quantity at point k, with tauIndex,
    // Tindex and Yindex as offsets.
    const int s = d->layout.nvar + 1;
    const double* u = N_VGetArrayPointer(run.u.get());
    EXPECT_EQ(values(d->bvp.grid)[0], 0.0);
    EXPECT_EQ(values(d->bvp.grid)[d->layout.npts - 1], 1.0);
    // The end condition asks for Tlast at the last point, so the guess meets it exactly when the
    // two are the same number.
    EXPECT_EQ(d->bvp.Tlast, u[(d->layout.npts - 1) * s + d->layout.Tindex]);
    for (int k = 0; k < d->layout.npts; k++) {
      // tau has one value but is an unknown at each point, so that an equation need only involve
      // neighbouring points and the Jacobian stays banded.
      EXPECT_EQ(u[k * s + d->layout.tauIndex], d->bvp.tau);
      if (k > 0) {
        // The grid must rise strictly, or a difference across an interval would divide by zero.
        EXPECT_GT(values(d->bvp.grid)[k], values(d->bvp.grid)[k - 1]);
      }
      for (int j = 0; j < d->layout.nsp; j++) {
        double Y = u[k * s + d->layout.Yindex + j];
        EXPECT_TRUE(Y == 0.0 || std::fabs(Y) > 1e-16) << Y;
      }
    }
    Residual F(run);
    ASSERT_EQ(residueKS(run.u.get(), F.F, d), 0);
    // No tolerance here: the tau rows compare values that the guess was just shown to hold equal.
    for (int k = 0; k < d->layout.npts; k++) EXPECT_EQ(F.v()[k * s + d->layout.tauIndex], 0.0) << k;
    // Point 0 is the initial state up to the 1e-16 floor.
    for (int j = 0; j <= d->layout.nsp; j++) EXPECT_NEAR(F.v()[j], 0.0, 1e-16);
    if (imposed) {
      EXPECT_EQ(values(d->bvp.Pgrid)[0], 101325.0);
      EXPECT_GT(values(d->bvp.dPdtGrid)[d->layout.npts - 1], 0.0);
      // Once the history has been put on the grid, its own time array is no longer held.
      EXPECT_EQ(d->history.tData, nullptr);
    } else {
      EXPECT_EQ(d->bvp.Pgrid, nullptr);
    }
  }
}

// In sensitivity mode residueKS() perturbs the rate multiplier of reaction rxnIndex for the length
// of the call. The multiplier belongs to the gas object, so it must be back at 1 on the way out,
// after an error too, or the next evaluation would start from altered kinetics.
TEST(BoundaryValueProblem, PerturbedResidualIsRepeatableAndRestoresTheMultiplier) {
  PreparedRun run(h2at1200);
  UserData* d = run.data;
  Residual base(run), first(run), second(run);
  ASSERT_EQ(residueKS(run.u.get(), base.F, d), 0);
  d->scratch.sensitivityMode = true;
  d->scratch.rxnIndex = 10;  // H + O2 <=> O + OH
  ASSERT_EQ(residueKS(run.u.get(), first.F, d), 0);
  ASSERT_EQ(residueKS(run.u.get(), second.F, d), 0);
  bool changed = false;
  for (int i = 0; i < d->layout.NEQ; i++) {
    ASSERT_EQ(first.v()[i], second.v()[i]) << i;
    changed |= first.v()[i] != base.v()[i];
  }
  // Without this check the equalities above would also hold if the perturbation did nothing.
  EXPECT_TRUE(changed);
  for (int i = 0; i < d->layout.nrxns; i++) EXPECT_EQ(d->gas->multiplier(i), 1.0);

  // A state the gas rejects: the error is reported and the multiplier restored.
  const int s = d->layout.nvar + 1;
  // The bad temperature is at grid point 2, not at the start, so the error arises inside the loop
  // over the points.
  N_VGetArrayPointer(run.u.get())[2 * s + d->layout.Tindex] = -5.0;
  int status = 0;
  std::string out = captureOutput([&] { status = residueKS(run.u.get(), first.F, d); }).out;
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out.rfind("Error:\n", 0), 0u) << out;
  for (int i = 0; i < d->layout.nrxns; i++) EXPECT_EQ(d->gas->multiplier(i), 1.0);
}

TEST(BoundaryValueProblem, FailedSolveStillClosesTheHistoryAndPrintsStatistics) {
  PreparedRun run(h2at1200);
  UserData* d = run.data;
  const int s = d->layout.nvar + 1;
  // A temperature the gas refuses, at point 3, makes KINSOL fail on the guess as given.
  N_VGetArrayPointer(run.u.get())[3 * s + d->layout.Tindex] = -5.0;
  // The trajectory integrated again for the last retries never reaches a
  // Tign this high: those retries have no samples to start from.
  d->results.Tign = 1e5;
  Output o = captureOutput([&] { solveBoundaryValueProblem(d, &run.u); });
  EXPECT_FALSE(d->gates.bvpSuccess);
  EXPECT_EQ(d->results.bvpFailure, BvpFailure::solver);
  EXPECT_NE(o.err.find("\nSUNDIALS_ERROR: KINSol() failed with flag = "), std::string::npos)
      << o.err;
  EXPECT_EQ(o.out.find("KinSOL Ignition Delay"), std::string::npos);
  // The failure path must still run to its end: statistics printed and the output file closed,
  // with no delay reported.
  EXPECT_NE(o.out.find("\nFinal KINSOL Statistics:\n"), std::string::npos);
  EXPECT_EQ(d->outputs.outputFile.get(), nullptr);
}

// Two runs of one case are solved from different guesses: the sampled trajectory and the result of
// marchInitialGuess(). Their grids are the same, so the points can be compared one to one.
TEST(BoundaryValueProblem, MarchedGuessLandsOnTheSolutionNewtonFindsFromTheSamples) {
  PreparedRun fromSamples(h2at1200), marched(h2at1200);
  captureOutput([&] { solveBoundaryValueProblem(fromSamples.data, &fromSamples.u); });
  ASSERT_TRUE(fromSamples.data->gates.bvpSuccess);
  const double tau = *fromSamples.data->results.kinsolDelay;
  const long samplesIterations = fromSamples.data->results.kinsol->nni;

  UserData* d = marched.data;
  const Layout& L = d->layout;
  ASSERT_TRUE(marchInitialGuess(d, marched.u.get()));
  const auto guess = L.points(static_cast<const double*>(N_VGetArrayPointer(marched.u.get())));
  const auto solution =
      L.points(static_cast<const double*>(N_VGetArrayPointer(fromSamples.u.get())));
  // The march meets the end condition to its own tolerance, not exactly as the sampled guess does.
  EXPECT_NEAR(guess.T(L.npts - 1), d->bvp.Tlast, marchTemperatureTolerance);
  for (int h = 0; h < L.npts; h++) {
    EXPECT_NEAR(guess.tau(h), tau, 1e-7 * tau) << h;
    EXPECT_NEAR(guess.T(h), solution.T(h), 1e-3) << h;
  }
  // From there plain Newton steps have only round-off left to remove.
  captureOutput([&] { solveBoundaryValueProblem(d, &marched.u); });
  ASSERT_TRUE(d->gates.bvpSuccess);
  EXPECT_NEAR(*d->results.kinsolDelay, tau, 1e-9 * tau);
  // The two bounds belong together: at most 3 iterations from the march, more than 3 from the
  // samples.
  EXPECT_LE(d->results.kinsol->nni, 3);
  EXPECT_GT(samplesIterations, 3);
}

// A run and the window for its relative delay error. An integration delay of 100 us and a KINSOL
// delay of 77 us give 77 / 100 - 1 = -0.23, inside -0.26 to -0.19.
struct DelayCase {
  RunCase run;
  double lo, hi;  // bounds of (KinSOL delay / integration delay - 1)
  int reactions;  // lines of the sensitivity report
};

TEST(BoundaryValueProblem, KinsolDelayStaysNearTheIntegrationDelay) {
  // The backward-difference solution on the sampled grid ignites earlier than
  // the integration: measured -0.216 to -0.231 on h2o2.yaml, -0.271 on GRI-Mech.
  const std::vector<DelayCase> cases = {
      {h2at1200.temperature(1000), -0.26, -0.19, 29},
      {h2at1200, -0.26, -0.19, 29},
      {h2at1200.temperature(1000).flag("-v"), -0.26, -0.19, 29},
      {h2at1200.flag("-v"), -0.26, -0.19, 29},
      {RunCase::griUsageExample(), -0.30, -0.24, 325},
  };
  // The patterns fix the labels and the layout but leave the numbers open; the bounds on the
  // numbers come further down.
  std::regex solved(
      "\nComputed solution \\(\\|\\|F\\|\\| = [-0-9.e+]+\\):\n\n"
      "KinSOL Ignition Delay: +[0-9.]+e[-+][0-9]+s\n");
  std::regex stats(
      "\nFinal KINSOL Statistics:\n"
      "nni      = +[0-9]+    nfe     = +[0-9]+ \n"
      "nbcfails = +[0-9]+    nbacktr = +[0-9]+ \n"
      "nje      = +[0-9]+    nfeB    = +[0-9]+ \n\n"
      "lenrw    = +[0-9]+    leniw   = +[0-9]+ \n"
      "lenrwB   = +[0-9]+    leniwB  = +[0-9]+ \n");
  for (const auto& c : cases) {
    RunCase run = c.run.flag("-s");
    SCOPED_TRACE(run.text());
    std::string dir = scratchDir();
    ToolResult r = runTool(run, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, solved));
    EXPECT_TRUE(std::regex_search(r.out, stats));
    // The leading newline matters: the KinSOL line contains the same words, but after a blank.
    double ivp = valueAfter(r.out, "\nIgnition Delay: ");
    double bvp = valueAfter(r.out, "KinSOL Ignition Delay: ");
    EXPECT_GT(bvp / ivp - 1, c.lo);
    EXPECT_LT(bvp / ivp - 1, c.hi);
    EXPECT_LT(valueAfter(r.out, "||F|| = "), 1e-6);
    int reactions = 0;
    // p++ steps past the newline just found; without it find() would return the same place for
    // ever.
    for (size_t p = 0; (p = r.out.find("\nReaction ", p)) != std::string::npos; p++) reactions++;
    EXPECT_EQ(reactions, c.reactions);
    std::string history = readFile(dir + "/output.dat");
    EXPECT_EQ(history.back(), '\n');
  }
}

// The trajectory keeps a single point, which leaves no interval to solve on. That is not an error:
// the tool exits with 0, says what it skips and still goes through the teardown messages in order.
TEST(BoundaryValueProblem, SingleSampleTrajectorySkipsTheSolveAndTheSensitivities) {
  std::string dir = scratchDir();
  // Ignition before 1e-6 s, when the first sample after point 0 would be kept,
  // and within fewer steps than -g, so that no early point is noted either.
  ToolResult r = runTool(RunCase::h2Air()
                             .temperature(2500)
                             .pressure("100")
                             .composition("H2:2,O2:1")
                             .endTime("1e-4")
                             .set("-g", "1000")
                             .flags({"-s", "-S"}),
                         dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("No: of time-steps: 1\nToo few points in the trajectory for the boundary "
                       "value problem: skipping the boundary value solve and the sensitivities\n"
                       "BVP Solution Vector Deleted!\nInitial Mass fraction Vector Deleted!\n"
                       "Grid for BVP deleted!\nGas Deleted!\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("KINSOL"), std::string::npos);
  EXPECT_EQ(r.out.find("Sensitivity"), std::string::npos);
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
}

}  // namespace
