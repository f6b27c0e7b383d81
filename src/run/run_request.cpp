#include "run_request.h"

#include <optional>
#include <string>
#include <utility>

#include "core/console.h"
#include "core/output_directory.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"
#include "run/gas_setup.h"

namespace {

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
  printOut("Proceeding...\n\n");
}

}  // namespace

int prepareRun(UserData* data, const RunRequest& request) {
  data->options = request.options;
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
  const char* mech = request.mechanism.c_str();
  std::string mixture = request.composition;
  if (request.mixture &&
      setupMixture(data, mech, request.mixture->phi, request.mixture->fuel.c_str(),
                   request.mixture->oxidizer.c_str(), &mixture) != 0) {
    return -1;
  }
  echoInputs(data, request, mixture.c_str());
  return setupGas(data, mech, mixture.c_str());
}
