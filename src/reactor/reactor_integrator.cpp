#include "reactor_integrator.h"

#include <cvodes/cvodes.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "core/check_flag.h"
#include "core/user_data.h"
#include "numerics/dense_lu_solver.h"
#include "numerics/dense_matrix_ops.h"
#include "reactor/residue.h"

ReactorIntegrator createReactorIntegrator(UserData* data, N_Vector y, long checkpointInterval) {
  ReactorIntegrator in;
  in.mem = CVodeCreate(CV_BDF, data->sunctx);
  check_flag(in.mem, "CVodeCreate", 0);
  int flag = CVodeSetUserData(in.mem, data);
  check_flag(&flag, "CVodeSetUserData", 1);
  flag = CVodeInit(in.mem, residue, 0.0, y);
  check_flag(&flag, "CVodeInit", 1);
  flag = CVodeSStolerances(in.mem, data->rtol, data->atol);
  check_flag(&flag, "CVodeSStolerances", 1);
  if (checkpointInterval > 0) {
    flag = CVodeAdjInit(in.mem, checkpointInterval, CV_HERMITE);
    check_flag(&flag, "CVodeAdjInit", 1);
  }
  in.A = SUNDenseMatrix(data->neq, data->neq, data->sunctx);
  check_flag(static_cast<void*>(in.A), "SUNDenseMatrix", 0);
  useFastDenseOps(in.A);
  in.LS = denseLuSolver(y, in.A, data->sunctx);
  check_flag(static_cast<void*>(in.LS), "SUNDenseLinearSolver", 0);
  flag = CVodeSetLinearSolver(in.mem, in.LS, in.A);
  check_flag(&flag, "CVDlsSetLinearSolver", 1);
  flag = CVodeSetJacFn(in.mem, nullptr);
  check_flag(&flag, "CVDlsSetJacFn", 1);
  return in;
}

void freeReactorIntegrator(ReactorIntegrator* in) {
  CVodeFree(&in->mem);
  SUNLinSolFree(in->LS);
  SUNMatDestroy(in->A);
  *in = ReactorIntegrator();
}
