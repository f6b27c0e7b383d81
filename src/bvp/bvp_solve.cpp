#include "bvp_solve.h"

#include <cmath>
#include <cstdio>

#include <kinsol/kinsol.h>
#include <sunmatrix/sunmatrix_band.h>

#include "numerics/band_lu_solver.h"
#include "bvp/bvp_gate.h"
#include "bvp/grid_refinement.h"
#include "bvp/residue_jacobian.h"
#include "bvp/residue_ks.h"
#include "core/check_flag.h"
#include "core/memory_need.h"
#include "core/output_files.h"
#include "core/run_results.h"
#include "core/user_data.h"

namespace {

// A KINSOL solver with its band matrix, band linear solver and unit scaling.
struct KinsolSolver {
  void* mem = nullptr;
  SUNMatrix J = nullptr;
  SUNLinearSolver LS = nullptr;
  N_Vector scale = nullptr;
};

void freeSolver(KinsolSolver* k) {
  KINFree(&k->mem);
  destroyVector(&k->scale);
  SUNLinSolFree(k->LS);
  SUNMatDestroy(k->J);
  *k = KinsolSolver();
}

// KINSOL's vectors (five of its own, one of its linear solver's), the
// scaling, the copy of the initial guess, the Jacobian's perturbed copy and
// rates, and room for one more of the solution's length.
constexpr int solveVectors = 10;

// Creates the solver; stops at the first object that cannot be allocated,
// reporting it (memory_need.h) and returning no solver at all.
KinsolSolver createSolver(UserData* data, N_Vector u) {
  KinsolSolver k;
  const double vectorBytes = sizeof(double) * static_cast<double>(data->NEQ);
  k.mem = KINCreate(data->sunctx);
  if (k.mem == nullptr) {
    reportMemoryShortfall(data, "KINSOL solver", vectorBytes);
    return k;
  }
  int flag = KINSetUserData(k.mem, data);
  check_flag(&flag, "KINSetUserData", 1);
  flag = KINInit(k.mem, residueKS, u);
  if (flag == KIN_MEM_FAIL) {
    reportMemoryShortfall(data, "KINSOL work space", 5 * vectorBytes);
    freeSolver(&k);
    return k;
  }
  check_flag(&flag, "KINInit", 1);
  flag = KINSetFuncNormTol(k.mem, data->ftol);
  check_flag(&flag, "KINSetFuncNormTol", 1);

  const int band = solverHalfBandwidth(data);
  k.J = SUNBandMatrixStorage(data->NEQ, band, band, 2 * band, data->sunctx);
  if (k.J) {
    k.LS = lapackBandSolver(u, k.J, data->sunctx);
  }
  if (k.LS == nullptr) {
    reportMemoryShortfall(data, "boundary value matrix", bandSolverBytes(data->NEQ, band));
    freeSolver(&k);
    return k;
  }
  flag = KINSetLinearSolver(k.mem, k.LS, k.J);
  if (flag == KINLS_MEM_FAIL) {
    reportMemoryShortfall(data, "KINSOL linear solver work space", vectorBytes);
    freeSolver(&k);
    return k;
  }
  check_flag(&flag, "KINDlsSetLinearSolver", 1);
  // The same difference quotients as KINSOL's own, evaluating only the
  // points each column reaches.
  flag = KINSetJacFn(k.mem, residueKSJacobian);
  check_flag(&flag, "KINSetJacFn", 1);

  k.scale = N_VNew_Serial(data->NEQ, data->sunctx);
  if (k.scale == nullptr) {
    reportMemoryShortfall(data, "KINSOL scaling vector", vectorBytes);
    freeSolver(&k);
    return k;
  }
  N_VConst_Serial(1.0, k.scale);
  KINSetMaxSetupCalls(k.mem, 100);
  KINSetMaxSubSetupCalls(k.mem, 1);
  KINSetPrintLevel(k.mem, 2);
  return k;
}

// One solve of residueKS(u) = 0 in place with `strategy`; true on success.
bool attemptSolve(UserData* data, N_Vector u, int strategy, KinsolSolver* k) {
  *k = createSolver(data, u);
  if (!k->mem || !k->J || !k->LS || !k->scale) {
    return false;
  }
  int flag = KINSol(k->mem, u, strategy, k->scale, k->scale);
  return !check_flag(&flag, "KINSol", 1);
}

void printStatistics(void* mem) {
  long nni = 0, nfe = 0, nbcfails = 0, nbacktr = 0, lenrw = 0, leniw = 0;
  long nje = 0, nfeB = 0, lenrwB = 0, leniwB = 0;
  int flag = KINGetNumNonlinSolvIters(mem, &nni);
  check_flag(&flag, "KINGetNumNonlinSolvIters", 1);
  flag = KINGetNumFuncEvals(mem, &nfe);
  check_flag(&flag, "KINGetNumFuncEvals", 1);
  flag = KINGetNumBetaCondFails(mem, &nbcfails);
  check_flag(&flag, "KINGetNumBetacondFails", 1);
  flag = KINGetNumBacktrackOps(mem, &nbacktr);
  check_flag(&flag, "KINGetNumBacktrackOps", 1);
  flag = KINGetWorkSpace(mem, &lenrw, &leniw);
  check_flag(&flag, "KINGetWorkSpace", 1);
  flag = KINGetNumJacEvals(mem, &nje);
  check_flag(&flag, "KINDlsGetNumJacEvals", 1);
  flag = KINGetNumLinFuncEvals(mem, &nfeB);
  check_flag(&flag, "KINDlsGetNumFuncEvals", 1);
  flag = KINGetLinWorkSpace(mem, &lenrwB, &leniwB);
  check_flag(&flag, "KINDlsGetWorkSpace", 1);

  printf("\nFinal KINSOL Statistics:\n");
  printf("nni      = %6ld    nfe     = %6ld \n", nni, nfe);
  printf("nbcfails = %6ld    nbacktr = %6ld \n", nbcfails, nbacktr);
  printf("nje      = %6ld    nfeB    = %6ld \n", nje, nfeB);
  printf("\n");
  printf("lenrw    = %6ld    leniw   = %6ld \n", lenrw, leniw);
  printf("lenrwB   = %6ld    leniwB  = %6ld \n", lenrwB, leniwB);
}

void note(const char* text) {
  fflush(stdout);
  fprintf(stderr, "Note: %s\n", text);
}

// The grid's first-order differences put the delay off the integration's;
// beyond a few percent the sensitivities are off too.
void noteCoarseGrid(const UserData* data, double kinsolDelay) {
  if (!data->ignited || !(data->ignitionDelay > 0.0)) {
    return;
  }
  double rel = kinsolDelay / data->ignitionDelay - 1.0;
  if (std::fabs(rel) > 0.05) {
    fflush(stdout);
    fprintf(stderr,
            "Note: the KinSOL ignition delay (%.6e s) differs from the integration's (%.6e s) "
            "by %+.1f %%; a smaller -g (a grid sample every %d solver steps now) refines the "
            "grid\n",
            kinsolDelay, data->ignitionDelay, 100.0 * rel, data->gridEvery);
  }
}

}  // namespace

