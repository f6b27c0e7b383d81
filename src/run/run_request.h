// What one run is asked to compute, as values: what the command line's words
// come to, or what a program that calls tausens builds without any.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "pressure/pressure_history.h"

// The mixture by equivalence ratio (--phi, --fuel, --oxidizer), as Cantera's
// setEquivalenceRatio takes it.
struct EquivalenceMixture {
  double phi = 0.0;
  std::string fuel, oxidizer;  // species:amount pairs
};

struct RunRequest {
  Options options;  // T0, P and the rest; t1 and P replaced by a pressure history's
  std::string mechanism;
  std::string composition;                    // species:amount pairs, unless by mixture
  std::optional<EquivalenceMixture> mixture;  // instead of composition
  // With options.imposedPdt: the rows given (messages call them "the pressure
  // history, row N"); none: dPdt.dat of the working directory, as the
  // command line reads it.
  std::optional<std::vector<PressureRow>> pressureHistory;
  // The echo of the inputs lists these only when they were given.
  bool gridGiven = false;
  bool densityTopGiven = false;
  bool linearSolverGiven = false;
  // --method: without it, -s of a definition or facility the boundary value
  // problem cannot pose takes the adjoint (said in a note).
  bool methodGiven = false;
  // -t: without it, a volume history's last time is the end time.
  bool endTimeGiven = false;
};

// Options, output directory (settleOutputDirectory, unless the record keeps
// its outputs in memory), pressure history, mixture, the echo of the inputs
// and the gas set-up (setupGas), from `request`. Returns 0 when the run can
// go on, -1 when it cannot (the reason printed).
struct UserData;
int prepareRun(UserData* data, const RunRequest& request);
