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
#include "reactor/reactor_mode.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "core/rate_errors.h"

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

// The factors of J at (T, Y): the algebra of reactorRateJacobianTerms
// (reactor_jacobian.cpp), with the species part's products taken through
// nu and dq/dC instead of Cantera's dwdot/dC = nu dq/dC. The temperature's
// column last, so that the rate constants are evaluated at T once and at
// T + dT once. Keeps the state's rates, its rates of progress and properties.
void factorRateJacobian(ReactorLinearisation* lin, double T, const double* Y) {
  UserData* data = lin->data;
  const Reactor r = reactorOf(data);
  IdealGasMix* gas = r.gas;
  FactoredRateJacobian* f = &lin->factors;
  const int nsp = data->layout.nsp, nvar = data->layout.nvar, nrxns = data->layout.nrxns;
  const bool cv = closedMode(r.mode);
  const bool moving = r.mode == ReactorMode::movingVolume;
  const double Rc = phaseGasConstant, rho0 = r.density;
  const double* rates = lin->rates.data();

  setReactorState(r, T, Y, lin->P);
  ReactorPoint p = readReactorPoint(r);
  const double C = gas->molarDensity();
  const double S = 1.0 / gas->meanMolecularWeight();
  std::vector<double> w(nsp), dwP(nsp, 0.0), cR(nsp), X(nsp), Ge(nrxns), qX(nrxns);
  gas->getNetProductionRates(w.data());
  // The rates themselves, as reactorRates forms them (a moving volume's work
  // at the state's own pressure).
  reactorSourceTerms(r, p, w.data(), moving ? -gas->pressure() * r.volumeRate : data->scratch.dPdt,
                     lin->rates.data());
  if (cv) gas->getNetProductionRates_ddP(dwP.data());
  lin->q.resize(nrxns);
  gas->getNetRatesOfProgress(lin->q.data());
  f->ropDerivatives = gas->netRatesOfProgress_ddCi();
  Eigen::SparseMatrix<double>& dq = f->ropDerivatives;
  dq.makeCompressed();
  gas->getCp_R(cR.data());
  for (int k = 0; k < nsp; k++) {
    X[k] = gas->moleFraction(k);
    if (cv) cR[k] -= 1.0;
  }
  const double c0 = cv ? gas->cv_mole() : gas->cp_mole();
  lin->energies.assign(p.e, p.e + nsp);
  lin->density = p.rho;
  lin->heatCapacity = p.c;

  // dwCiX = nu (dq/dC X), and nu^T e for the energy's row.
  for (int j = 0; j < nsp; j++) {
    for (Eigen::SparseMatrix<double>::InnerIterator it(dq, j); it; ++it) {
      qX[it.row()] += it.value() * X[j];
    }
  }
  std::vector<double> dwCiX(nsp, 0.0);
  for (int r = 0; r < nrxns; r++) {
    for (Eigen::SparseMatrix<double>::InnerIterator it(lin->nu, r); it; ++it) {
      dwCiX[it.row()] += it.value() * qX[r];
      Ge[r] += it.value() * p.e[it.row()];
    }
  }
  double eX = 0.0, eP = 0.0;
  f->u.resize(nsp);
  f->v.resize(nsp);
  f->rowWeight.resize(nsp);
  f->columnScale.resize(nsp);
  f->temperatureRow.resize(nsp);
  for (int k = 0; k < nsp; k++) {
    const double Wk = gas->molecularWeight(k);
    eX += p.e[k] * dwCiX[k];
    eP += p.e[k] * dwP[k];
    f->u[k] = cv ? Wk * dwP[k] * Rc * T * rho0 / p.rho : Wk * (w[k] - C * dwCiX[k]) / (p.rho * S);
    f->v[k] = 1.0 / Wk;
    f->rowWeight[k] = Wk / p.rho;
  }
  for (int j = 0; j < nsp; j++) {
    const double Wj = gas->molecularWeight(j);
    const double scale = cv ? rho0 / Wj : C / (Wj * S);
    double eColumn = 0.0;  // sum_k e_k dwdot_k/dC_j
    for (Eigen::SparseMatrix<double>::InnerIterator it(dq, j); it; ++it) {
      eColumn += Ge[it.row()] * it.value();
    }
    const double eDw = scale * (eColumn - (cv ? 0.0 : eX)) + (cv ? eP * Rc * T * rho0 / Wj : 0.0);
    const double dD = cv ? rho0 * cR[j] * Rc / Wj : p.rho * S * (Rc * cR[j] - c0) / (Wj * S);
    f->temperatureRow[j] = energyRateChange(p, eDw, rates[Layout::Tindex], dD);
    // A moving volume's work -P V'/V moves with the pressure (reactor_jacobian.cpp).
    if (moving) f->temperatureRow[j] -= r.volumeRate * rho0 * Rc * T / Wj / (p.rho * p.c);
    f->columnScale[j] = scale;
  }

  const double dT = sqrtEps * T;
  std::vector<double>& column = f->temperatureColumn;
  column.resize(nvar);
  reactorRates(r, T + dT, Y, lin->P, data->scratch.dPdt, column.data());
  for (int i = 0; i < nvar; i++) column[i] = (column[i] - rates[i]) / dT;
}

