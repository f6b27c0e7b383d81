#include "reactor_integrator.h"

#include "core/check_flag.h"
#include "core/diagnostics.h"
#include "core/memory_need.h"
#include "core/user_data.h"
#include "reactor/residue.h"

namespace {

// KLU's factors against the matrix's entries: the fill-in the ignition
// Jacobians' orderings leave stays well below this.
const double kluFill = 4.0;
// CVODE's own vectors of the state's length (its history, the Newton
// iteration's, the error weights), with room.
const double integratorVectors = 25.0;
// GMRES's Krylov basis (dimension 5, and one more) and its work vectors.
const double gmresVectors = 10.0;

}  // namespace

double reactorIntegratorBytes(const IgnitionLinearSolver& choice, long n) {
  const double word = sizeof(double), index = sizeof(sunindextype);
  const double vectors = (integratorVectors + (choice.krylov ? gmresVectors : 0.0)) * n * word;
  if (choice.kind == LinearSolverKind::dense) {
    return 2.0 * n * n * word + n * sizeof(int) + vectors;
  }
  // The rank-one term's two vectors beside the compressed columns.
  const double matrix = choice.entries * (word + index) + (n + 1.0) * index + 2.0 * n * word;
  return 2.0 * matrix + kluFill * choice.entries * (word + index) + vectors;
}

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
  // CVODE clones the Jacobian's matrix at its first step, and a clone that
  // cannot be allocated is not survived: the whole need is weighed here, and
  // the clone tried once, so that a shortfall ends the run with one message.
  const char* what = "ignition run's linear solver";
  const double bytes = reactorIntegratorBytes(in.choice, N_VGetLength(y));
  // Without its solver the memory would only answer with errors.
  if (!memoryFits(data, what, bytes)) {
    in.mem.reset();
    return in;
  }
  if (in.choice.kind == LinearSolverKind::sparse) in.hold = SparseIgnitionHold(data);
  in.system = createLinearSystem(in.choice.kind, y, in.choice.entries, data->sunctx.get());
  SUNMatrix trial = in.system.J ? SUNMatClone(in.system.J.get()) : nullptr;
  if (trial == nullptr) {
    in.system = LinearSystem();
    in.mem.reset();
    reportMemoryShortfall(data, what, bytes);
    return in;
  }
  SUNMatDestroy(trial);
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
