#include "gas_setup.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "cantera/base/ctexceptions.h"
#include "cantera/base/stringUtils.h"
#include "core/check_flag.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "mechanism/mechanism.h"
#include "core/run_results.h"
#include "core/output_commit.h"
#include "core/user_data.h"

namespace {

// K by which the adiabatic equilibrium must exceed T0 for a mixture to ignite.
const double minimumHeatRelease = 1.0;

FILE* createOutput(UserData* data, const char* name) {
  FILE* f = createTemporaryOutput(data, name);
  if (f == nullptr) {
    fprintf(stderr, "Error: cannot create output file '%s': %s\n", name, strerror(errno));
  }
  return f;
}

// Cantera takes an infinite temperature or pressure and fails later, obscurely.
bool positiveFinite(const char* what, double value, const char* unit) {
  if (std::isfinite(value) && value > 0.0) {
    return true;
  }
  fflush(stdout);
  fprintf(stderr, "Error: the initial %s must be a positive number of %s, not %g\n", what, unit,
          value);
  return false;
}

bool finiteEndTime(double t1) {
  if (std::isfinite(t1)) {
    return true;
  }
  fflush(stdout);
  fprintf(stderr,
          "Error: the total simulation time (-t) must be a finite number of seconds, not %g\n", t1);
  return false;
}

// Cantera clips negative amounts to zero silently and fails obscurely on an
// empty composition; both are the user's to correct.
bool validComposition(const char* comp) {
  const char* problem = nullptr;
  std::string detail;
  try {
    double total = 0.0;
    for (const auto& [name, amount] : Cantera::parseCompString(comp)) {
      if (!(amount >= 0.0) || std::isinf(amount)) {
        problem = "amounts must be non-negative numbers";
        detail = name;
        break;
      }
      total += amount;
    }
    if (!problem && !(total > 0.0)) {
      problem = "no species has a positive amount";
    }
  } catch (std::exception&) {
    problem = "expected species:amount pairs separated by commas, such as H2:1.0,O2:0.5,N2:1.88";
  }
  if (!problem) {
    return true;
  }
  fflush(stdout);
  fprintf(stderr, "Error: composition '%s'%s%s%s: %s\n", comp, detail.empty() ? "" : " (species '",
          detail.c_str(), detail.empty() ? "" : "')", problem);
  return false;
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
  data->cannotIgnite = !(Teq - data->T0 >= minimumHeatRelease);
  if (data->cannotIgnite) {
    fflush(stdout);
    fprintf(stderr,
            "Note: the mixture releases no heat: its adiabatic equilibrium temperature, %.3f K, "
            "is not %g K above the initial %.3f K, so it cannot ignite and no ignition delay is "
            "reported\n",
            Teq, minimumHeatRelease, data->T0);
  }
}

}  // namespace

int setupMixture(UserData* data, const char* mech, double phi, const char* fuel,
                 const char* oxidizer, std::string* comp) {
  if (!positiveFinite("temperature", data->T0, "K") ||
      !positiveFinite("pressure", data->P / oneAtmosphere, "atm") || !finiteEndTime(data->t1) ||
      !inputsWithinLimits(data) || !validComposition(fuel) || !validComposition(oxidizer)) {
    return -1;
  }
  try {
    data->gas = loadMechanism(mech);
  } catch (std::exception& err) {
    fflush(stdout);
    fprintf(stderr, "Error:\n%s\n", err.what());
    return -1;
  }
  try {
    IdealGasMix* gas = data->gas;
    gas->setState_TPX(data->T0, data->P, oxidizer);
    gas->setEquivalenceRatio(phi, fuel, oxidizer);
    comp->clear();
    for (size_t k = 0; k < gas->nSpecies(); k++) {
      double x = gas->moleFraction(k);
      if (x > 0.0) {
        *comp += (comp->empty() ? "" : ",") + gas->speciesName(k) + ":" + shortestText(x);
      }
    }
  } catch (std::exception& err) {
    fflush(stdout);
    fprintf(stderr, "Error: the mixture of --phi %g --fuel %s --oxidizer %s:\n%s\n", phi, fuel,
            oxidizer, err.what());
    return -1;
  }
  return 0;
}

int setupGas(UserData* data, const char* mech, const char* comp) {
  if (!positiveFinite("temperature", data->T0, "K") ||
      !positiveFinite("pressure", data->P / oneAtmosphere, "atm") || !finiteEndTime(data->t1) ||
      !inputsWithinLimits(data) || !validComposition(comp)) {
    return -1;
  }
  try {
    if (data->gas == nullptr) {
      data->gas = loadMechanism(mech);
    }
    IdealGasMix* gas = data->gas;
    gas->setState_TPX(data->T0, data->P, comp);

    if (!(data->outputFile = createOutput(data, "output.dat")) ||
        !(data->ignSensFile = createOutput(data, "ignitionSensitivities.dat")) ||
        !(data->speciesSensFile = createOutput(data, "speciesSensitivities.dat"))) {
      return -1;
    }

    data->rho0 = gas->density();
    gas->equilibrate(data->constantVolume ? "UV" : "HP", "auto", 1e-9, 50000, 100, 0, 0);
    double Teq = gas->temperature();
    data->Tign = data->T0 + 0.2 * (Teq - data->T0);
    printf("Ignition Temperature: %15.6e K\n", data->Tign);
    judgeHeatRelease(data, Teq);

    gas->setState_TPX(data->T0, data->P, comp);
    data->nsp = static_cast<int>(gas->nSpecies());
    data->nvar = data->nsp + 1;
    data->neq = data->nsp + 1;
    data->wdot.assign(data->nsp, 0.0);
    data->hRT.assign(data->nsp, 0.0);
    recordInputs(data, mech, comp, Teq);
  } catch (std::exception& err) {
    // CanteraError above all; the library can also let I/O and YAML errors through.
    fflush(stdout);
    fprintf(stderr, "Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}

int setupInitialState(UserData* data, N_Vector* sampleStore, N_Vector* y) {
  data->npts = data->sampleCapacity;
  long long values = static_cast<long long>(data->nvar + 1) * data->npts;
  // The store is indexed with ints; a mechanism too large for it fails here.
  *sampleStore = values <= INT_MAX ? N_VNew_Serial(values, data->sunctx) : nullptr;
  if (*sampleStore == nullptr) {
    fflush(stdout);
    fprintf(stderr,
            "Error: cannot allocate the trajectory sample store: %d samples of %d values "
            "(%.1f GB) for a mechanism of %d species\n",
            data->npts, data->nvar + 1, values * 8.0 / 1e9, data->nsp);
    return -1;
  }
  data->NEQ = static_cast<int>(values);

  data->Y0 = N_VNew_Serial(data->nsp, data->sunctx);
  for (int k = 0; k < data->nsp; k++) {
    NV_Ith_S(data->Y0, k) = data->gas->massFraction(k);
  }
  data->tauIndex = data->nsp + 1;
  data->Tindex = 0;
  data->Yindex = 1;
  data->nrxns = static_cast<int>(data->gas->nReactions());

  *y = N_VNew_Serial(data->neq, data->sunctx);
  check_flag(static_cast<void*>(*y), "N_VNew_Serial", 0);
  N_VConst(0.0, *y);
  NV_Ith_S(y[0], data->Tindex) = data->gas->temperature();
  for (int k = 0; k < data->nsp; k++) {
    NV_Ith_S(y[0], data->Yindex + k) = NV_Ith_S(data->Y0, k);
  }
  return 0;
}
