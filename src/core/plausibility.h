// Values the solvers would take but that are far likelier a slip than what
// was meant: a pressure in Pa given where atm are expected, a temperature
// outside the mechanism's thermodynamic data (a run would extrapolate them).
// Both are refused unless --force (the pressure by checkRequest,
// run/run_request.h); usage.md lists the bounds.
#pragma once

class IdealGasMix;
struct UserData;

// K: the temperatures that the thermodynamic data of every species cover,
// from the highest of their lower limits to the lowest of their upper ones
// (lo > hi when they share none).
struct TemperatureRange {
  double lo, hi;
};
TemperatureRange thermoRange(const IdealGasMix& gas);

// T0 within thermoRange of the record's gas, loaded from `mech` (or
// --force). Returns true, or false after saying on stderr what to give.
bool plausibleTemperature(const UserData* data, const char* mech);
