#include "thermo_sensitivities.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include <Eigen/Dense>

#include "bvp/residue_ks.h"
#include "cantera/base/ct_defs.h"
#include "cantera/base/ctexceptions.h"
#include "reactor/reactor_equations.h"
#include "core/output_commit.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "sensitivity/production_weights.h"
#include "sensitivity/ranked_report.h"

namespace {

// The adiabatic equilibrium temperature of the initial state with the gas's
// current thermo, found as the gas set-up finds it.
double equilibriumTemperature(UserData* data) {
  IdealGasMix* gas = data->gas;
  gas->setState_TPY(data->T0, data->results.P, N_VGetArrayPointer(data->Y0));
  gas->equilibrate(data->constantVolume ? "UV" : "HP", "auto", 1e-9, 50000, 100, 0, 0);
  return gas->temperature();
}

// Whether species i can be present at equilibrium: in the initial mixture,
// or made only of elements the mixture has.
bool canForm(const UserData* data, int i) {
  const IdealGasMix* gas = data->gas;
  const double* Y0 = N_VGetArrayPointer(data->Y0);
  if (Y0[i] > 0.0) return true;
  for (size_t m = 0; m < gas->nElements(); m++) {
    if (gas->nAtoms(i, m) == 0.0) continue;
    double moles = 0.0;
    for (int k = 0; k < data->nsp; k++) {
      moles += gas->nAtoms(k, m) * Y0[k] / gas->molecularWeight(k);
    }
    if (!(moles > 0.0)) return false;
  }
  return true;
}

bool hasEnthalpyDependentRates(UserData* data) {
  for (int k = 0; k < data->nrxns; k++) {
    if (data->gas->reactionRateType(k) == "Blowers-Masel") return true;
  }
  return false;
}

}  // namespace

