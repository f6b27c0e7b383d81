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
#include "bvp/bvp_budget.h"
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
#include "core/output_names.h"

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

// KINSOL's progress lines (its print level) as they come, but for the
// return value of a failed KINSol: an error, kept with the solver's others.
void reportProgress(const char* module, const char* function, char* message, void* text) {
  if (std::string(function) == "KINSol" && std::string(message).rfind("Return value: -", 0) == 0) {
    *static_cast<std::string*>(text) +=
        std::string("\n[") + module + "] " + function + "\n   " + message + "\n";
  } else {
    reportSolverProgress(module, function, message, nullptr);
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
  flag = KINSetInfoHandlerFn(mem, reportProgress, &k->errors);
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
// A failure's errors (KINSOL's, its failed return value and the rates'
// errors that ended it) are added to *failures, not printed.
bool attemptSolve(UserData* data, N_Vector u, int strategy, KinsolSolver* k,
                  std::string* failures) {
  createSolver(data, u, k);
  if (!k->mem || !k->J || !k->LS || !k->scale) {
    return false;
  }
  // The rates' errors of an attempt are its own until it has failed.
  data->scratch.rateErrors = &k->errors;
  int flag = KINSol(k->mem.get(), u, strategy, k->scale.get(), k->scale.get());
  data->scratch.rateErrors = nullptr;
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

// What one attempt solves on and starts from.
enum class AttemptGrid {
  samples,    // the ignition run's samples
  midpoints,  // the samples and a point halfway between every two (refineGrid)
  resampled,  // the trajectory integrated again, a sample every `every` steps
};
enum class AttemptStart {
  guess,    // the initial guess from the samples
  marched,  // a guess marched point by point (marched_guess.h)
  states,   // the integration's own states at the grid's points
};

struct Attempt {
  AttemptGrid grid;
  AttemptStart start;
  int strategy;   // KIN_NONE (plain Newton steps) or KIN_LINESEARCH
  int every = 0;  // resampled: solver steps between samples
};

// The attempts in the order they are made. Plain Newton steps first; a line
// search from the same initial guess if they fail; then the line search on a
// grid twice as dense. Then the trajectory integrated again
// (trajectory_samples.h) on grids that also sample the first microsecond, a
// sample every gridEvery steps, then every half as many, down to every step;
// on each, Newton steps from a marched guess, then the line search from the
// integration's own states.
std::vector<Attempt> attemptsInOrder(const UserData* data) {
  std::vector<Attempt> list = {
      {AttemptGrid::samples, AttemptStart::guess, KIN_NONE},
      {AttemptGrid::samples, AttemptStart::guess, KIN_LINESEARCH},
      {AttemptGrid::midpoints, AttemptStart::guess, KIN_LINESEARCH},
  };
  if (data->limits.resampledRetries) {
    for (int every = data->options.gridEvery; every >= 1; every /= 2) {
      // From the marched guess only a small correction remains, which plain
      // Newton steps make down to round-off, where a line search would stall.
      list.push_back({AttemptGrid::resampled, AttemptStart::marched, KIN_NONE, every});
      list.push_back({AttemptGrid::resampled, AttemptStart::states, KIN_LINESEARCH, every});
    }
  }
  return list;
}

// The walk through the attempts: what they share and how far they got.
class AttemptWalk {
 public:
  AttemptWalk(UserData* data, Vector* u) : data_(data), u_(u), guess_(N_VClone(u->get())) {
    if (guess_) {
      N_VScale(1.0, u->get(), guess_.get());
    } else {
      reportMemoryShortfall(data, "copy of the initial guess",
                            sizeof(double) * static_cast<double>(data->layout.NEQ));
    }
  }

  // Walks the attempts until one converges to a delay the acceptance check
  // takes. A solve that converges to a delay it would reject is retried too,
  // but only on the trajectory sampled again; no retry after an allocation
  // failed. True when the last solve made converged (accepted or not).
  bool walk(const std::vector<Attempt>& attempts) {
    if (!guess_) return false;
    for (size_t i = 0; i < attempts.size(); i++) {
      const Attempt& a = attempts[i];
      if (i > 0) {
        if (solved_ && acceptable(data_, u_->get())) break;
        if (!canRetry()) break;
        // The samples' grids are tried again after a failure only.
        if (a.grid != AttemptGrid::resampled && solved_) continue;
      }
      // Interrupted, or out of processor time: the attempts so far stand.
      if (boundaryValueStageStops(data_)) break;
      if (data_->progress) data_->progress->set(progressText(a, i + 1, attempts.size()));
      const Preparation ready = prepare(a);
      if (ready == Preparation::stop) {
        solved_ = false;
        break;
      }
      if (ready == Preparation::skip) continue;
      freeSolver(&k_);
      solved_ = attemptSolve(data_, u_->get(), a.strategy, &k_, &failures_);
      if (solved_ && acceptable(data_, u_->get())) {
        if (i > 0) printDiagnostic("Note: the retry %s converged\n", successName(a));
        break;
      }
      if (a.grid == AttemptGrid::resampled) {
        why_ = solved_ ? "that solve converged to a delay far from the integration's"
                       : "that solve did not converge";
        if (!k_.mem || data_->results.memoryShortfall) {
          solved_ = false;
          break;
        }
      } else {
        why_ = solved_ ? "the solve converged to a delay far from the integration's"
                       : "the retries on the sampled grid did not converge";
      }
    }
    return solved_;
  }

  // The copy of the guess and the trajectory, no longer needed once the walk ended.
  void releaseWork() {
    guess_.reset();
    steps_ = std::vector<double>();
    samples_ = std::vector<double>();
  }

  KinsolSolver& solver() { return k_; }
  // KINSOL's errors of the failed attempts.
  const std::string& failures() const { return failures_; }
  // The accepted solve's grid when not the samples'.
  const std::string& grid() const { return grid_; }

 private:
  enum class Preparation { ready, skip, stop };

  bool canRetry() const { return k_.mem && !data_->results.memoryShortfall; }

  // The progress line's words for attempt `n` of `count`.
  std::string progressText(const Attempt& a, size_t n, size_t count) const {
    const char* how = a.strategy == KIN_NONE ? "Newton steps" : "a line search";
    std::string where =
        a.grid == AttemptGrid::samples ? "the samples"
        : a.grid == AttemptGrid::midpoints
            ? "the grid with midpoints"
            : "a sample every " + std::to_string(a.every) + " steps integrated again";
    if (a.start == AttemptStart::marched) where += ", from a marched guess";
    char text[240];
    snprintf(text, sizeof text, "boundary value solve, attempt %zu of %zu (%s on %s)", n, count,
             how, where.c_str());
    return text;
  }

  // The note's words for a retry that converged.
  static const char* successName(const Attempt& a) {
    switch (a.start) {
      case AttemptStart::marched: return "from the marched guess";
      case AttemptStart::states: return "from the integration's own states";
      default:
        return a.grid == AttemptGrid::midpoints ? "on the denser grid" : "with a line search";
    }
  }

  // The attempt's grid and starting point in *u, with the note that
  // announces it: ready, skip (no guess could be marched) or stop (the grid
  // cannot be had).
  Preparation prepare(const Attempt& a) {
    switch (a.grid) {
      case AttemptGrid::samples:
        if (a.strategy == KIN_NONE) return Preparation::ready;
        printDiagnostic(
            "Note: plain Newton steps did not converge; retrying from the same initial guess "
            "with a line search\n");
        N_VScale(1.0, guess_.get(), u_->get());
        return Preparation::ready;
      case AttemptGrid::midpoints: {
        freeSolver(&k_);
        if (!memoryFits(data_, "boundary value solve on a grid twice as dense",
                        boundaryValueSolveBytes(data_, 2L * data_->layout.npts - 1)) ||
            refineGrid(data_, guess_.get(), u_) != 0) {
          return Preparation::stop;
        }
        char text[120];
        snprintf(text, sizeof text,
                 "a sample every %d solver steps and the midpoints between them, %d points",
                 data_->options.gridEvery, data_->layout.npts);
        grid_ = text;
        printDiagnostic(
            "Note: the line search did not converge either; retrying once more on a grid "
            "twice as dense (%d points)\n",
            data_->layout.npts);
        return Preparation::ready;
      }
      case AttemptGrid::resampled: return prepareResampled(a);
    }
    return Preparation::stop;
  }

  Preparation prepareResampled(const Attempt& a) {
    if (!integrated_) {
      integrated_ = true;
      steps_ = integrateTrajectory(data_);
    }
    if (steps_.empty()) return Preparation::stop;
    if (samplesEvery_ != a.every) {
      samplesEvery_ = a.every;
      samples_ = everyNthStep(data_, steps_, a.every);
      const int points = static_cast<int>(samples_.size() / data_->layout.pointSize());
      if (!memoryFits(data_, "boundary value solve on the trajectory sampled again",
                      boundaryValueSolveBytes(data_, points))) {
        return Preparation::stop;
      }
      grid_ = resampledGrid(a.every, points);
    }
    const int points = static_cast<int>(samples_.size() / data_->layout.pointSize());
    if (useSampledGrid(data_, samples_.data(), points, u_) != 0) return Preparation::stop;
    if (a.start == AttemptStart::marched) {
      printDiagnostic(
          "Note: %s; retrying on the trajectory sampled again (%s) from a guess marched point "
          "by point\n",
          why_.c_str(), grid_.c_str());
      if (!marchInitialGuess(data_, u_->get())) {
        why_ = "no guess could be marched";
        return Preparation::skip;
      }
    } else {
      printDiagnostic("Note: %s; retrying on the same grid from the integration's own states\n",
                      why_.c_str());
    }
    return Preparation::ready;
  }

  UserData* data_;
  Vector* u_;
  Vector guess_;
  KinsolSolver k_;
  bool solved_ = false;
  std::string failures_;
  std::string grid_;
  std::string why_;  // how the solves so far ended, in the next retry's note
  bool integrated_ = false;
  std::vector<double> steps_;  // the trajectory integrated again
  int samplesEvery_ = 0;
  std::vector<double> samples_;  // its grid's samples
};

}  // namespace

double boundaryValueSolveBytes(UserData* data, long points) {
  const int size = data->layout.pointSize();
  return jacobianBlocksBytes(data, static_cast<int>(points), BlockUse::newton) +
         solveVectors * sizeof(double) * static_cast<double>(points) * size;
}

void solveBoundaryValueProblem(UserData* data, Vector* u) {
  Gates& gates = data->gates;
  Results& results = data->results;
  AttemptWalk walk(data, u);
  bool solved = walk.walk(attemptsInOrder(data));
  walk.releaseWork();
  const bool stopped = stopRequested(data);
  const bool overBudget = !stopped && data->boundaryValueBudget.ranOut();
  // KINSOL's errors of a failed attempt are the run's only when no retry
  // converges; otherwise the notes say which attempt did. After a shortfall
  // its one message has said why; a solve stopped by its budget, or by the
  // caller, has no errors of its own.
  if (!solved && !walk.failures().empty() && !results.memoryShortfall && !stopped && !overBudget) {
    printDiagnostic("%s", walk.failures().c_str());
  }
  KinsolSolver& k = walk.solver();
  const std::string grid = walk.grid();

  // Whichever attempt converged, a delay far from the integration's is no
  // solution of this problem.
  results.bvpAttempted = true;
  results.bvpFailure = solved                    ? BvpFailure::none
                       : results.memoryShortfall ? BvpFailure::memory
                       : stopped                 ? BvpFailure::stopped
                       : overBudget              ? BvpFailure::budget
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
  closeOutputFile(data, &data->outputs.outputFile, timeHistoryName);

  if (k.mem) {
    KinsolStatistics statistics = readStatistics(k.mem.get());
    printStatistics(statistics);
    results.kinsol = statistics;
  }
  freeSolver(&k);
}
