#include "reactor_adjoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sunmatrix/sunmatrix_dense.h>

#include "cantera/base/ctexceptions.h"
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
  lin->jac.resize(static_cast<size_t>(n) * n);
  lin->P = reactorPressureAt(data, t);
  const Reactor reactor = reactorOf(data);
  reactorRates(reactor, y[Layout::Tindex], y + Layout::Yindex, lin->P, data->scratch.dPdt,
               lin->rates.data());
  if (!lin->differences) {
    // Exact, whichever derivatives the ignition run's Jacobians take while
    // CVODES integrates checkpoint intervals again (ignition_jacobian.cpp).
    ThirdBodyDerivativesSetting exact(data->gas.get(), true);
    try {
      reactorRateJacobian(reactor, y[Layout::Tindex], y + Layout::Yindex, lin->P,
                          data->scratch.dPdt, lin->rates.data(), lin->jac.data());
    } catch (Cantera::NotImplementedError&) {
      lin->differences = true;
    }
  }
  if (lin->differences) differenceJacobian(data, y, lin->P, lin->rates.data(), lin->jac.data());
  lin->t = t;
  lin->valid = true;
}

int reactorAdjointRhs(double t, N_Vector y, N_Vector yB, N_Vector yBdot, void* user) {
  try {
    const ReactorLinearisation* lin = linearisedAt(user, t, y);
    const int n = lin->data->layout.nvar;
    const double* l = N_VGetArrayPointer(yB);
    double* out = N_VGetArrayPointer(yBdot);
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
    const int n = lin->data->layout.nvar;
    for (int j = 0; j < n; j++) {
      double* column = SUNDenseMatrix_Column(JB, j);
      for (int i = 0; i < n; i++) column[i] = -lin->jac[j + static_cast<long>(i) * n];
    }
  } catch (Cantera::CanteraError& err) {
    printOut("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}
