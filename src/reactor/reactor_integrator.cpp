#include "reactor_integrator.h"

#include <sunmatrix/sunmatrix_dense.h>

#include "core/check_flag.h"
#include "core/user_data.h"
#include "numerics/dense_lu_solver.h"
#include "numerics/dense_matrix_ops.h"
#include "reactor/residue.h"

ReactorIntegrator createReactorIntegrator(UserData* data, N_Vector y, long checkpointInterval) {
  const Options& o = data->options;
  const Layout& L = data->layout;
  ReactorIntegrator in;
  in.mem.reset(CVodeCreate(CV_BDF, data->sunctx.get()));
  void* mem = in.mem.get();
  check_flag(mem, "CVodeCreate", 0);
  int flag = CVodeSetUserData(mem, data);
  check_flag(&flag, "CVodeSetUserData", 1);
  flag = CVodeInit(mem, residue, 0.0, y);
  check_flag(&flag, "CVodeInit", 1);
  flag = CVodeSStolerances(mem, o.rtol, o.atol);
  check_flag(&flag, "CVodeSStolerances", 1);
  if (checkpointInterval > 0) {
    flag = CVodeAdjInit(mem, checkpointInterval, CV_HERMITE);
    check_flag(&flag, "CVodeAdjInit", 1);
  }
  in.A.reset(SUNDenseMatrix(L.neq, L.neq, data->sunctx.get()));
  check_flag(static_cast<void*>(in.A.get()), "SUNDenseMatrix", 0);
  if (in.A) useFastDenseOps(in.A.get());
  in.LS.reset(denseLuSolver(y, in.A.get(), data->sunctx.get()));
  check_flag(static_cast<void*>(in.LS.get()), "SUNDenseLinearSolver", 0);
  flag = CVodeSetLinearSolver(mem, in.LS.get(), in.A.get());
  check_flag(&flag, "CVDlsSetLinearSolver", 1);
  flag = CVodeSetJacFn(mem, nullptr);
  check_flag(&flag, "CVDlsSetJacFn", 1);
  return in;
}

void releaseReactorIntegrator(ReactorIntegrator* in) {
  in->mem.reset();
  in->LS.reset();
  in->A.reset();
}
