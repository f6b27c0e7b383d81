// The delays of the ignition definitions (--ignition), found while the
// ignition run steps: each on CVODE's interpolant of the step that holds it
// (CVodeGetDky), never at a step's end. Whatever the definition, a first
// stage (a cool flame's peak of dT/dt before the main ignition) is looked
// for too and reported beside the main delay.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>

#include "core/handles.h"
#include "reactor/trajectory_quantity.h"

struct UserData;

// The definition's quantity in the mechanism: the species it names (an
// excited state under one of its spellings, or --proxy's ground state), into
// data->ignition. Returns 0, or -1 after saying why the definition cannot be
// used with this mechanism and mode.
int resolveIgnitionTarget(UserData* data);

// Where a definition's delay lies, kept for the adjoint of that delay.
struct IgnitionEvent {
  double t = 0.0;         // s, the delay (extrapolated: the steepest rise, tStar)
  std::vector<double> y;  // the state there, on the interpolant
};

class IgnitionEvents {
 public:
  // Follows the run in data's definition; nothing is found before the end
  // of compression under a volume history.
  explicit IgnitionEvents(UserData* data);
  ~IgnitionEvents();
  IgnitionEvents(const IgnitionEvents&) = delete;
  IgnitionEvents& operator=(const IgnitionEvents&) = delete;

  // After every successful step, while CVODE's interpolant is that step's:
  // the step ended at t.
  void afterStep(void* mem, double t);
  // After the run: the definition's delay and the first stage, their lines,
  // and the results (data->results).
  void finish();

  // Whether the threshold of the "Ignition Delay" line is tested yet: under a
  // volume history only from the end of compression, where it is set anew
  // from the compressed state (before, compression alone would cross it).
  bool thresholdArmed() const;

  // The event the definition's delay comes from, once finish() found one.
  const IgnitionEvent* event() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};
