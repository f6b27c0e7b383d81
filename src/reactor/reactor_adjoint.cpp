#include "reactor_adjoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sunmatrix/sunmatrix_dense.h>

#include "cantera/base/ctexceptions.h"
#include "numerics/band_lapack.h"
#include "numerics/dense_lu_solver.h"
#include "numerics/dense_matrix_ops.h"
#include "numerics/klu_rank_one_solver.h"
#include "numerics/sparse_rank_one_matrix.h"
#include "reactor/ignition_jacobian.h"
#include "pressure/pressure_history.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

namespace {

// J by forward differences of the rates, with the increments of the
// boundary value differences: sqrtEps max(|u_m|, 1).
void differenceJacobian(UserData* data, const double* y, double P, const double* rates,
                        double* jac) {
  const int n = data->layout.nvar;
  std::vector<double> u(y, y + n);
  for (int m = 0; m < n; m++) {
    const double inc = sqrtEps * std::max(std::fabs(y[m]), 1.0);
    u[m] = y[m] + inc;
    double* column = jac + static_cast<long>(m) * n;
    reactorRates(reactorOf(data), u[Layout::Tindex], u.data() + Layout::Yindex, P,
                 data->scratch.dPdt, column);
    for (int i = 0; i < n; i++) column[i] = (column[i] - rates[i]) / inc;
    u[m] = y[m];
  }
}

// The terms of -J^T from J's: the temperature's row and column swapped,
// the sparse part transposed (rows ascending in each column, as Eigen's
// transposed copy leaves them) and u, v swapped, all negated.
void negatedTranspose(const RateJacobianTerms& J, RateJacobianTerms* out) {
  const size_t nsp = J.temperatureRow.size();
  out->temperatureColumn.resize(nsp + 1);
  out->temperatureRow.resize(nsp);
  out->temperatureColumn[Layout::Tindex] = -J.temperatureColumn[Layout::Tindex];
  for (size_t j = 0; j < nsp; j++) {
    out->temperatureColumn[Layout::Yindex + j] = -J.temperatureRow[j];
    out->temperatureRow[j] = -J.temperatureColumn[Layout::Yindex + j];
  }
  out->species = J.species.transpose();
  out->species *= -1.0;
  out->u.resize(nsp);
  for (size_t k = 0; k < nsp; k++) out->u[k] = -J.v[k];
  out->v = J.u;
}

// out = -J^T l from J's terms, in O(entries).
void negatedTransposedProduct(const RateJacobianTerms& J, const double* l, double* out) {
  const int nsp = static_cast<int>(J.temperatureRow.size());
  const double* lY = l + Layout::Yindex;
  double T = 0.0, uY = 0.0;
  for (int i = 0; i <= nsp; i++) T += J.temperatureColumn[i] * l[i];
  for (int k = 0; k < nsp; k++) uY += J.u[k] * lY[k];
  out[Layout::Tindex] = -T;
  for (int j = 0; j < nsp; j++) {
    double dot = J.temperatureRow[j] * l[Layout::Tindex] + J.v[j] * uY;
    for (Eigen::SparseMatrix<double>::InnerIterator it(J.species, j); it; ++it) {
      dot += it.value() * lY[it.row()];
    }
    out[Layout::Yindex + j] = -dot;
  }
}

ReactorLinearisation* linearisedAt(void* user, double t, N_Vector y) {
  auto* lin = static_cast<ReactorLinearisation*>(user);
  lineariseReactor(lin, t, N_VGetArrayPointer(y));
  return lin;
}

}  // namespace

double reactorPressureAt(UserData* data, double t) {
  data->scratch.dPdt = 0.0;
  if (!data->options.constantVolume && data->options.imposedPdt) {
    double P = 0.0;
    imposedPressureAt(data->history, t, &P, &data->scratch.dPdt);
    return P;
  }
  return data->options.P;  // the constant-volume closure holds rho0 and ignores it
}

