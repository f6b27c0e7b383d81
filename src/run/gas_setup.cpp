#include "gas_setup.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/diagnostics.h"
#include "cantera/base/ctexceptions.h"
#include "core/check_flag.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/memory_need.h"
#include "core/plausibility.h"
#include "mechanism/mechanism.h"
#include "core/results.h"
#include "core/output_commit.h"
#include "core/user_data.h"
#include "core/output_names.h"

namespace {

// K by which the adiabatic equilibrium must exceed T0 for a mixture to ignite.
const double minimumHeatRelease = 1.0;

FILE* createOutput(UserData* data, const char* name) {
  FILE* f = createTemporaryOutput(data, name);
  if (f == nullptr) {
    printDiagnostic("Error: cannot create output file '%s': %s\n", name, strerror(errno));
  }
  return f;
}

// The fewest digits (at least 5) that read back as the same double.
std::string shortestText(double v) {
  char buf[32];
  for (int digits = 5; digits <= 17; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (strtod(buf, nullptr) == v) {
      break;
    }
  }
  return buf;
}

// Fuel or oxidiser alone, or a mixture so hot that it dissociates, has an
// equilibrium no hotter than its start: Tign <= T0 is reached at t = 0, and
// that time is no ignition delay.
void judgeHeatRelease(UserData* data, double Teq) {
  data->gates.cannotIgnite = !(Teq - data->options.T0 >= minimumHeatRelease);
  if (data->gates.cannotIgnite) {
    printDiagnostic(
        "Note: the mixture releases no heat: its adiabatic equilibrium temperature, %.3f K, "
        "is not %g K above the initial %.3f K, so it cannot ignite and no ignition delay is "
        "reported\n",
        Teq, minimumHeatRelease, data->options.T0);
  }
}

// The mechanism, unless setupMixture has loaded it, and T0 against its data.
// A stopped run goes no further, silently: before Cantera reads the file (which
// cannot be stopped), while it is converted, and right after.
bool loadGas(UserData* data, const char* mech) {
  if (stopRequested(data)) return false;
  try {
    if (data->gas == nullptr) {
      data->gas = loadMechanism(mech, data->limits.converter, data->temporaries, data->stop);
    }
  } catch (std::exception& err) {
    if (stopRequested(data)) return false;
    // CanteraError above all; the library can also let I/O and YAML errors through.
    printDiagnostic("Error:\n%s\n", err.what());
    return false;
  }
  return !stopRequested(data) && plausibleTemperature(data, mech);
}

// With --force a pressure can be so high that the concentrations, or the
// rates they give, overflow: the integration's first evaluation would fail on
// a NaN temperature. Such a state is refused before anything is written.
bool representableInitialState(UserData* data) {
  IdealGasMix* gas = data->gas.get();
  std::vector<double> wdot(gas->nSpecies()), hRT(gas->nSpecies());
  gas->getNetProductionRates(wdot.data());
  gas->getEnthalpy_RT(hRT.data());
  bool finite = std::isfinite(gas->density()) && gas->density() > 0.0;
  // The heat release rate too, which the temperature's equation divides.
  double heat = 0.0;
  for (size_t k = 0; k < wdot.size(); k++) {
    finite = finite && std::isfinite(wdot[k]);
    heat += hRT[k] * wdot[k];
  }
  finite = finite && std::isfinite(heat * gasConstant * gas->temperature() / gas->density());
  if (!finite) {
    printDiagnostic(
        "Error: the initial state at %g atm and %g K is beyond what double precision holds: its "
        "reaction rates or heat release are not finite numbers, so it cannot be integrated; give "
        "a lower pressure\n",
        data->options.P / oneAtmosphere, data->options.T0);
  }
  return finite;
}

}  // namespace

