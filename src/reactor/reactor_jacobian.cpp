#include "reactor_jacobian.h"

#include <cmath>
#include <vector>

#include "reactor/reactor_equations.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

// With S = sum_k Y_k / W_k, X_k = Y_k / (W_k S) and C the molar
// concentration, the production rates are w(T, C_1..C_n, P) with C_k = X_k C:
// at constant pressure C = P / (R T), at constant volume C = rho0 S and
// P = C R T. The energy equation is dT/dt = (dPdt - Q) / D with
// Q = R T sum_k w_k e_k and D = rho c; the species dY_k/dt = W_k w_k / rho.
void reactorRateJacobian(UserData* data, double T, const double* Y, double P, const double* rates,
                         double* jac) {
  IdealGasMix* gas = data->gas.get();
  const int nsp = data->layout.nsp, nvar = data->layout.nvar;
  const bool cv = data->options.constantVolume;
  const double Rc = phaseGasConstant;

  // Temperature: one forward difference of the rates themselves, through the
  // closure, for every rate type alike (Cantera's derivative in T leaves out
  // some dependences, such as a Blowers-Masel rate's on the reaction
  // enthalpy); it costs one evaluation.
  const double dT = sqrtEps * T;
  double* column = jac + static_cast<long>(data->layout.Tindex) * nvar;
  reactorRates(data, T + dT, Y, P, data->scratch.dPdt, column);
  for (int i = 0; i < nvar; i++) column[i] = (column[i] - rates[i]) / dT;

  setReactorState(data, T, Y, P);
  ReactorPoint p = readReactorPoint(data);
  const double C = gas->molarDensity();
  // The phase keeps 1 / S as the mean molecular weight, unnormalised Y and all.
  const double S = 1.0 / gas->meanMolecularWeight();
  std::vector<double> w(nsp), dwP(nsp), cR(nsp), X(nsp), dwCiX(nsp, 0.0), dw(nsp);
  gas->getNetProductionRates(w.data());
  gas->getNetProductionRates_ddP(dwP.data());
  Eigen::SparseMatrix<double> dwCi = gas->netProductionRates_ddCi();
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

  for (int j = 0; j < nsp; j++) {
    // At constant pressure dC_i/dY_j = C (delta_ij - X_i) / (W_j S); at
    // constant volume dC_i/dY_j = rho0 delta_ij / W_j and dP/dY_j = R T rho0 / W_j.
    const double Wj = gas->molecularWeight(j);
    for (int k = 0; k < nsp; k++) dw[k] = cv ? 0.0 : -dwCiX[k];
    for (Eigen::SparseMatrix<double>::InnerIterator it(dwCi, j); it; ++it) {
      dw[it.row()] += it.value();
    }
    const double scale = cv ? data->initial.rho0 / Wj : C / (Wj * S);
    double* out = jac + static_cast<long>(data->layout.Yindex + j) * nvar;
    for (int k = 0; k < nsp; k++) {
      dw[k] *= scale;
      if (cv) dw[k] += dwP[k] * Rc * T * data->initial.rho0 / Wj;
      // 1 / rho = R T S / P at constant pressure.
      out[data->layout.Yindex + k] =
          gas->molecularWeight(k) / p.rho * (dw[k] + (cv ? 0.0 : w[k] / (S * Wj)));
    }
    // D = P c0 / (R T) at constant pressure, rho0 sum_k Y_k c_k / W_k at
    // constant volume.
    const double dD =
        cv ? data->initial.rho0 * cR[j] * Rc / Wj : p.rho * S * (Rc * cR[j] - c0) / (Wj * S);
    out[data->layout.Tindex] = energyRateChange(data, p, dw.data(), rates[data->layout.Tindex], dD);
  }
}
