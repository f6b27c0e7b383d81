/*
 * Turns the reaction adjoint into sensitivities to the species' enthalpies of formation, then
 * ranks, prints and stages them. Two contributions meet in the final sum: an integral over the
 * grid points, which needs the net and reverse rates of progress there, and an end term, which
 * needs the derivative of the equilibrium temperature. The reporter computes that derivative and
 * hands it to a callback that supplies the values. The equilibrium and reverse-rate steps both
 * work by setting the state of the run's one gas object, so a caller cannot count on its state
 * being kept. An exception in the reporter's calculation drops this report and lets the run
 * continue.
 */
#include "thermo_sensitivities.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include <Eigen/Dense>

#include "core/console.h"
#include "core/diagnostics.h"
#include "bvp/residue_ks.h"
#include "cantera/base/ct_defs.h"
#include "cantera/base/ctexceptions.h"
#include "reactor/reactor_equations.h"
#include "reactor/run_reactor.h"
#include "core/output_commit.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "sensitivity/production_weights.h"
#include "sensitivity/ranked_report.h"
#include "core/output_names.h"

// The adiabatic equilibrium temperature of the initial state with the gas's
// current thermo, found as the gas set-up finds it.
double equilibriumTemperature(UserData* data) {
  IdealGasMix* gas = data->gas.get();
  gas->setState_TPY(data->options.T0, data->options.P, values(data->initial.Y0));
  // Leaves the gas in the equilibrium state, which equilibriumTemperatureDerivatives relies on.
  gas->equilibrateAdiabatic(data->options.constantVolume);
  return gas->temperature();
}

namespace {

bool hasEnthalpyDependentRates(UserData* data) {
  for (int k = 0; k < data->layout.nrxns; k++) {
    if (data->gas->reactionRateType(k) == "Blowers-Masel") return true;
  }
  return false;
}

}  // namespace

int reverseRatesOfProgress(UserData* data, N_Vector u, std::vector<double>* qr) {
  const Layout& L = data->layout;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  // The zeros stay in row 0, since the loop starts at point 1.
  qr->assign(static_cast<size_t>(L.npts) * L.nrxns, 0.0);
  const GridPoints<double> reverse(qr->data(), L.nrxns);
  try {
    for (int h = 1; h < L.npts; h++) {
      // The state must be set before the rates are read, because the gas gives them for its
      // current state.
      setReactorState(reactorOf(data), points.T(h), &points.Y(h, 0),
                      pointPressure(data, h, points.point(h)));
      data->gas->getRevRatesOfProgress(reverse.point(h));
    }
  } catch (Cantera::CanteraError& err) {
    printResult("Error:\n%s\n", err.what());
    // qr may be filled only up to the failing point, so the caller must discard it.
    return -1;
  }
  return 0;
}