void lineariseReactor(ReactorLinearisation* lin, double t, const double* y) {
  if (lin->valid && lin->t == t) return;
  UserData* data = lin->data;
  const int n = data->layout.nvar;
  lin->valid = false;
  lin->rates.resize(n);
  lin->P = reactorPressureAt(data, t);
  const Reactor reactor = reactorOf(data);
  reactorRates(reactor, y[Layout::Tindex], y + Layout::Yindex, lin->P, data->scratch.dPdt,
               lin->rates.data());
  if (!lin->differences) {
    // Exact, whichever derivatives the ignition run's Jacobians take while
    // CVODES integrates checkpoint intervals again (ignition_jacobian.cpp).
    ThirdBodyDerivativesSetting exact(data->gas.get(), true);
    try {
      reactorRateJacobianTerms(reactor, y[Layout::Tindex], y + Layout::Yindex, lin->P,
                               data->scratch.dPdt, lin->rates.data(), &lin->terms);
    } catch (Cantera::NotImplementedError&) {
      lin->differences = true;
    }
  }
  if (lin->differences) {
    lin->jac.resize(static_cast<size_t>(n) * n);
    differenceJacobian(data, y, lin->P, lin->rates.data(), lin->jac.data());
  }
  lin->t = t;
  lin->valid = true;
}

LinearSystem createAdjointLinearSystem(LinearSolverKind kind, N_Vector y, long nnz,
                                       SUNContext sunctx) {
  LinearSystem s;
  const sunindextype n = N_VGetLength(y);
  if (kind == LinearSolverKind::dense) {
    s.J.reset(SUNDenseMatrix(n, n, sunctx));
    if (s.J) {
      useFastDenseOps(s.J.get());
      s.LS.reset(denseLuSolver(y, s.J.get(), sunctx, bandLapack()));
    }
  } else {
    s.J.reset(sparseRankOneMatrix(n, nnz, sunctx));
    if (s.J) s.LS.reset(kluRankOneSolver(y, s.J.get(), sunctx));
  }
  if (!s.LS) s.J.reset();
  return s;
}

int reactorAdjointRhs(double t, N_Vector y, N_Vector yB, N_Vector yBdot, void* user) {
  try {
    const ReactorLinearisation* lin = linearisedAt(user, t, y);
    const int n = lin->data->layout.nvar;
    const double* l = N_VGetArrayPointer(yB);
    double* out = N_VGetArrayPointer(yBdot);
    if (!lin->differences) {
      negatedTransposedProduct(lin->terms, l, out);
      return 0;
    }
    for (int m = 0; m < n; m++) {
      const double* column = lin->jac.data() + static_cast<long>(m) * n;
      double dot = 0.0;
      for (int i = 0; i < n; i++) dot += column[i] * l[i];
      out[m] = -dot;
    }
  } catch (Cantera::CanteraError& err) {
    printOut("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}

int reactorAdjointJacobian(double t, N_Vector y, N_Vector, N_Vector, SUNMatrix JB, void* user,
                           N_Vector, N_Vector, N_Vector) {
  try {
    const ReactorLinearisation* lin = linearisedAt(user, t, y);
    UserData* data = lin->data;
    const int n = data->layout.nvar;
    if (lin->differences) {
      for (int j = 0; j < n; j++) {
        double* column = SUNDenseMatrix_Column(JB, j);
        for (int i = 0; i < n; i++) column[i] = -lin->jac[j + static_cast<long>(i) * n];
      }
      return 0;
    }
    RateJacobianTerms transposed;
    if (lin->kind == LinearSolverKind::sparse) {
      // The forward run's approximation (ignition_jacobian.h): without the
      // third bodies, a third fewer entries and fill-in; Newton converges as
      // fast (n-heptane: as many iterations per step, the pass 9 % faster
      // and its peak memory a quarter lower than with the exact matrix).
      ThirdBodyDerivativesSetting without(data->gas.get(), false);
      const double* u = N_VGetArrayPointer(y);
      RateJacobianTerms approximate;
      reactorPressureAt(data, t);
      reactorRateJacobianTerms(reactorOf(data), u[Layout::Tindex], u + Layout::Yindex, lin->P,
                               data->scratch.dPdt, lin->rates.data(), &approximate);
      negatedTranspose(approximate, &transposed);
      fillSparseJacobian(data, transposed, JB);
    } else {
      negatedTranspose(lin->terms, &transposed);
      expandRateJacobian(transposed, data->layout.nsp, SUNDenseMatrix_Data(JB));
    }
  } catch (Cantera::CanteraError& err) {
    printOut("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}
