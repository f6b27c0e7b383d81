#include "reactor_jacobian.h"

#include <cmath>
#include <vector>

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/layout.h"

// With S = sum_k Y_k / W_k, X_k = Y_k / (W_k S) and C the molar
// concentration, the production rates are w(T, C_1..C_n, P) with C_k = X_k C:
// at constant pressure C = P / (R T), at constant volume C = rho0 S and
// P = C R T. The energy equation is dT/dt = (dPdt - Q) / D with
// Q = R T sum_k w_k e_k and D = rho c; the species dY_k/dt = W_k w_k / rho.
void reactorRateJacobianTerms(const Reactor& r, double T, const double* Y, double P, double dPdt,
                              const double* rates, RateJacobianTerms* terms) {
  IdealGasMix* gas = r.gas;
  const int nsp = static_cast<int>(gas->nSpecies()), nvar = nsp + 1;
  const bool cv = closedMode(r.mode);
  const bool moving = r.mode == ReactorMode::movingVolume;
  const double Rc = phaseGasConstant;
  const double rho0 = r.density;  // the fixed density of the constant-volume closure

  // Temperature: one forward difference of the rates themselves, through the
  // closure, for every rate type alike (Cantera's derivative in T leaves out
  // some dependences, such as a Blowers-Masel rate's on the reaction
  // enthalpy); it costs one evaluation.
  const double dT = sqrtEps * T;
  std::vector<double>& column = terms->temperatureColumn;
  column.resize(nvar);
  reactorRates(r, T + dT, Y, P, dPdt, column.data());
  for (int i = 0; i < nvar; i++) column[i] = (column[i] - rates[i]) / dT;

  setReactorState(r, T, Y, P);
  ReactorPoint p = readReactorPoint(r);
  const double C = gas->molarDensity();
  // The phase keeps 1 / S as the mean molecular weight, unnormalised Y and all.
  const double S = 1.0 / gas->meanMolecularWeight();
  std::vector<double> w(nsp), dwP(nsp), cR(nsp), X(nsp), dwCiX(nsp, 0.0);
  gas->getNetProductionRates(w.data());
  // Only the constant-volume closure moves the pressure with the state: a
  // rate evaluation spared at constant pressure.
  if (cv) gas->getNetProductionRates_ddP(dwP.data());
  terms->species = gas->netProductionRates_ddCi();
  Eigen::SparseMatrix<double>& dwCi = terms->species;
  dwCi.makeCompressed();  // rows ascending in every column
  gas->getCp_R(cR.data());
  for (int k = 0; k < nsp; k++) {
    X[k] = gas->moleFraction(k);
    if (cv) cR[k] -= 1.0;  // c_v,k / R
  }
  const double c0 = cv ? gas->cv_mole() : gas->cp_mole();
  for (int i = 0; i < dwCi.outerSize(); i++) {
    for (Eigen::SparseMatrix<double>::InnerIterator it(dwCi, i); it; ++it) {
      dwCiX[it.row()] += it.value() * X[it.col()];
    }
  }

  // At constant pressure dC_i/dY_j = C (delta_ij - X_i) / (W_j S); at
  // constant volume dC_i/dY_j = rho0 delta_ij / W_j and dP/dY_j = R T rho0 / W_j.
  // So the production rates change by dw = scale_j (dwCi_.j - dwCiX) at
  // constant pressure, scale_j dwCi_.j + dwP R T rho0 / W_j at constant
  // volume; with 1 / rho = R T S / P at constant pressure, the mass
  // fractions' rates take W_k / rho (dw_k + w_k / (S W_j)) of it. All that is
  // not in a concentration's own column is u_k / W_j.
  double eX = 0.0, eP = 0.0;  // sum_k e_k dwCiX_k, sum_k e_k dwP_k
  terms->u.resize(nsp);
  terms->v.resize(nsp);
  for (int k = 0; k < nsp; k++) {
    const double Wk = gas->molecularWeight(k);
    eX += p.e[k] * dwCiX[k];
    eP += p.e[k] * dwP[k];
    terms->u[k] =
        cv ? Wk * dwP[k] * Rc * T * rho0 / p.rho : Wk * (w[k] - C * dwCiX[k]) / (p.rho * S);
    terms->v[k] = 1.0 / Wk;
  }
  terms->temperatureRow.resize(nsp);
  for (int j = 0; j < nsp; j++) {
    const double Wj = gas->molecularWeight(j);
    const double scale = cv ? rho0 / Wj : C / (Wj * S);
    double eColumn = 0.0;  // sum_k e_k dwCi_kj
    for (Eigen::SparseMatrix<double>::InnerIterator it(dwCi, j); it; ++it) {
      eColumn += p.e[it.row()] * it.value();
      it.valueRef() *= gas->molecularWeight(it.row()) / p.rho * scale;
    }
    const double eDw = scale * (eColumn - (cv ? 0.0 : eX)) + (cv ? eP * Rc * T * rho0 / Wj : 0.0);
    // D = P c0 / (R T) at constant pressure, rho0 sum_k Y_k c_k / W_k at
    // constant volume.
    const double dD = cv ? rho0 * cR[j] * Rc / Wj : p.rho * S * (Rc * cR[j] - c0) / (Wj * S);
    terms->temperatureRow[j] = energyRateChange(p, eDw, rates[Layout::Tindex], dD);
    // A moving volume's work -P V'/V moves with the pressure, dP/dY_j =
    // rho R T / W_j (its change with T is in the difference above).
    if (moving) terms->temperatureRow[j] -= r.volumeRate * rho0 * Rc * T / Wj / (p.rho * p.c);
  }
}

void expandRateJacobian(const RateJacobianTerms& terms, int nsp, double* jac) {
  const int nvar = nsp + 1;
  for (int i = 0; i < nvar; i++) {
    jac[i + static_cast<long>(Layout::Tindex) * nvar] = terms.temperatureColumn[i];
  }
  for (int j = 0; j < nsp; j++) {
    double* out = jac + static_cast<long>(Layout::Yindex + j) * nvar;
    out[Layout::Tindex] = terms.temperatureRow[j];
    for (int k = 0; k < nsp; k++) out[Layout::Yindex + k] = terms.u[k] * terms.v[j];
    for (Eigen::SparseMatrix<double>::InnerIterator it(terms.species, j); it; ++it) {
      out[Layout::Yindex + it.row()] += it.value();
    }
  }
}

void reactorRateJacobian(const Reactor& r, double T, const double* Y, double P, double dPdt,
                         const double* rates, double* jac) {
  RateJacobianTerms terms;
  reactorRateJacobianTerms(r, T, Y, P, dPdt, rates, &terms);
  expandRateJacobian(terms, static_cast<int>(r.gas->nSpecies()), jac);
}