std::vector<double> equilibriumTemperatureDerivatives(UserData* data) {
  const int nsp = data->layout.nsp;
  IdealGasMix* gas = data->gas.get();
  // This call must come before the reads below, which take composition, enthalpies and heat
  // capacities from the equilibrium state it leaves behind.
  const double Teq = equilibriumTemperature(data);
  std::vector<double> Y(nsp), w(nsp), c(nsp);
  gas->getMassFractions(Y.data());
  gas->getEnthalpy_RT(w.data());
  gas->getCp_R(c.data());
  const bool cv = data->options.constantVolume;
  std::vector<double> n(nsp);  // kmol per kg
  for (int k = 0; k < nsp; k++) {
    n[k] = Y[k] / gas->molecularWeight(k);
    // For an ideal gas h = u + RT and cp = cv + R, so one unit comes off each dimensionless value.
    if (cv) {
      w[k] -= 1.0;  // u/RT
      c[k] -= 1.0;  // cv/R
    }
  }
  // The elements the mixture has: those it lacks have no potential.
  std::vector<int> elements;
  // An absent element would add a row of zeros and make A singular.
  for (size_t m = 0; m < gas->nElements(); m++) {
    double b = 0.0;
    for (int k = 0; k < nsp; k++) b += gas->nAtoms(k, m) * n[k];
    if (b > 0.0) elements.push_back(static_cast<int>(m));
  }
  // Unknowns: the element potentials' changes, then (at constant pressure)
  // d ln N, then dT / T; rows: the element balances, (the total moles,) the
  // energy balance.
  const int E = static_cast<int>(elements.size());
  // With three elements the system has 5 unknowns at constant pressure (lnN 3, tRow 4) and 4 at
  // constant volume (tRow 3). There lnN equals tRow, so each use of lnN needs its !cv guard or it
  // would overwrite the temperature's entries.
  const int lnN = E, tRow = cv ? E : E + 1, size = tRow + 1;
  auto a = [&](int k, int j) { return gas->nAtoms(k, elements[j]); };
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(size, size);
  for (int k = 0; k < nsp; k++) {
    // A species with no moles adds nothing to any balance.
    if (n[k] == 0.0) continue;
    // d ln n_k = sum_m a_km dpi_m (+ d ln N) + w_k dT/T (- dH/RT for k = i)
    std::vector<double> col(size, 0.0);
    for (int j = 0; j < E; j++) col[j] = a(k, j);
    if (!cv) col[lnN] = 1.0;
    col[tRow] = w[k];
    for (int j = 0; j < E; j++) {
      for (int l = 0; l < size; l++) A(j, l) += a(k, j) * n[k] * col[l];
    }
    if (!cv) {
      for (int l = 0; l < size; l++) A(lnN, l) += n[k] * col[l];
    }
    // The energy balance divided by RT: changes in the moles carry w_k, and the temperature's own
    // effect enters through the heat capacity added to the diagonal below.
    for (int l = 0; l < size; l++) A(tRow, l) += w[k] * n[k] * col[l];
    A(tRow, tRow) += n[k] * c[k];
  }
  if (!cv) A(lnN, lnN) = 0.0;  // sum_k n_k = N: d ln N drops out of its own row
  // Per species i and unit dH / RT: the right-hand sides.
  const double* Y0 = values(data->initial.Y0);
  Eigen::MatrixXd B = Eigen::MatrixXd::Zero(size, nsp);
  for (int i = 0; i < nsp; i++) {
    // The shift lowers d ln n_i by dH / RT; moved to the right-hand side, that term changes sign
    // and appears in each balance with species i's share.
    for (int j = 0; j < E; j++) B(j, i) = a(i, j) * n[i];
    if (!cv) B(lnN, i) = n[i];
    // The shift raises the initial mixture's energy by the initial moles of i and the equilibrium
    // mixture's by n[i]; the last term comes from the change in n[i] itself.
    B(tRow, i) = Y0[i] / gas->molecularWeight(i) - n[i] + w[i] * n[i];
  }
  // Full pivoting reveals the rank, so a singular system is caught here instead of yielding
  // meaningless temperatures.
  Eigen::FullPivLU<Eigen::MatrixXd> lu(A);
  if (!lu.isInvertible()) {
    throw Cantera::CanteraError("equilibriumTemperatureDerivatives",
                                "singular linearised equilibrium");
  }
  Eigen::MatrixXd X = lu.solve(B);
  const double RT = phaseGasConstant * Teq;
  std::vector<double> dTeq(nsp);
  // X holds dT / T per unit of dH / RT, so Teq / RT converts it to kelvin per J/kmol.
  for (int i = 0; i < nsp; i++) dTeq[i] = Teq * X(tRow, i) / RT;
  return dTeq;
}

void thermoIntegrand(const UserData* data, const Eigen::SparseMatrix<double>& nu,
                     const ReactorPoint& p, const double* q, const double* qr, const double* G,
                     double lambdaT, double* out) {
  const int nsp = data->layout.nsp;
  std::vector<double> wdot(nsp, 0.0), priced(nsp, 0.0);
  // Columns of nu are reactions and rows are species, so one pass over the nonzero entries builds
  // both sums.
  for (int j = 0; j < nu.outerSize(); j++) {
    // Zero for an irreversible reaction, whose equilibrium constant plays no part.
    const double v = qr[j] * G[j];
    for (Eigen::SparseMatrix<double>::InnerIterator it(nu, j); it; ++it) {
      wdot[it.row()] += it.value() * q[j];
      priced[it.row()] += it.value() * v;
    }
  }
  const double RT = phaseGasConstant * p.T;
  // The shift enters e_i as dH / (R_c T).
  const double energy = energyWeight(p, lambdaT) / RT;
  for (int i = 0; i < nsp; i++) {
    // With priced 2, RT 4, energy 0.5 and wdot 3 this gives -0.5 - 1.5 = -2.
    out[i] = -priced[i] / RT - energy * wdot[i];
  }
}

