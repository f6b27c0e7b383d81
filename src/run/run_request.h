// What one run is asked to compute, as values: what the command line's words
// come to, or what a program that calls tausens builds without any.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/options.h"
#include "pressure/pressure_history.h"
#include "run/option_table.h"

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
  // The options a front end was given (their table ids, option_table.h):
  // the echo lists some only when given, and the mixture's three go together.
  std::set<std::string> given;
  // The names checkRequest's messages give the options.
  Spelling spelling = Spelling::commandLine;
};

// Every rule a run request keeps, whoever built it: the values' ranges and
// plausibility, the options that need or exclude each other, the mixture's
// alternatives, no NUL in a text. Returns true, or false after saying on
// stderr why the request makes no run, in the request's spelling.
bool checkRequest(const RunRequest& request);

// Options, output directory (settleOutputDirectory, unless the record keeps
// its outputs in memory), pressure history, checkRequest, mixture, the echo
// of the inputs and the gas set-up (setupGas), from `request`. Returns 0 when the run can
// go on, -1 when it cannot (the reason printed).
struct UserData;
int prepareRun(UserData* data, const RunRequest& request);
