// The derivatives of the reactor rates (reactor_equations.h) with respect to
// the state (T, Y): the mass fractions' from Cantera's analytic derivatives by
// species concentration, the temperature's from one difference of the rates.
// Two rate evaluations per state instead of one per state variable.
#pragma once

struct UserData;

// jac[i + m nvar] = d rates_i / d u_m at (T, Y) closed as setReactorState
// closes it (pressure P, or the density rho0 at constant volume), with u and
// rates in the state layout (T at Tindex, Y_k at Yindex + k), and rates those
// of reactorRates at that state with the record's dPdt. Y is taken as it
// stands: the mole fractions and the density follow it unnormalised, as the
// rates do. Throws CanteraError (NotImplementedError for rate types without
// derivatives); the gas's state is left as some state near (T, Y).
void reactorRateJacobian(UserData* data, double T, const double* Y, double P, const double* rates,
                         double* jac);
