/*
 * Evaluates the right-hand side in a fixed order: closeReactorAt fills the scratch for t,
 * reactorOf builds its view from that, and reactorRates writes ydot.
 */
#include "residue.h"

#include <cstdio>

#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "pressure/pressure_history.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_mode.h"
#include "reactor/run_reactor.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "core/rate_errors.h"

int residue(double t, N_Vector y, N_Vector ydot, void* user_data) {
  UserData* data = static_cast<UserData*>(user_data);
  const double* yv = N_VGetArrayPointer(y);
  const double T = yv[data->layout.Tindex];
  try {
    const double P = closeReactorAt(data, t);
    const Reactor reactor = reactorOf(data);
    if (reactor.mode == ReactorMode::imposedPressure) data->scratch.P = P;
    reactorRates(reactor, T, yv + data->layout.Yindex, data->scratch.P, data->scratch.dPdt,
                 N_VGetArrayPointer(ydot));
    // Has to follow reactorRates, since molarDensity reads the state that call put on the gas.
    if (closedMode(reactor.mode)) {
      // The pressure of the state just evaluated, for its output.dat row.
      data->scratch.P = data->gas->molarDensity() * gasConstant * T;
    }
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    // CVODE takes a negative return as unrecoverable and stops; a positive one would make it retry
    // with a smaller step.
    return -1;
  }
  return 0;
}
