#include "bvp_solve.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <kinsol/kinsol.h>
#include <sunmatrix/sunmatrix_band.h>

#include "core/console.h"
#include "core/diagnostics.h"
#include "bvp/bvp_gate.h"
#include "bvp/bvp_setup.h"
#include "bvp/grid_refinement.h"
#include "bvp/jacobian_blocks.h"
#include "bvp/marched_guess.h"
#include "bvp/residue_ks.h"
#include "bvp/trajectory_samples.h"
#include "core/check_flag.h"
#include "core/memory_need.h"
#include "core/output_files.h"
#include "core/results.h"
#include "core/user_data.h"

namespace {

// A KINSOL solver with its band matrix, band linear solver and unit scaling,
// and the errors it reported, kept until the solve's outcome says whether
// they are the run's errors or those of an attempt that a retry replaced.
struct KinsolSolver {
  SolverMemory<KINFree> mem;
  Matrix J;
  LinearSolver LS;
  Vector scale;
  std::string errors;
};

// Frees the solver in the order KINSOL's memory, scaling, linear solver, matrix.
void freeSolver(KinsolSolver* k) {
  k->mem.reset();
  k->scale.reset();
  k->LS.reset();
  k->J.reset();
}

// KINSOL's vectors (five of its own, one of its linear solver's), the
// scaling, the copy of the initial guess, the Jacobian's perturbed copy and
// rates, and room for one more of the solution's length.
constexpr int solveVectors = 10;

// KINSOL's error handler: its errors kept in the solver's text, in the
// layout of SUNDIALS's own handler; warnings said at once.
void keepError(int code, const char* module, const char* function, char* message, void* text) {
  const std::string line = solverMessage(code == KIN_WARNING, module, function, message);
  if (code == KIN_WARNING) {
    printDiagnostic("%s", line.c_str());
  } else {
    *static_cast<std::string*>(text) += line;
  }
}

// Creates the solver; stops at the first object that cannot be allocated,
// reporting it (memory_need.h) and leaving no solver at all.
void createSolver(UserData* data, N_Vector u, KinsolSolver* k) {
  const Layout& L = data->layout;
  SUNContext ctx = data->sunctx.get();
  const double vectorBytes = sizeof(double) * static_cast<double>(L.NEQ);
  auto shortOf = [&](const char* what, double bytes) {
    reportMemoryShortfall(data, what, bytes);
    freeSolver(k);
  };
  k->mem.reset(KINCreate(ctx));
  void* mem = k->mem.get();
  if (mem == nullptr) {
    return shortOf("KINSOL solver", vectorBytes);
  }
  int flag = KINSetErrHandlerFn(mem, keepError, &k->errors);
  check_flag(&flag, "KINSetErrHandlerFn", 1);
  flag = KINSetUserData(mem, data);
  check_flag(&flag, "KINSetUserData", 1);
  flag = KINSetInfoHandlerFn(mem, reportSolverProgress, nullptr);
  check_flag(&flag, "KINSetInfoHandlerFn", 1);
  flag = KINInit(mem, residueKS, u);
  if (flag == KIN_MEM_FAIL) {
    return shortOf("KINSOL work space", 5 * vectorBytes);
  }
  check_flag(&flag, "KINInit", 1);
  flag = KINSetFuncNormTol(mem, data->options.ftol);
  check_flag(&flag, "KINSetFuncNormTol", 1);

  JacobianBlocks blocks = createNewtonBlocks(data, u);
  k->J = std::move(blocks.J);
  k->LS = std::move(blocks.LS);
  if (!k->LS) {
    return shortOf("boundary value matrix", jacobianBlocksBytes(data, L.npts, BlockUse::newton));
  }
  flag = KINSetLinearSolver(mem, k->LS.get(), k->J.get());
  if (flag == KINLS_MEM_FAIL) {
    return shortOf("KINSOL linear solver work space", vectorBytes);
  }
  check_flag(&flag, "KINDlsSetLinearSolver", 1);
  // From the rate derivatives (bvp/jacobian_blocks.h).
  flag = KINSetJacFn(mem, boundaryValueJacobian);
  check_flag(&flag, "KINSetJacFn", 1);

  k->scale = newVector(L.NEQ, ctx);
  if (!k->scale) {
    return shortOf("KINSOL scaling vector", vectorBytes);
  }
  N_VConst_Serial(1.0, k->scale.get());
  KINSetMaxSetupCalls(mem, 100);
  KINSetMaxSubSetupCalls(mem, 1);
  KINSetPrintLevel(mem, 2);
}

// One solve of residueKS(u) = 0 in place with `strategy`; true on success.
// A failure's errors are added to *failures, not printed.
bool attemptSolve(UserData* data, N_Vector u, int strategy, KinsolSolver* k,
                  std::string* failures) {
  createSolver(data, u, k);
  if (!k->mem || !k->J || !k->LS || !k->scale) {
    return false;
  }
  int flag = KINSol(k->mem.get(), u, strategy, k->scale.get(), k->scale.get());
  if (flag >= 0) return true;
  *failures += k->errors + flagFailure("KINSol", flag);
  return false;
}

// Read once, each getter's failure reported; printed and kept from here.
KinsolStatistics readStatistics(void* mem) {
  using S = KinsolStatistics;
  static const StatisticGetter<S> counters[] = {
      {KINGetNumNonlinSolvIters, "KINGetNumNonlinSolvIters", &S::nni},
      {KINGetNumFuncEvals, "KINGetNumFuncEvals", &S::nfe},
      {KINGetNumBetaCondFails, "KINGetNumBetacondFails", &S::nbcfails},
      {KINGetNumBacktrackOps, "KINGetNumBacktrackOps", &S::nbacktr}};
  static const StatisticGetter<S> linear[] = {
      {KINGetNumJacEvals, "KINDlsGetNumJacEvals", &S::nje},
      {KINGetNumLinFuncEvals, "KINDlsGetNumFuncEvals", &S::nfeB}};
  S s;
  ::readStatistics(mem, counters, &s);
  int flag = KINGetWorkSpace(mem, &s.lenrw, &s.leniw);
  check_flag(&flag, "KINGetWorkSpace", 1);
  ::readStatistics(mem, linear, &s);
  flag = KINGetLinWorkSpace(mem, &s.lenrwB, &s.leniwB);
  check_flag(&flag, "KINDlsGetWorkSpace", 1);
  return s;
}

void printStatistics(const KinsolStatistics& s) {
  printOut("\nFinal KINSOL Statistics:\n");
  printOut("nni      = %6ld    nfe     = %6ld \n", s.nni, s.nfe);
  printOut("nbcfails = %6ld    nbacktr = %6ld \n", s.nbcfails, s.nbacktr);
  printOut("nje      = %6ld    nfeB    = %6ld \n", s.nje, s.nfeB);
  printOut("\n");
  printOut("lenrw    = %6ld    leniw   = %6ld \n", s.lenrw, s.leniw);
  printOut("lenrwB   = %6ld    leniwB  = %6ld \n", s.lenrwB, s.leniwB);
}

// The grid's first-order differences put the delay off the integration's;
// beyond a few percent the sensitivities are off too. The note names the
// grid of the accepted solve: the samples' (grid empty), or that of the
// retry that converged.
void noteCoarseGrid(const UserData* data, double kinsolDelay, const std::string& grid) {
  const std::optional<double>& delay = data->results.ignitionDelay;
  if (!delay || !(*delay > 0.0)) {
    return;
  }
  double rel = kinsolDelay / *delay - 1.0;
  if (std::fabs(rel) > 0.05) {
    char sampled[80];
    snprintf(sampled, sizeof sampled, "a grid sample every %d solver steps now",
             data->options.gridEvery);
    printDiagnostic(
        "Note: the KinSOL ignition delay (%.6e s) differs from the integration's (%.6e s) "
        "by %+.1f %%; a smaller -g (%s) refines the grid\n",
        kinsolDelay, *delay, 100.0 * rel,
        grid.empty() ? sampled : ("the accepted solve's grid: " + grid).c_str());
  }
}

// Whether u, as a solve left it, has a delay the acceptance check takes.
bool acceptable(const UserData* data, N_Vector u) {
  return delaysAgree(N_VGetArrayPointer(u)[data->layout.tauIndex], *data->results.ignitionDelay);
}

// The grid of the retries on the trajectory sampled again, in the notes.
std::string resampledGrid(int every, int points) {
  char text[120];
  snprintf(text, sizeof text,
           "a sample every %d solver steps from a thousandth of the delay on, %d points", every,
           points);
  return text;
}

// The retries on the trajectory integrated again (trajectory_samples.h):
// grids that also sample the first microsecond, a sample every gridEvery
// steps, then every half as many, down to every step. On each, Newton steps
// from a guess marched point by point (marched_guess.h), then the line
// search from the integration's own states at the grid's points. `why` says
// how the solves so far ended. True once one converges to an accepted delay
// (*grid then names its grid), or when the last one converged to a delay
// the check rejects.
bool solveOnResampledGrids(UserData* data, Vector* u, KinsolSolver* k, std::string* failures,
                           std::string why, std::string* grid) {
  const std::vector<double> steps = integrateTrajectory(data);
  if (steps.empty()) return false;
  bool solved = false;
  for (int every = data->options.gridEvery; every >= 1; every /= 2) {
    const std::vector<double> samples = everyNthStep(data, steps, every);
    const int points = static_cast<int>(samples.size() / data->layout.pointSize());
    if (!memoryFits(data, "boundary value solve on the trajectory sampled again",
                    boundaryValueSolveBytes(data, points))) {
      return false;
    }
    *grid = resampledGrid(every, points);
    for (const bool marched : {true, false}) {
      if (useSampledGrid(data, samples.data(), points, u) != 0) return false;
      if (marched) {
        printDiagnostic(
            "Note: %s; retrying on the trajectory sampled again (%s) from a guess marched point "
            "by point\n",
            why.c_str(), grid->c_str());
        if (!marchInitialGuess(data, u->get())) {
          why = "no guess could be marched";
          continue;
        }
      } else {
        printDiagnostic("Note: %s; retrying on the same grid from the integration's own states\n",
                        why.c_str());
      }
      freeSolver(k);
      // From the marched guess only a small correction remains, which plain
      // Newton steps make down to round-off, where a line search would stall.
      solved = attemptSolve(data, u->get(), marched ? KIN_NONE : KIN_LINESEARCH, k, failures);
      if (solved && acceptable(data, u->get())) {
        printDiagnostic("Note: the retry from %s converged\n",
                        marched ? "the marched guess" : "the integration's own states");
        return true;
      }
      why = solved ? "that solve converged to a delay far from the integration's"
                   : "that solve did not converge";
      if (!k->mem || data->results.memoryShortfall) return false;
    }
  }
  return solved;
}

}  // namespace

