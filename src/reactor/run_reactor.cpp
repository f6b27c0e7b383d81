/*
 * Turns a run's options and record into the view the reactor equations take. For a moving volume,
 * closeReactorAt must have run for the same time first, because density and rate come from the
 * scratch.
 */
#include "run_reactor.h"

#include "core/user_data.h"

ReactorMode reactorMode(const Options& options) {
  if (options.constantVolume) return ReactorMode::constantVolume;
  if (followsVolumeHistory(options)) return ReactorMode::movingVolume;
  return options.imposedPdt ? ReactorMode::imposedPressure : ReactorMode::constantPressure;
}

Reactor reactorOf(const UserData* data) {
  Reactor r;
  r.gas = data->gas.get();
  r.mode = reactorMode(data->options);
  r.density = data->initial.rho0;
  if (r.mode == ReactorMode::movingVolume) {
    // At the time the scratch was closed for (reactor_mode.h).
    r.density = data->scratch.rho;
    r.volumeRate = data->scratch.volumeRate;
  }
  return r;
}

Reactor reactorOf(UserData* data) {
  // The cast picks the const overload; without it this function would call itself endlessly.
  Reactor r = reactorOf(static_cast<const UserData*>(data));
  r.wdot = data->scratch.wdot.data();
  r.energies = data->scratch.hRT.data();
  return r;
}
