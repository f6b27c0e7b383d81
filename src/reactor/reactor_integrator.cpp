#include "reactor_integrator.h"

#include "core/check_flag.h"
#include "core/diagnostics.h"
#include "core/user_data.h"
#include "reactor/residue.h"

ReactorIntegrator createReactorIntegrator(UserData* data, N_Vector y, long checkpointInterval) {
  const Options& o = data->options;
  ReactorIntegrator in;
  in.mem.reset(CVodeCreate(CV_BDF, data->sunctx.get()));
  void* mem = in.mem.get();
  check_flag(mem, "CVodeCreate", 0);
  int flag = CVodeSetUserData(mem, data);
  check_flag(&flag, "CVodeSetUserData", 1);
  flag = CVodeSetErrHandlerFn(mem, reportSolverMessage<CV_WARNING>, nullptr);
  check_flag(&flag, "CVodeSetErrHandlerFn", 1);
  flag = CVodeInit(mem, residue, 0.0, y);
  check_flag(&flag, "CVodeInit", 1);
  flag = CVodeSStolerances(mem, o.rtol, o.atol);
  check_flag(&flag, "CVodeSStolerances", 1);
  if (checkpointInterval > 0) {
    flag = CVodeAdjInit(mem, checkpointInterval, CV_HERMITE);
    check_flag(&flag, "CVodeAdjInit", 1);
  }
  in.choice = chooseIgnitionLinearSolver(data, y);
  if (in.choice.kind == LinearSolverKind::sparse) in.hold = SparseIgnitionHold(data);
  in.system = createLinearSystem(in.choice.kind, y, in.choice.entries, data->sunctx.get());
  if (check_flag(static_cast<void*>(in.system.LS.get()), "createLinearSystem", 0)) return in;
  if (in.choice.krylov) {
    in.krylov = attachKrylovSolver(mem, data, y, in.system.J.get(), in.system.LS.get());
    return in;
  }
  flag = CVodeSetLinearSolver(mem, in.system.LS.get(), in.system.J.get());
  check_flag(&flag, "CVDlsSetLinearSolver", 1);
  flag = CVodeSetJacFn(mem, in.choice.rateDerivatives ? ignitionJacobian : nullptr);
  check_flag(&flag, "CVDlsSetJacFn", 1);
  return in;
}

void releaseReactorIntegrator(ReactorIntegrator* in) {
  in->mem.reset();
  in->krylov = KrylovSolver();
  in->system = LinearSystem();
  in->hold = SparseIgnitionHold();
}
