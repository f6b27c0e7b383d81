// Reference results computed independently with Cantera's own reactor network.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/run_case.h"

struct ReferenceCase {
  std::string mechanism;
  std::string composition;
  double T0;    // K
  double Patm;  // atm
  bool constantVolume;
  // Not 0 (and not at constant volume): the pressure is imposed and rises
  // linearly, P(t) = Patm + rampAtmPerSecond t, as tausens -d with a dPdt.dat
  // of that line.
  double rampAtmPerSecond = 0.0;
  std::string phase = "";  // "" for the mechanism's first
  // Not empty (and not at constant volume): the volume follows these rows
  // (s, any unit), through a wall whose velocity is the derivative of the
  // rows' Steffen spline, as tausens --volume-history; endOfCompression (s)
  // starts the threshold's and the peaks' search.
  std::vector<std::pair<double, double>> volumeHistory = {};
  double endOfCompression = 0.0;
};

// T0 + 0.2 (Teq - T0) with Cantera's adiabatic equilibrium (HP, or UV).
double referenceIgnitionTemperature(const ReferenceCase& c);

// Time at which Cantera's IdealGasConstPressureReactor (IdealGasReactor for
// constant volume; under a ramp, the constant-pressure reactor whose
// pressure follows the ramp and whose energy equation gains V dP/dt) first
// reaches Tign, interpolated linearly inside the step;
// reaction `rxn` (if >= 0) runs `multiplier` times its rate. NaN if never.
double referenceIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                              int rxn = -1, double multiplier = 1.0, double tEnd = 1.0);

// The same with every reaction of `rxns` (a duplicate group, say) running
// `multiplier` times its rate.
double referenceGroupIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                                   const std::vector<int>& rxns, double multiplier,
                                   double tEnd = 1.0);

// The case with species `species`'s enthalpy of formation raised by dH
// (J/kmol) in both ranges of its NASA polynomials, installed with Cantera's
// modifySpecies: its ignition temperature and delay, as above.
struct ShiftedReference {
  double Tign;   // K
  double delay;  // s
};
ShiftedReference referenceShiftedIgnition(const ReferenceCase& c, const std::string& species,
                                          double dH, double rtol, double atol);

// Central brute-force S_k = d ln tau / d ln m_k of reactions 0 .. nrxns - 1:
// multipliers 1 +- h, relative tolerance rtol, absolute 1e-20.
std::map<int, double> referenceSensitivities(const ReferenceCase& c, int nrxns, double h = 1e-3,
                                             double rtol = 1e-12);

// A test expectation: the printed S_k of the `top` reactions largest in the
// reference agree with it within `rtol` relative.
void expectTopAgree(const std::map<int, double>& printed, const std::map<int, double>& reference,
                    int top, double rtol);

// The imposed-pressure case of the brute-force comparisons: H2/air on
// h2o2.yaml at 1100 K, the pressure rising linearly from 2 atm at 1e4 atm/s
// until 2e-4 s: the tausens run (-d, without its dPdt.dat), the reference
// and the dPdt.dat (Steffen's spline of a line is the line itself).
struct RampCase {
  RunCase run;
  ReferenceCase reference;
  std::string history;
};
RampCase h2AirRamp();

// Under c's volume history: the temperatures of the frozen mixture
// compressed isentropically from (T0, P) to V(t)/V(0) at the times `t`.
std::vector<double> isentropicTemperatures(const ReferenceCase& c, const std::vector<double>& t);

// The delays of the ignition definitions on Cantera's reactor network for
// `c`: its dense output (ReactorNet::advance, CVODES's interpolant) on a
// uniform grid of `points` times up to tEnd, the rates by central
// differences on that grid and each extremum at the vertex of the parabola
// through its three grid values. Keys as --ignition writes them: "T-rise:DT"
// for the `rise` given, "max-dTdt", "max-dPdt", "max:X", "max-slope:X",
// "half-max:X", "extrapolated:T", "extrapolated:P", "extrapolated:X" for
// the species X given, and "first-stage": the first local maximum of dT/dt
// before its largest after which dT/dt falls to half of it, T having risen
// by 1 K; "T-threshold": T0 + 0.2 (Teq - T0), with T0 and Teq (its
// adiabatic equilibrium at constant volume) those of the grid's state at the
// end of compression under a volume history; NaN where the grid holds no
// interior extremum. Under a volume history endOfCompression must be a grid
// time, and the search for a peak starts there.
std::map<std::string, double> referenceDefinitionDelays(const ReferenceCase& c, double tEnd,
                                                        int points, double rise,
                                                        const std::string& species,
                                                        double rtol = 1e-12, int rxn = -1,
                                                        double multiplier = 1.0);

// Central brute-force S_k = d ln tau / d ln m_k of `definition` on the grid
// of referenceDefinitionDelays, multipliers 1 +- h, for the reactions `rxns`.
std::map<int, double> referenceDefinitionSensitivities(
    const ReferenceCase& c, const std::string& definition, double tEnd, int points, double rise,
    const std::string& species, const std::vector<int>& rxns, double h = 1e-2);
