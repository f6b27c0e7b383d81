// How a run defines its ignition delay (--ignition DEF): the temperature
// threshold of the delay printed on the "Ignition Delay" line, or one of the
// definitions experiments use. The text alone is read here; the species a
// definition names are found in the mechanism at the gas set-up.
#pragma once

#include <string>

enum class IgnitionKind {
  threshold,     // T-threshold: T reaches T0 + 0.2 (Teq - T0)
  rise,          // T-rise:DT: T reaches T0 + DT
  maxRate,       // max-dTdt, max-dPdt: the largest dQ/dt (Q = T or P)
  peak,          // max:X: the largest mole fraction of X
  maxSlope,      // max-slope:X: the largest dX/dt
  halfMax,       // half-max:X: the first time X reaches half its largest value
  firstStage,    // first-stage: the first stage's peak of dT/dt, before the main ignition
  extrapolated,  // extrapolated:Q: the tangent at Q's steepest rise, back to Q's initial value
};

// The quantity a definition follows: temperature, pressure or one species's
// mole fraction.
enum class IgnitionQuantity { temperature, pressure, species };

struct IgnitionDefinition {
  IgnitionKind kind = IgnitionKind::threshold;
  IgnitionQuantity quantity = IgnitionQuantity::temperature;
  std::string species;               // as given (max:X, max-slope:X, half-max:X, extrapolated:X)
  double rise = 0.0;                 // K, T-rise:DT
  std::string text = "T-threshold";  // as given, for the messages and summary.json
  bool valid = true;                 // false: text names no definition (checkRequest says why)
};

// The definition as the run uses it: the species it follows, found in the
// mechanism (an excited state under one of its spellings, or the ground
// state --proxy names when the mechanism has no excited state).
struct IgnitionTarget {
  int species = -1;   // index of the species followed, -1 for T or P
  std::string proxy;  // the ground state used in place of the excited state named
};

// DEF as --ignition takes it. False, with *why saying what is wrong, for a
// text that names no definition.
bool parseIgnitionDefinition(const std::string& text, IgnitionDefinition* def, std::string* why);

// Whether the definition is the threshold of the "Ignition Delay" line, on
// which the boundary value problem is posed.
inline bool isThresholdDefinition(const IgnitionDefinition& d) {
  return d.kind == IgnitionKind::threshold;
}

// Whether the delay is a peak (or steepest rise) over the run: found only once
// the run has passed it, and its adjoint starts from the peak's own condition.
inline bool isPeakDefinition(const IgnitionDefinition& d) {
  return d.kind == IgnitionKind::maxRate || d.kind == IgnitionKind::peak ||
         d.kind == IgnitionKind::maxSlope || d.kind == IgnitionKind::extrapolated;
}

// Whether the definition follows the pressure (max-dPdt, extrapolated:P).
inline bool followsPressure(const IgnitionDefinition& d) {
  return d.quantity == IgnitionQuantity::pressure;
}

// The list of definitions, for messages and --help.
extern const char* const ignitionDefinitionList;
