// Which stages may run: each gate is set by the stage it names and read by
// the stages after it.
#pragma once

struct Gates {
  // The adiabatic equilibrium lies less than 1 K above T0 (gas set-up): the
  // mixture releases no heat, so the ignition run looks for no ignition.
  bool cannotIgnite = false;
  bool ivpSuccess = false;    // the ignition run reached t1: the boundary value stages
  bool bvpSuccess = false;    // KINSOL converged on an agreeing delay: the sensitivities
  bool sensSuccess = false;   // every S_k so far is a number: ignitionSensitivities.dat
  bool outputFailed = false;  // an output file lost data: exit status 74
};
