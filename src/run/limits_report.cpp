/*
 * Builds one JSON object from the program's bounds and, when a mechanism is named, the temperature
 * range and phase name of the gas loaded from it; a failed load returns before anything reaches
 * standard output.
 */
#include "limits_report.h"

#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/plausibility.h"
#include "core/signals.h"
#include "mechanism/mechanism.h"

int printLimits(const std::string& mechanism) {
  using Json = nlohmann::ordered_json;
  // Without a mechanism both stay null, so their keys are still printed.
  Json T0 = nullptr, phase = nullptr;
  if (!mechanism.empty()) {
    installDiagnostics();
    // A converter, if the file needs one, is stopped with the run; the
    // handler may see the paths until the process ends.
    static TemporaryPaths temporaries;
    installSignalHandlers(&temporaries);
    try {
      std::unique_ptr<IdealGasMix> gas =
          loadMechanism(mechanism, RunLimits().converter, &temporaries);
      // The gas is freed when this block ends, so its values go into the outer Json variables.
      const TemperatureRange range = thermoRange(*gas);
      T0 = {range.lo, range.hi};
      phase = gas->phaseName();
    } catch (std::exception& err) {
      printDiagnostic("Error:\n%s\n", err.what());
      return 255;
    }
  }
  // Pairs led by a string make the outer list an object; {0.0, maxPlausiblePressure} has no such
  // pairs and becomes an array.
  Json j = {{"T0_K", T0},
            {"P_atm", {0.0, maxPlausiblePressure}},
            {"t1_s", {minEndTime, maxEndTime}},
            {"atol", {minAbsoluteTolerance, maxAbsoluteTolerance}},
            {"rtol", {minRelativeTolerance, maxRelativeTolerance}},
            {"ftol", {minFunctionTolerance, maxFunctionTolerance}},
            {"forced", {"T0_K", "P_atm"}},
            {"mechanism", mechanism.empty() ? Json(nullptr) : Json(mechanism)},
            {"phase", phase}};
  fputs((j.dump(2) + "\n").c_str(), stdout);
  return 0;
}
