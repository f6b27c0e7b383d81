#include "run_request.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/output_directory.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"
#include "pressure/volume_history.h"
#include "reactor/ignition_events.h"
#include "run/gas_setup.h"

namespace {

bool refuse(const std::string& message) {
  printDiagnostic("Error: %s\n", message.c_str());
  return false;
}

// The facilities against each other and the modes, and -s against the
// definition: what the boundary value problem cannot pose goes to the adjoint.
bool checkExperiment(Options* o, const RunRequest& request) {
  const bool rise = !std::isnan(o->pressureRise);
  const bool volume = followsVolumeHistory(*o);
  if (rise && o->imposedPdt) {
    return refuse(
        "--pressure-rise imposes a pressure history of its own: it cannot be combined "
        "with -d (dPdt.dat)");
  }
  if (rise && o->constantVolume) {
    return refuse("--pressure-rise imposes the pressure: it cannot be combined with -v");
  }
  if (volume && (o->constantVolume || o->imposedPdt || rise)) {
    return refuse(
        "--volume-history sets the reactor's volume: it cannot be combined with -v, -d "
        "or --pressure-rise");
  }
  if (o->endOfCompression >= 0.0 && !volume) {
    return refuse("--eoc (the end of compression) goes with --volume-history");
  }
  const bool beyondBvp = volume || !isThresholdDefinition(o->ignition);
  if (o->sensitivity && beyondBvp) {
    const std::string what = volume ? "--volume-history" : "--ignition " + o->ignition.text;
    if (o->method == SensitivityMethod::bvp && request.methodGiven) {
      return refuse("--method bvp cannot give the sensitivities with " + what +
                    ": the boundary value problem is posed on the threshold T = Tign at constant "
                    "pressure, constant volume or an imposed pressure; use --method adjoint");
    }
    if (o->writeSpeciesSensitivities) {
      return refuse("-S needs the boundary value method, which " + what + " cannot use");
    }
    if (o->thermoSensitivities) {
      return refuse(
          "--thermo follows the threshold's equilibrium temperature: it cannot be "
          "combined with " +
          what);
    }
    if (o->method == SensitivityMethod::bvp) {
      printDiagnostic(
          "Note: -s with %s takes the adjoint of the time integration (--method adjoint): the "
          "boundary value problem is the threshold's\n",
          what.c_str());
      o->method = SensitivityMethod::adjoint;
    }
  }
  return true;
}

// --pressure-rise: the line P (1 + R t) as a pressure history of three rows
// (Steffen's spline of a line is the line itself).
int usePressureRise(UserData* data) {
  Options& o = data->options;
  const double R = o.pressureRise, t1 = o.t1, Patm = o.P / oneAtmosphere;
  if (!(1.0 + R * t1 > 0.0)) {
    printDiagnostic(
        "Error: --pressure-rise %g: the pressure P (1 + R t) reaches 0 before the end time %g s\n",
        R, t1);
    return -1;
  }
  std::vector<PressureRow> rows;
  for (int i = 0; i < 3; i++) {
    const double t = t1 * i / 2.0;
    rows.push_back({t, Patm * (1.0 + R * t), Patm * R, 3, i + 1});
  }
  std::optional<PressureHistory> history =
      usePressureRows(rows, {"the pressure rise", "row"}, data->sunctx.get());
  if (!history) return -1;
  o.imposedPdt = true;
  data->history = std::move(history->table);
  return 0;
}

// --volume-history: the file, the end time (-t, or the history's last time)
// and the end of compression (--eoc, or the smallest volume's time).
int useVolumeHistory(UserData* data, const RunRequest& request) {
  Options& o = data->options;
  VolumeTable& v = data->volume;
  if (readVolumeHistory(o.volumeHistory, request.endTimeGiven ? o.t1 : -1.0, &v) != 0) return -1;
  if (!request.endTimeGiven) o.t1 = v.tLast;
  v.endOfCompression = o.endOfCompression >= 0.0 ? o.endOfCompression : v.tSmallest;
  if (v.endOfCompression > o.t1) {
    printDiagnostic("Error: the end of compression %g s is after the end time %g s\n",
                    v.endOfCompression, o.t1);
    return -1;
  }
  return 0;
}

const RowSource givenRows = {"the pressure history", "row"};

void echoInputs(const UserData* data, const RunRequest& request, const char* comp) {
  const Options* o = &data->options;
  printOut("Required inputs provided:\n");
  printOut("\natol: %15.6e\n", o->atol);
  printOut("\nrtol: %15.6e\n", o->rtol);
  printOut("\nftol: %15.6e\n", o->ftol);
  printOut("\nT0  : %15.6e K\n", o->T0);
  printOut("\nP   : %15.6e Pa\n", o->P);
  printOut("\nmech: %s\n", request.mechanism.c_str());
  printOut("\ncomp: %s\n", comp);
  printOut("\nt1  : %15.6e s\n", o->t1);
  printOut("\nconstantVolume  : %d\n", o->constantVolume);
  printOut("\nimposedPdt  : %d\n", o->imposedPdt);
  printOut("\nwriteSpeciesSensitivities  : %d\n", o->writeSpeciesSensitivities);
  if (request.gridGiven) {
    printOut("\ngridEvery  : %d\n", o->gridEvery);
  }
  if (o->thermoSensitivities) {
    printOut("\nthermoSensitivities  : 1\n");
  }
  if (request.densityTopGiven) {
    printOut("\ndensityTop  : %d\n", o->densityTop);
  }
  if (request.linearSolverGiven) {
    printOut("\nlinearSolver  : %s\n", linearSolverName(o->linearSolver));
  }
  if (!o->outputDirectory.empty()) {
    printOut("\noutputDirectory  : %s\n", o->outputDirectory.c_str());
  }
  if (o->force) {
    printOut("\nforce  : 1\n");
  }
  // The default method, even when named, leaves the echo as it was.
  if (o->method == SensitivityMethod::adjoint) {
    printOut("\nmethod  : adjoint\n");
  }
  if (!isThresholdDefinition(o->ignition)) {
    printOut("\nignition  : %s\n", o->ignition.text.c_str());
  }
  if (!std::isnan(o->pressureRise)) printOut("\npressureRise  : %g /s\n", o->pressureRise);
  if (followsVolumeHistory(*o)) {
    printOut("\nvolumeHistory  : %s\n", o->volumeHistory.c_str());
    printOut("\nendOfCompression  : %15.6e s\n", data->volume.endOfCompression);
  }
  if (!o->proxy.empty()) {
    printOut("\nproxy  : %s\n", o->proxy.c_str());
  }
  printOut("Proceeding...\n\n");
}

}  // namespace

