// Sensitivities of the ignition delay to the species' enthalpies of
// formation, d ln tau / d Hf_i, from the adjoint lambda of the reaction
// sensitivities.
//
// A shift dH of species i's enthalpy of formation moves its h_i, u_i and
// standard Gibbs energy alike, and brute force would see it in three places:
// - the energy equation: e_i grows by dH / (R T), so the temperature rate by
//   -wdot_i dH / (rho c);
// - the equilibrium constants: Kc_j falls by exp(-nu_ij dH / (R T)), so the
//   reverse rate of progress of reaction j grows by exp(nu_ij dH / (R T)),
//   and wdot by -sum_j nu_j nu_ij qr_j dH / (R T) (irreversible reactions
//   have qr_j = 0);
// - the adiabatic equilibrium, hence Tign = T0 + 0.2 (Teq - T0): the end
//   condition of the last grid point, T = Tign, whose temperature (the last
//   sample's, just past the threshold) is taken to move with the threshold.
// The first two give the residual derivative at every point from its rates
// of progress; the third comes from the linearised adiabatic equilibrium.
// Rates whose expression depends on the reaction
// enthalpy (Blowers-Masel) are taken as they stand: a note says so.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>

#include "core/results.h"
#include "sensitivity/rate_sensitivities.h"

struct UserData;

// Joules per kmol in a kJ/mol: the unit of the reported values.
constexpr double kilojoulePerMole = 1e6;

// The reverse rates of progress at every grid point (nrxns per point, point 0
// unused). Returns 0, or -1 on a CanteraError (printed).
int reverseRatesOfProgress(UserData* data, N_Vector u, std::vector<double>* qr);

// dTeq/dHf_i for every species (K per J/kmol), from the adiabatic
// equilibrium of the initial state (Cantera's, as the gas set-up finds it)
// linearised in its element potentials, total moles (at constant pressure)
// and temperature: one small system, one right-hand side per species. Zero
// for a species absent at equilibrium. Throws CanteraError, also when the
// system is singular.
std::vector<double> equilibriumTemperatureDerivatives(UserData* data);

// The adiabatic equilibrium temperature of the initial state with the gas's
// current thermo, found as the gas set-up finds it.
double equilibriumTemperature(UserData* data);

// lambda . d rates / d Hf_i (per J/kmol) at one state for every species i
// (nsp values into out): the energy and equilibrium-constant parts above,
// for a state of properties p, net and reverse rates of progress q and qr,
// G = nu_k . g for every reaction (production_weights.h) and lambdaT the
// adjoint of its temperature.
void thermoIntegrand(const UserData* data, const Eigen::SparseMatrix<double>& nu,
                     const ReactorPoint& p, const double* q, const double* qr, const double* G,
                     double lambdaT, double* out);

// d ln tau / d Hf_i (per kJ/mol) for every species from lambda, with the
// equilibrium part from dTeq (all zeros leaves it out).
std::vector<double> thermoSensitivities(const UserData* data, const PointChemistry& chem,
                                        const std::vector<double>& qr, N_Vector u,
                                        const double* lambda, const std::vector<double>& dTeq);

// The block on standard output: a header line and the first `count` species.
std::string thermoSummary(const std::vector<RankedSensitivity>& ranked, int count);

// thermoSensitivities.dat: one line per species in mechanism order.
std::string thermoSensitivitiesTable(const std::vector<double>& values,
                                     const std::vector<std::string>& names);

// thermo-sensitivities.csv: a header line, then one row per species in rank order.
std::string thermoSensitivitiesCsv(const std::vector<RankedSensitivity>& ranked);

// With --thermo after a successful sensitivity phase: computes the values,
// prints the block, stages both files for the teardown's commit and keeps the ranking for
// the summary. A CanteraError is printed and leaves the thermochemistry out.
void reportThermoSensitivities(UserData* data, const PointChemistry& chem, N_Vector u,
                               const double* lambda);

// The same report for values that `sensitivities` gives from dTeq (the
// adjoint of the integration has its own).
void reportThermoSensitivitiesFrom(
    UserData* data,
    const std::function<std::vector<double>(const std::vector<double>& dTeq)>& sensitivities);