double boundaryValueSolveBytes(UserData* data, long points) {
  const int size = data->layout.pointSize();
  return jacobianBlocksBytes(data, static_cast<int>(points), BlockUse::newton) +
         solveVectors * sizeof(double) * static_cast<double>(points) * size;
}

void solveBoundaryValueProblem(UserData* data, Vector* u) {
  Gates& gates = data->gates;
  Results& results = data->results;
  // Plain Newton steps first; a line search from the same initial guess if
  // they fail; then the line search on a grid twice as dense; then on the
  // trajectory sampled again (solveOnResampledGrids). A solve that converges
  // to a delay the acceptance check would reject is retried too. No retry
  // after an allocation failed.
  Vector guess(N_VClone(u->get()));
  if (guess) {
    N_VScale(1.0, u->get(), guess.get());
  } else {
    reportMemoryShortfall(data, "copy of the initial guess",
                          sizeof(double) * static_cast<double>(data->layout.NEQ));
  }
  auto canRetry = [&](const KinsolSolver& k) { return guess && k.mem && !results.memoryShortfall; };
  // KINSOL's errors of a failed attempt are the run's only when no retry
  // converges; otherwise the notes say which attempt did.
  std::string failures;
  std::string grid;  // the accepted solve's, when not the samples'
  KinsolSolver k;
  bool solved = guess && attemptSolve(data, u->get(), KIN_NONE, &k, &failures);
  if (!solved && canRetry(k)) {
    printDiagnostic(
        "Note: plain Newton steps did not converge; retrying from the same initial guess with a "
        "line search\n");
    freeSolver(&k);
    N_VScale(1.0, guess.get(), u->get());
    solved = attemptSolve(data, u->get(), KIN_LINESEARCH, &k, &failures);
    if (solved && acceptable(data, u->get())) {
      printDiagnostic("Note: the retry with a line search converged\n");
    } else if (!solved && canRetry(k)) {
      freeSolver(&k);
      if (memoryFits(data, "boundary value solve on a grid twice as dense",
                     boundaryValueSolveBytes(data, 2L * data->layout.npts - 1)) &&
          refineGrid(data, guess.get(), u) == 0) {
        char text[120];
        snprintf(text, sizeof text,
                 "a sample every %d solver steps and the midpoints between them, %d points",
                 data->options.gridEvery, data->layout.npts);
        grid = text;
        printDiagnostic(
            "Note: the line search did not converge either; retrying once more on a grid "
            "twice as dense (%d points)\n",
            data->layout.npts);
        solved = attemptSolve(data, u->get(), KIN_LINESEARCH, &k, &failures);
        if (solved && acceptable(data, u->get())) {
          printDiagnostic("Note: the retry on the denser grid converged\n");
        }
      }
    }
  }
  if (!(solved && acceptable(data, u->get())) && canRetry(k) && data->limits.resampledRetries) {
    const char* why = solved ? "the solve converged to a delay far from the integration's"
                             : "the retries on the sampled grid did not converge";
    solved = solveOnResampledGrids(data, u, &k, &failures, why, &grid);
  }
  // After a shortfall its one message has said why.
  if (!solved && !failures.empty() && !results.memoryShortfall) {
    printDiagnostic("%s", failures.c_str());
  }
  guess.reset();

  // Whichever attempt converged, a delay far from the integration's is no
  // solution of this problem.
  results.bvpAttempted = true;
  results.bvpFailure = solved                    ? BvpFailure::none
                       : results.memoryShortfall ? BvpFailure::memory
                                                 : BvpFailure::solver;
  if (solved) {
    results.kinsolDelay = values(*u)[data->layout.tauIndex];
    if (!kinsolDelayAgrees(data)) {
      solved = false;
      results.bvpFailure = BvpFailure::delayMismatch;
    }
  }
  gates.bvpSuccess = solved;
  if (solved) {
    double norm = 0.0;
    KINGetFuncNorm(k.mem.get(), &norm);
    results.bvpResidualNorm = norm;
    printOut("\nComputed solution (||F|| = %g):\n\n", norm);
    printResult("KinSOL Ignition Delay: %15.6es\n", *results.kinsolDelay);
    noteCoarseGrid(data, *results.kinsolDelay, grid);
  }
  closeOutputFile(data, &data->outputs.outputFile, "output.dat");

  if (k.mem) {
    KinsolStatistics statistics = readStatistics(k.mem.get());
    printStatistics(statistics);
    results.kinsol = statistics;
  }
  freeSolver(&k);
}