int prepareRun(UserData* data, const RunRequest& request) {
  data->options = request.options;
  if (!checkExperiment(&data->options, request)) return -1;
  if (data->outputs.memory == nullptr && !settleOutputDirectory(data)) {
    return -1;
  }
  if (data->options.imposedPdt) {
    std::optional<PressureHistory> history =
        request.pressureHistory
            ? usePressureRows(*request.pressureHistory, givenRows, data->sunctx.get())
            : readPressureHistory(data->sunctx.get());
    if (!history) return -1;
    data->history = std::move(history->table);
    data->options.t1 = history->endTime;
    data->options.P = history->firstPressure;
  }
  if (!std::isnan(data->options.pressureRise) && usePressureRise(data) != 0) return -1;
  if (followsVolumeHistory(data->options) && useVolumeHistory(data, request) != 0) return -1;
  const char* mech = request.mechanism.c_str();
  std::string mixture = request.composition;
  if (request.mixture &&
      setupMixture(data, mech, request.mixture->phi, request.mixture->fuel.c_str(),
                   request.mixture->oxidizer.c_str(), &mixture) != 0) {
    return -1;
  }
  echoInputs(data, request, mixture.c_str());
  if (setupGas(data, mech, mixture.c_str()) != 0) return -1;
  return resolveIgnitionTarget(data);
}
