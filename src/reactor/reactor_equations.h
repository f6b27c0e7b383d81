// The homogeneous adiabatic reactor, written once: for one state (T, Y) the
// rates dT/dt and dY_k/dt. The ignition run integrates them (residue); the
// boundary value residual differences over them (residueKS).
#pragma once

class IdealGasMix;

// How a state (T, Y) is closed: at the run's pressure, at its initial
// density, or at the pressure a history imposes at the state's time.
// A moving volume (a volume history) is closed like constant volume, at the
// density of its time, and its work enters the energy equation.
enum class ReactorMode { constantPressure, constantVolume, imposedPressure, movingVolume };

// Whether the mode closes a state by its density.
inline bool closedMode(ReactorMode m) {
  return m == ReactorMode::constantVolume || m == ReactorMode::movingVolume;
}

// What the equations use of a reactor: the gas that evaluates every state,
// the mode, the density of a constant-volume state, and two buffers of nsp
// values for one evaluation. A view; its owner (run_reactor.h for a run)
// keeps all of it alive.
struct Reactor {
  IdealGasMix* gas = nullptr;
  ReactorMode mode = ReactorMode::constantPressure;
  double density = 0.0;        // kg/m3, the density that closes a constant- or moving-volume state
  double* wdot = nullptr;      // kmol/(m3 s), net production rates
  double* energies = nullptr;  // the energies over RT of readReactorPoint
  double volumeRate = 0.0;     // 1/s, (dV/dt)/V of a moving volume
};

// What the gas state contributes to the source terms at one point.
struct ReactorPoint {
  double T = 0.0;             // K
  double rho = 0.0;           // kg/m3
  double c = 0.0;             // J/(kg K): c_v at constant volume, c_p otherwise
  const double* e = nullptr;  // nsp energies over RT: u_k/RT at constant volume, else h_k/RT
};

// Puts (T, Y) on the reactor's gas, closed by its mode: its density at
// constant volume, the pressure P (Pa) otherwise. Y is taken as it stands,
// neither normalised nor clipped.
void setReactorState(const Reactor& r, double T, const double* Y, double P);

// The properties of the gas's current state that the source terms need; the
// energies live in the reactor's buffer until the next call.
ReactorPoint readReactorPoint(const Reactor& r);

// The source terms from molar production rates wdot (kmol/(m3 s)) and the
// pressure-rise rate dPdt (Pa/s):
//
//   dY_k/dt = W_k wdot_k / rho                                 (species k)
//   dT/dt   = (dPdt - R T sum_k wdot_k e_k) / (rho c)          (energy)
//
// with W_k the molecular weight (kg/kmol) and R the gas constant. At constant
// pressure the energy equation balances enthalpy (e_k = h_k/RT, c = c_p) and
// dPdt = 0; under an imposed history the compression work dP/dt enters it; at
// constant volume it balances internal energy (e_k = u_k/RT, c = c_v) and no
// work is done. Linear in wdot for a fixed dPdt, so a rate-of-progress vector
// gives that reaction's share. Writes rates[Tindex] and rates[Yindex + k].
void reactorSourceTerms(const Reactor& r, const ReactorPoint& p, const double* wdot, double dPdt,
                        double* rates);

// The energy equation's derivatives, with D = rho c. Its change for changes
// dw of the production rates (e held) and dD of D:
//   d(dT/dt) = (-R T sum_k e_k dw_k - (dT/dt) dD) / D,
// where rateT is dT/dt itself and eDw = sum_k e_k dw_k.
double energyRateChange(const ReactorPoint& p, double eDw, double rateT, double dD);

// The transpose of the source terms' map from wdot to (dT/dt, dY/dt): the
// weight g_k = lambda_Y_k W_k / rho - lambda_T R T e_k / D that the point's
// multipliers lambda (nvar values) put on each production rate.
void sourceTermsTranspose(const Reactor& r, const ReactorPoint& p, const double* lambda, double* g);

// lambda_T R T / D: the energy equation's share of that weight per unit e_k.
double energyWeight(const ReactorPoint& p, double lambdaT);

// All of it at one state: set the state, read its properties and production
// rates (into the reactor's wdot), and form the source terms; a moving
// volume with its work -P (dV/dt)/V, at the state's own pressure, in place
// of dPdt. Throws
// CanteraError when the gas rejects the state.
void reactorRates(const Reactor& r, double T, const double* Y, double P, double dPdt,
                  double* rates);