int setupMixture(UserData* data, const char* mech, double phi, const char* fuel,
                 const char* oxidizer, std::string* comp) {
  if (!loadGas(data, mech)) {
    return -1;
  }
  try {
    IdealGasMix* gas = data->gas.get();
    gas->setState_TPX(data->options.T0, data->options.P, oxidizer);
    gas->setEquivalenceRatio(phi, fuel, oxidizer);
    comp->clear();
    for (size_t k = 0; k < gas->nSpecies(); k++) {
      double x = gas->moleFraction(k);
      if (x > 0.0) {
        *comp += (comp->empty() ? "" : ",") + gas->speciesName(k) + ":" + shortestText(x);
      }
    }
  } catch (std::exception& err) {
    printDiagnostic("Error: the mixture of --phi %g --fuel %s --oxidizer %s:\n%s\n", phi, fuel,
                    oxidizer, err.what());
    return -1;
  }
  return 0;
}

int setupGas(UserData* data, const char* mech, const char* comp) {
  if (!loadGas(data, mech)) {
    return -1;
  }
  try {
    IdealGasMix* gas = data->gas.get();
    const Options& o = data->options;
    gas->setState_TPX(o.T0, o.P, comp);
    if (!representableInitialState(data)) {
      return -1;
    }

    OutputFiles& out = data->outputs;
    for (auto [file, name] : {std::pair<File*, const char*>{&out.outputFile, timeHistoryName},
                              {&out.ignSensFile, ignitionSensitivitiesName},
                              {&out.speciesSensFile, speciesSensitivitiesName}}) {
      file->reset(createOutput(data, name));
      if (!*file) {
        return -1;
      }
    }

    data->initial.rho0 = gas->density();
    gas->equilibrateAdiabatic(o.constantVolume);
    double Teq = gas->temperature();
    const double Tign = o.T0 + ignitionFraction * (Teq - o.T0);
    printOut("Ignition Temperature: %15.6e K\n", Tign);
    judgeHeatRelease(data, Teq);

    gas->setState_TPX(o.T0, o.P, comp);
    data->layout.setSpecies(static_cast<int>(gas->nSpecies()), static_cast<int>(gas->nReactions()));
    data->scratch.wdot.assign(data->layout.nsp, 0.0);
    data->scratch.hRT.assign(data->layout.nsp, 0.0);
    recordInputs(data, mech, comp, Teq, Tign);
  } catch (std::exception& err) {
    // CanteraError above all; the library can also let I/O and YAML errors through.
    printDiagnostic("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}

int setupInitialState(UserData* data, int sampleCapacity, Vector* sampleStore, Vector* y) {
  Layout& L = data->layout;
  // No more room at first than the run's limit allows.
  if (data->limits.maxSamples > 0)
    sampleCapacity = std::min(sampleCapacity, data->limits.maxSamples);
  L.sampleCapacity = sampleCapacity;
  long long values = static_cast<long long>(L.pointSize()) * sampleCapacity;
  // The store is indexed with ints; a mechanism too large for it fails here.
  if (values <= INT_MAX) {
    *sampleStore = newVector(values, data->sunctx.get());
  }
  if (!*sampleStore) {
    printDiagnostic(
        "Error: cannot allocate the trajectory sample store: %d samples of %d values "
        "(%s) for a mechanism of %d species\n",
        sampleCapacity, L.pointSize(), byteText(values * sizeof(double)).c_str(), L.nsp);
    return -1;
  }

  data->initial.Y0 = newVector(L.nsp, data->sunctx.get());
  double* Y0 = ::values(data->initial.Y0);
  for (int k = 0; k < L.nsp; k++) {
    Y0[k] = data->gas->massFraction(k);
  }
  // The state the integration starts from, at the initial pressure.
  data->scratch.P = data->options.P;

  *y = newVector(L.neq, data->sunctx.get());
  if (check_flag(static_cast<void*>(y->get()), "N_VNew_Serial", 0)) {
    return -1;
  }
  double* state = ::values(*y);
  std::fill(state, state + L.neq, 0.0);
  state[L.Tindex] = data->gas->temperature();
  for (int k = 0; k < L.nsp; k++) {
    state[L.Yindex + k] = Y0[k];
  }
  return 0;
}
