#include "bvp_solve.h"

#include <cstdio>

#include <kinsol/kinsol.h>
#include <sunmatrix/sunmatrix_band.h>

#include "bvp/residue_jacobian.h"
#include "bvp/residue_ks.h"
#include "linalg/lapack_solvers.h"
#include "run/check_flag.h"
#include "run/output_files.h"
#include "run/user_data.h"

namespace {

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

}  // namespace

void solveBoundaryValueProblem(UserData* data, N_Vector u) {
  void* mem = KINCreate(data->sunctx);
  int flag = KINSetUserData(mem, data);
  check_flag(&flag, "KINSetUserData", 1);
  flag = KINInit(mem, residueKS, u);
  check_flag(&flag, "KINInit", 1);
  flag = KINSetFuncNormTol(mem, data->ftol);
  check_flag(&flag, "KINSetFuncNormTol", 1);

  const int band = solverHalfBandwidth(data);
  SUNMatrix J = SUNBandMatrixStorage(data->NEQ, band, band, 2 * band, data->sunctx);
  check_flag(static_cast<void*>(J), "SUNBandMatrix", 0);
  SUNLinearSolver LS = lapackBandSolver(u, J, data->sunctx);
  check_flag(static_cast<void*>(LS), "SUNBandLinearSolver", 0);
  flag = KINSetLinearSolver(mem, LS, J);
  check_flag(&flag, "KINDlsSetLinearSolver", 1);
  // The same difference quotients as KINSOL's own, evaluating only the
  // points each column reaches.
  flag = KINSetJacFn(mem, residueKSJacobian);
  check_flag(&flag, "KINSetJacFn", 1);

  N_Vector scale = N_VNew_Serial(data->NEQ, data->sunctx);
  N_VConst_Serial(1.0, scale);
  KINSetMaxSetupCalls(mem, 100);
  KINSetMaxSubSetupCalls(mem, 1);
  KINSetPrintLevel(mem, 2);

  data->bvpSuccess = false;
  if (mem && J && LS && scale) {
    flag = KINSol(mem, u, KIN_NONE, scale, scale);
    if (!check_flag(&flag, "KINSol", 1)) {
      data->bvpSuccess = true;
      KINGetFuncNorm(mem, &data->ftol);
      printf("\nComputed solution (||F|| = %g):\n\n", data->ftol);
      printf("KinSOL Ignition Delay: %15.6es\n", NV_Ith_S(u, data->tauIndex));
    }
  }
  closeOutputFile(data, &data->outputFile, "output.dat");

  if (mem) {
    printStatistics(mem);
  }
  KINFree(&mem);
  if (scale) {
    N_VDestroy_Serial(scale);
  }
  SUNLinSolFree(LS);
  SUNMatDestroy(J);
}