int reverseRatesOfProgress(UserData* data, N_Vector u, std::vector<double>* qr) {
  const int s = data->nvar + 1;
  const double* uv = N_VGetArrayPointer(u);
  qr->assign(static_cast<size_t>(data->npts) * data->nrxns, 0.0);
  try {
    for (int h = 1; h < data->npts; h++) {
      const double* cur = uv + static_cast<long>(h) * s;
      setReactorState(data, cur[data->Tindex], cur + data->Yindex, pointPressure(data, h, cur));
      data->gas->getRevRatesOfProgress(qr->data() + static_cast<long>(h) * data->nrxns);
    }
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}

std::vector<double> equilibriumTemperatureDifferences(UserData* data) {
  std::vector<double> dTeq(data->nsp, 0.0);
  for (int i = 0; i < data->nsp; i++) {
    if (!canForm(data, i)) continue;
    double T[2];
    for (int side = 0; side < 2; side++) {
      auto original =
          data->gas->shiftEnthalpyOfFormation(i, side == 0 ? equilibriumShift : -equilibriumShift);
      try {
        T[side] = equilibriumTemperature(data);
      } catch (...) {
        data->gas->restoreSpecies(i, original);
        throw;
      }
      data->gas->restoreSpecies(i, original);
    }
    dTeq[i] = (T[0] - T[1]) / (2 * equilibriumShift);
  }
  return dTeq;
}

std::vector<double> equilibriumTemperatureDerivatives(UserData* data) {
  const int nsp = data->nsp;
  IdealGasMix* gas = data->gas;
  const double Teq = equilibriumTemperature(data);
  std::vector<double> Y(nsp), w(nsp), c(nsp);
  gas->getMassFractions(Y.data());
  gas->getEnthalpy_RT(w.data());
  gas->getCp_R(c.data());
  const bool cv = data->constantVolume;
  std::vector<double> n(nsp);  // kmol per kg
  for (int k = 0; k < nsp; k++) {
    n[k] = Y[k] / gas->molecularWeight(k);
    if (cv) {
      w[k] -= 1.0;  // u/RT
      c[k] -= 1.0;  // cv/R
    }
  }
  // The elements the mixture has: those it lacks have no potential.
  std::vector<int> elements;
  for (size_t m = 0; m < gas->nElements(); m++) {
    double b = 0.0;
    for (int k = 0; k < nsp; k++) b += gas->nAtoms(k, m) * n[k];
    if (b > 0.0) elements.push_back(static_cast<int>(m));
  }
  // Unknowns: the element potentials' changes, then (at constant pressure)
  // d ln N, then dT / T; rows: the element balances, (the total moles,) the
  // energy balance.
  const int E = static_cast<int>(elements.size());
  const int lnN = E, tRow = cv ? E : E + 1, size = tRow + 1;
  auto a = [&](int k, int j) { return gas->nAtoms(k, elements[j]); };
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(size, size);
  for (int k = 0; k < nsp; k++) {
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
    for (int l = 0; l < size; l++) A(tRow, l) += w[k] * n[k] * col[l];
    A(tRow, tRow) += n[k] * c[k];
  }
  if (!cv) A(lnN, lnN) = 0.0;  // sum_k n_k = N: d ln N drops out of its own row
  // Per species i and unit dH / RT: the right-hand sides.
  const double* Y0 = N_VGetArrayPointer(data->Y0);
  Eigen::MatrixXd B = Eigen::MatrixXd::Zero(size, nsp);
  for (int i = 0; i < nsp; i++) {
    for (int j = 0; j < E; j++) B(j, i) = a(i, j) * n[i];
    if (!cv) B(lnN, i) = n[i];
    B(tRow, i) = Y0[i] / gas->molecularWeight(i) - n[i] + w[i] * n[i];
  }
  Eigen::FullPivLU<Eigen::MatrixXd> lu(A);
  if (!lu.isInvertible()) {
    throw Cantera::CanteraError("equilibriumTemperatureDerivatives",
                                "singular linearised equilibrium");
  }
  Eigen::MatrixXd X = lu.solve(B);
  const double RT = Cantera::GasConstant * Teq;
  std::vector<double> dTeq(nsp);
  for (int i = 0; i < nsp; i++) dTeq[i] = Teq * X(tRow, i) / RT;
  return dTeq;
}

void thermoIntegrand(const UserData* data, const Eigen::SparseMatrix<double>& nu,
                     const ReactorPoint& p, const double* q, const double* qr, const double* G,
                     double lambdaT, double* out) {
  const int nsp = data->nsp;
  // e_i = h_i / (R_c T) with Cantera's gas constant; the energy equation
  // multiplies it by the program's.
  const double gasConstantRatio = gasConstant / Cantera::GasConstant;
  std::vector<double> wdot(nsp, 0.0), priced(nsp, 0.0);
  for (int j = 0; j < nu.outerSize(); j++) {
    const double v = qr[j] * G[j];
    for (Eigen::SparseMatrix<double>::InnerIterator it(nu, j); it; ++it) {
      wdot[it.row()] += it.value() * q[j];
      priced[it.row()] += it.value() * v;
    }
  }
  const double RT = Cantera::GasConstant * p.T;
  const double energy = lambdaT * gasConstantRatio / (p.rho * p.c);
  for (int i = 0; i < nsp; i++) {
    out[i] = -priced[i] / RT - energy * wdot[i];
  }
}

std::vector<double> thermoSensitivities(const UserData* data, const PointChemistry& chem,
                                        const std::vector<double>& qr, N_Vector u,
                                        const double* lambda, const std::vector<double>& dTeq) {
  const int s = data->nvar + 1, nsp = data->nsp, nrxns = data->nrxns;
  const double* uv = N_VGetArrayPointer(u);
  std::vector<double> S(nsp, 0.0), g(nsp), G(nrxns), terms(nsp);
  for (int h = 1; h < data->npts; h++) {
    productionWeights(data, chem, h, lambda, g.data());
    reactionWeights(chem, g.data(), G.data());
    thermoIntegrand(data, chem.nu, pointAt(data, chem, h),
                    chem.q.data() + static_cast<long>(h) * nrxns,
                    qr.data() + static_cast<long>(h) * nrxns, G.data(),
                    lambda[static_cast<long>(h) * s + data->Tindex], terms.data());
    const double tauH = uv[static_cast<long>(h) * s + data->tauIndex];
    for (int i = 0; i < nsp; i++) {
      S[i] += tauH * terms[i];
    }
  }
  // The end condition T = Tign at the last point: b = dTign/dHf there.
  const double lambdaEnd = lambda[static_cast<long>(data->npts - 1) * s + data->tauIndex];
  const double tau = uv[data->tauIndex];
  for (int i = 0; i < nsp; i++) {
    S[i] = (S[i] + lambdaEnd * 0.2 * dTeq[i]) / tau * kilojoulePerMole;
  }
  return S;
}

std::string thermoSummary(const std::vector<RankedSensitivity>& ranked, int count) {
  int n = std::min(count, static_cast<int>(ranked.size()));
  char line[200];
  snprintf(line, sizeof line,
           "\nTop %d of %d species by |d ln tau / d Hf| (rank, species, name, "
           "d ln tau / d Hf per kJ/mol):\n",
           n, static_cast<int>(ranked.size()));
  return line + rankedLines(ranked, count);
}

std::string thermoSensitivitiesTable(const std::vector<double>& values,
                                     const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < values.size(); i++) {
    char line[64];
    snprintf(line, sizeof line, "%d\t\"", static_cast<int>(i));
    text += line;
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
    printf("Thermochemistry sensitivities skipped\n");
    return;
  }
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
      fflush(stdout);
      fprintf(stderr,
              "Note: rates that depend on the reaction enthalpy (Blowers-Masel) are taken as "
              "fixed in the thermochemistry sensitivities\n");
    }
    values = sensitivities(equilibriumTemperatureDerivatives(data));
  } catch (std::exception& err) {
    printf("Error:\n%s\n", err.what());
    printf("Thermochemistry sensitivities skipped\n");
    return;
  }
  std::vector<std::string> names;
  for (int i = 0; i < data->nsp; i++) names.push_back(data->gas->speciesName(i));
  RunResults& r = data->results;
  r.thermoRanked = rankSensitivities(values, names);
  fputs(thermoSummary(*r.thermoRanked, rankedSummaryLength).c_str(), stdout);

  const std::pair<const char*, std::string> files[] = {
      {"thermoSensitivities.dat", thermoSensitivitiesTable(values, names)},
      {"thermo-sensitivities.csv", thermoSensitivitiesCsv(*r.thermoRanked)}};
  for (const auto& [name, text] : files) {
    int err = stageOutput(data, name, text);
    if (err != 0) {
      fflush(stdout);
      fprintf(stderr, "Error: writing '%s' failed: %s\n", name, strerror(err));
      data->outputFailed = true;
    } else {
      r.reportsWritten.insert(name);
    }
  }
}
