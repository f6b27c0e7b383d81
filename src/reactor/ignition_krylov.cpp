#include "ignition_krylov.h"

#include <cvodes/cvodes.h>
#include <sunlinsol/sunlinsol_spgmr.h>

#include "core/check_flag.h"
#include "core/user_data.h"
#include "reactor/ignition_jacobian.h"

namespace {

// CVLsPrecSetupFn: a new approximate Jacobian unless CVODE finds the last
// one good (jok), then M = I - gamma J factored. A failure is recoverable:
// CVODE retries with a smaller step.
int setupPreconditioner(double t, N_Vector y, N_Vector fy, booleantype jok, booleantype* jcur,
                        double gamma, void* user_data) {
  auto* data = static_cast<UserData*>(user_data);
  KrylovPreconditioner* p = data->scratch.krylovPreconditioner;
  if (!jok) {
    if (ignitionJacobian(t, y, fy, p->J, data, nullptr, nullptr, nullptr) != 0) return 1;
    p->jacobians++;
    *jcur = SUNTRUE;
  } else {
    *jcur = SUNFALSE;
  }
  if (SUNMatCopy(p->J, p->M.get()) != SUNMAT_SUCCESS) return -1;
  if (SUNMatScaleAddI(-gamma, p->M.get()) != SUNMAT_SUCCESS) return -1;
  return SUNLinSolSetup(p->klu, p->M.get()) == SUNLS_SUCCESS ? 0 : 1;
}

// CVLsPrecSolveFn: z = M^-1 r with the factors of the last set-up.
int solvePreconditioner(double, N_Vector, N_Vector, N_Vector r, N_Vector z, double, double, int,
                        void* user_data) {
  auto* data = static_cast<UserData*>(user_data);
  KrylovPreconditioner* p = data->scratch.krylovPreconditioner;
  N_VScale(1.0, r, z);
  return SUNLinSolSolve(p->klu, p->M.get(), z, z, 0.0) == SUNLS_SUCCESS ? 0 : 1;
}

}  // namespace

KrylovPreconditioner::~KrylovPreconditioner() {
  if (data && data->scratch.krylovPreconditioner == this)
    data->scratch.krylovPreconditioner = nullptr;
}

KrylovSolver attachKrylovSolver(void* mem, UserData* data, N_Vector y, SUNMatrix J,
                                SUNLinearSolver klu) {
  KrylovSolver k;
  k.preconditioner = std::make_unique<KrylovPreconditioner>();
  k.preconditioner->data = data;
  k.preconditioner->J = J;
  k.preconditioner->klu = klu;
  k.preconditioner->M.reset(SUNMatClone(J));
  // CVODE's default Krylov dimension (5) and left preconditioning, as CVODE
  // advises for BDF's Newton systems.
  k.gmres.reset(SUNLinSol_SPGMR(y, SUN_PREC_LEFT, 0, data->sunctx.get()));
  if (check_flag(static_cast<void*>(k.preconditioner->M.get()), "SUNMatClone", 0) ||
      check_flag(static_cast<void*>(k.gmres.get()), "SUNLinSol_SPGMR", 0)) {
    return KrylovSolver();
  }
  data->scratch.krylovPreconditioner = k.preconditioner.get();
  int flag = CVodeSetLinearSolver(mem, k.gmres.get(), nullptr);
  if (check_flag(&flag, "CVodeSetLinearSolver", 1)) return KrylovSolver();
  flag = CVodeSetPreconditioner(mem, setupPreconditioner, solvePreconditioner);
  if (check_flag(&flag, "CVodeSetPreconditioner", 1)) return KrylovSolver();
  // CVODE's difference quotient of the rates: the exact Jacobian's product.
  flag = CVodeSetJacTimes(mem, nullptr, nullptr);
  if (check_flag(&flag, "CVodeSetJacTimes", 1)) return KrylovSolver();
  return k;
}