std::vector<double> thermoSensitivities(const UserData* data, const PointChemistry& chem,
                                        const std::vector<double>& qr, N_Vector u,
                                        const double* lambda, const std::vector<double>& dTeq) {
  const Layout& L = data->layout;
  const int nsp = L.nsp, nrxns = L.nrxns;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  // lambda has the same layout as u, so the same accessors pick out the adjoint of each unknown.
  const auto adjoint = L.points(lambda);
  const GridPoints<const double> reverse(qr.data(), nrxns);
  std::vector<double> S(nsp, 0.0), g(nsp), G(nrxns), terms(nsp);
  for (int h = 1; h < data->layout.npts; h++) {
    // g, then G, then the terms: each call reads what the one before it wrote for this point.
    productionWeights(data, chem, h, lambda, g.data());
    reactionWeights(chem, g.data(), G.data());
    thermoIntegrand(data, chem.nu, chem.point(h), chem.rates(h), reverse.point(h), G.data(),
                    adjoint.T(h), terms.data());
    const double tauH = points.tau(h);
    for (int i = 0; i < nsp; i++) {
      S[i] += tauH * terms[i];
    }
  }
  // The end condition T = Tlast at the last point, Tlast taken to move with
  // Tign: b = dTign/dHf there.
  const double lambdaEnd = adjoint.tau(L.npts - 1);
  const double tau = points.tau(0);
  for (int i = 0; i < nsp; i++) {
    // The sum is per J/kmol until the last factor. With an integral of 3e-12, an end term of 1e-12
    // and a tau of 1e-3, the result is 4e-12 / 1e-3 * 1e6 = 4e-3 per kJ/mol.
    S[i] = (S[i] + lambdaEnd * ignitionFraction * dTeq[i]) / tau * kilojoulePerMole;
  }
  return S;
}

std::string thermoSummary(const std::vector<RankedSensitivity>& ranked, int count) {
  return rankedBlock(ranked, count, "species by |d ln tau / d Hf|",
                     "rank, species, name, d ln tau / d Hf per kJ/mol");
}

std::string thermoSensitivitiesTable(const std::vector<double>& values,
                                     const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < values.size(); i++) {
    // Holds only the index and the number; the name goes straight into text, so its length cannot
    // overrun the buffer.
    char line[64];
    snprintf(line, sizeof line, "%d\t\"", static_cast<int>(i));
    text += line;
    // Right-aligns short names: "H2" gets 13 spaces, and a name of 15 or more characters is kept
    // whole.
    if (names[i].size() < 15) text.append(15 - names[i].size(), ' ');
    text += names[i];
    snprintf(line, sizeof line, "\"\t%15.6e\n", values[i]);
    text += line;
  }
  return text;
}

std::string thermoSensitivitiesCsv(const std::vector<RankedSensitivity>& ranked) {
  return rankedCsv("rank,species,name,dlntau_dHf", ranked);
}

void reportThermoSensitivities(UserData* data, const PointChemistry& chem, N_Vector u,
                               const double* lambda) {
  std::vector<double> qr;
  if (reverseRatesOfProgress(data, u, &qr) != 0) {
    printResult("Thermochemistry sensitivities skipped\n");
    return;
  }
  // qr is captured by reference and outlives the call, since the callback runs before the reporter
  // returns.
  reportThermoSensitivitiesFrom(data, [&](const std::vector<double>& dTeq) {
    return thermoSensitivities(data, chem, qr, u, lambda, dTeq);
  });
}

void reportThermoSensitivitiesFrom(
    UserData* data,
    const std::function<std::vector<double>(const std::vector<double>& dTeq)>& sensitivities) {
  std::vector<double> values;
  try {
    if (hasEnthalpyDependentRates(data)) {
      printDiagnostic(
          "Note: rates that depend on the reaction enthalpy (Blowers-Masel) are taken as "
          "fixed in the thermochemistry sensitivities\n");
    }
    // The equilibrium derivatives are evaluated before the callback, so a singular system ends the
    // report before any values are computed.
    values = sensitivities(equilibriumTemperatureDerivatives(data));
  } catch (std::exception& err) {
    printResult("Error:\n%s\n", err.what());
    printResult("Thermochemistry sensitivities skipped\n");
    return;
  }
  std::vector<std::string> names;
  for (int i = 0; i < data->layout.nsp; i++) names.push_back(data->gas->speciesName(i));
  Results& r = data->results;
  // values and names share the mechanism's species index here. The ranking is stored only once the
  // values exist, so a skipped report does not set it.
  r.thermoRanked = rankSensitivities(values, names);
  writeResult(thermoSummary(*r.thermoRanked, rankedSummaryLength));

  // This table takes the unsorted values in mechanism order, while the CSV below follows the
  // ranking.
  stageReport(data, thermoSensitivitiesName, thermoSensitivitiesTable(values, names));
  stageReport(data, thermoSensitivitiesCsvName, thermoSensitivitiesCsv(*r.thermoRanked));
}