// out = -J^T l from J's factors, in O(entries).
void negatedTransposedProduct(ReactorLinearisation* lin, const double* l, double* out) {
  const FactoredRateJacobian& J = lin->factors;
  const int nsp = static_cast<int>(J.temperatureRow.size());
  const double* lY = l + Layout::Yindex;
  double T = 0.0, uY = 0.0;
  for (int i = 0; i <= nsp; i++) T += J.temperatureColumn[i] * l[i];
  for (int k = 0; k < nsp; k++) uY += J.u[k] * lY[k];
  out[Layout::Tindex] = -T;
  // G = nu^T diag(rowWeight) lY, then dq/dC^T G.
  std::vector<double>& G = lin->work;
  G.assign(lin->nu.outerSize(), 0.0);
  for (int r = 0; r < lin->nu.outerSize(); r++) {
    double sum = 0.0;
    for (Eigen::SparseMatrix<double>::InnerIterator it(lin->nu, r); it; ++it) {
      sum += it.value() * J.rowWeight[it.row()] * lY[it.row()];
    }
    G[r] = sum;
  }
  for (int j = 0; j < nsp; j++) {
    double species = 0.0;
    for (Eigen::SparseMatrix<double>::InnerIterator it(J.ropDerivatives, j); it; ++it) {
      species += it.value() * G[it.row()];
    }
    out[Layout::Yindex + j] =
        -(J.temperatureRow[j] * l[Layout::Tindex] + J.columnScale[j] * species + J.v[j] * uY);
  }
}

ReactorLinearisation* linearisedAt(void* user, double t, N_Vector y) {
  auto* lin = static_cast<ReactorLinearisation*>(user);
  lineariseReactor(lin, t, N_VGetArrayPointer(y));
  return lin;
}

}  // namespace

double reactorPressureAt(UserData* data, double t) { return closeReactorAt(data, t); }

void lineariseReactor(ReactorLinearisation* lin, double t, const double* y) {
  if (lin->valid && lin->t == t) return;
  UserData* data = lin->data;
  const int n = data->layout.nvar;
  lin->valid = false;
  lin->rates.resize(n);
  lin->P = reactorPressureAt(data, t);
  const Reactor reactor = reactorOf(data);
  if (!lin->differences) {
    // Exact, whichever derivatives the ignition run's Jacobians take while
    // CVODES integrates checkpoint intervals again (ignition_jacobian.cpp).
    ThirdBodyDerivativesSetting exact(data->gas.get(), true);
    try {
      factorRateJacobian(lin, y[Layout::Tindex], y + Layout::Yindex);
    } catch (Cantera::NotImplementedError&) {
      lin->differences = true;
    }
  }
  if (lin->differences) {
    reactorRates(reactor, y[Layout::Tindex], y + Layout::Yindex, lin->P, data->scratch.dPdt,
                 lin->rates.data());
    lin->jac.resize(static_cast<size_t>(n) * n);
    differenceJacobian(data, y, lin->P, lin->rates.data(), lin->jac.data());
    setReactorState(reactor, y[Layout::Tindex], y + Layout::Yindex, lin->P);
    const ReactorPoint p = readReactorPoint(reactor);
    lin->q.resize(data->layout.nrxns);
    data->gas->getNetRatesOfProgress(lin->q.data());
    lin->energies.assign(p.e, p.e + data->layout.nsp);
    lin->density = p.rho;
    lin->heatCapacity = p.c;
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
    ReactorLinearisation* lin = linearisedAt(user, t, y);
    const int n = lin->data->layout.nvar;
    const double* l = N_VGetArrayPointer(yB);
    double* out = N_VGetArrayPointer(yBdot);
    if (!lin->differences) {
      negatedTransposedProduct(lin, l, out);
      return 0;
    }
    for (int m = 0; m < n; m++) {
      const double* column = lin->jac.data() + static_cast<long>(m) * n;
      double dot = 0.0;
      for (int i = 0; i < n; i++) dot += column[i] * l[i];
      out[m] = -dot;
    }
  } catch (Cantera::CanteraError& err) {
    reportRateError(static_cast<ReactorLinearisation*>(user)->data, err);
    return -1;
  }
  return 0;
}

int reactorAdjointJacobian(double t, N_Vector y, N_Vector, N_Vector, SUNMatrix JB, void* user,
                           N_Vector, N_Vector, N_Vector) {
  try {
    ReactorLinearisation* lin = linearisedAt(user, t, y);
    UserData* data = lin->data;
    const int n = data->layout.nvar;
    if (lin->differences) {
      for (int j = 0; j < n; j++) {
        double* column = SUNDenseMatrix_Column(JB, j);
        for (int i = 0; i < n; i++) column[i] = -lin->jac[j + static_cast<long>(i) * n];
      }
      return 0;
    }
    // The sparse kind takes the forward run's approximation
    // (ignition_jacobian.h): without the third bodies, a third fewer entries
    // and fill-in; Newton converges as fast (n-heptane: as many iterations
    // per step, the pass 9 % faster and its peak memory a quarter lower than
    // with the exact matrix). The dense kind the exact derivatives.
    const bool sparse = lin->kind == LinearSolverKind::sparse;
    ThirdBodyDerivativesSetting setting(data->gas.get(), !sparse);
    const double* u = N_VGetArrayPointer(y);
    RateJacobianTerms terms, transposed;
    reactorPressureAt(data, t);
    reactorRateJacobianTerms(reactorOf(data), u[Layout::Tindex], u + Layout::Yindex, lin->P,
                             data->scratch.dPdt, lin->rates.data(), &terms);
    negatedTranspose(terms, &transposed);
    if (sparse) {
      fillSparseJacobian(data, transposed, JB);
    } else {
      expandRateJacobian(transposed, data->layout.nsp, SUNDenseMatrix_Data(JB));
    }
  } catch (Cantera::CanteraError& err) {
    reportRateError(static_cast<ReactorLinearisation*>(user)->data, err);
    return -1;
  }
  return 0;
}

ReactorPoint linearisedPoint(const ReactorLinearisation& lin, double T) {
  ReactorPoint p;
  p.T = T;
  p.rho = lin.density;
  p.c = lin.heatCapacity;
  p.e = lin.energies.data();
  return p;
}