double boundaryValueSolveBytes(const UserData* data, long points) {
  const long n = static_cast<long>(data->nvar + 1) * points;
  return bandSolverBytes(n, solverHalfBandwidth(data)) +
         solveVectors * sizeof(double) * static_cast<double>(n);
}

void solveBoundaryValueProblem(UserData* data, N_Vector* u) {
  // Plain Newton steps first; a line search from the same initial guess if
  // they fail; then the line search on a grid twice as dense. No retry
  // after an allocation failed.
  N_Vector guess = N_VClone(*u);
  if (guess) {
    N_VScale(1.0, *u, guess);
  } else {
    reportMemoryShortfall(data, "copy of the initial guess", sizeof(double) * double(data->NEQ));
  }
  auto canRetry = [&](const KinsolSolver& k) {
    return guess && k.mem && !data->results.memoryShortfall;
  };
  KinsolSolver k;
  data->bvpSuccess = guess && attemptSolve(data, *u, KIN_NONE, &k);
  if (!data->bvpSuccess && canRetry(k)) {
    note(
        "plain Newton steps did not converge; retrying from the same initial guess with a "
        "line search");
    freeSolver(&k);
    N_VScale(1.0, guess, *u);
    data->bvpSuccess = attemptSolve(data, *u, KIN_LINESEARCH, &k);
    if (data->bvpSuccess) {
      note("the retry with a line search converged");
    } else if (canRetry(k)) {
      freeSolver(&k);
      const long finer = 2L * data->npts - 1;
      if (memoryFits(data, "boundary value solve on a grid twice as dense",
                     boundaryValueSolveBytes(data, finer)) &&
          refineGrid(data, guess, u) == 0) {
        fflush(stdout);
        fprintf(stderr,
                "Note: the line search did not converge either; retrying once more on a grid "
                "twice as dense (%d points)\n",
                data->npts);
        data->bvpSuccess = attemptSolve(data, *u, KIN_LINESEARCH, &k);
        if (data->bvpSuccess) {
          note("the retry on the denser grid converged");
        }
      }
    }
  }
  destroyVector(&guess);

  // Whichever attempt converged, a delay far from the integration's is no
  // solution of this problem.
  data->bvpFailure = data->bvpSuccess                ? BvpFailure::none
                     : data->results.memoryShortfall ? BvpFailure::memory
                                                     : BvpFailure::solver;
  if (data->bvpSuccess) {
    data->kinsolDelay = N_VGetArrayPointer(*u)[data->tauIndex];
    if (!kinsolDelayAgrees(data)) {
      data->bvpSuccess = false;
      data->bvpFailure = BvpFailure::delayMismatch;
    }
  }
  if (data->bvpSuccess) {
    KINGetFuncNorm(k.mem, &data->ftol);
    printf("\nComputed solution (||F|| = %g):\n\n", data->ftol);
    printf("KinSOL Ignition Delay: %15.6es\n", data->kinsolDelay);
    noteCoarseGrid(data, data->kinsolDelay);
  }
  closeOutputFile(data, &data->outputFile, "output.dat");

  if (k.mem) {
    printStatistics(k.mem);
  }
  recordBoundaryValueSolve(data, k.mem, *u);
  freeSolver(&k);
}
