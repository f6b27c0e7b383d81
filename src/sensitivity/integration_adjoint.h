// The sensitivity phase of --method adjoint: the sensitivities of the
// ignition delay from the adjoint of the time integration itself.
//
// tau is the crossing T(tau) = Tign of the ignition run (the printed delay is
// the end of the step that contains it). For a parameter p of the rates,
//   dtau/dp = -(dT/dp(tau) - dTign/dp) / Tdot(tau),
// and with the terminal condition lambda(tau) = -e_T / Tdot(tau) for the
// adjoint of reactor_adjoint.h,
//   dtau/dp = integral over (0, tau) of lambda . d rates/dp  +  (dTign/dp) / Tdot(tau).
// One backward integration from tau to 0 with CVODES, one quadrature per
// parameter, gives them all:
// - reaction k's rate multiplier m_k (forward and reverse alike): d rates /
//   d ln m_k = reactorSourceTerms(nu_k q_k), so the integrand is
//   q_k (nu_k . g) (production_weights.h), Tign does not depend on m_k, and
//   S_k = (dtau / d ln m_k) / tau;
// - with --thermo, species i's enthalpy of formation: the integrand of
//   thermoIntegrand, and dTign/dHf_i = 0.2 dTeq/dHf_i.
// The quadratures' increments over the backward steps are the windows of
// sensitivityDensity.dat: they add up to S_k.
#pragma once

struct IgnitionCheckpoints;
struct Options;
struct UserData;

// Whether the adjoint takes the definition's own terminal condition
// (adjoint_terminal.h), after a second integration to its event: any
// definition but the threshold, and a volume history.
bool adjointOfDefinition(const Options& o);

// After an ignition run that kept its checkpoints: the backward integration,
// the reaction lines, ignitionSensitivities.dat, the ranked reports,
// sensitivityDensity.dat and (with --thermo) the thermochemistry reports;
// closes both sensitivity files. A run without a crossing, or whose
// integration stopped before t1, says why and computes nothing.
void runIntegrationAdjoint(UserData* data, IgnitionCheckpoints* keep);
