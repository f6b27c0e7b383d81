/*
 * Works out the reactor's closure at a time from the initial density and the volume or pressure
 * history. closeReactorAt leaves it in the scratch, where reactorOf picks it up; closedDensity
 * only returns values.
 */
#include "reactor_mode.h"

#include "core/user_data.h"
#include "pressure/pressure_history.h"
#include "pressure/volume_history.h"

double closeReactorAt(UserData* data, double t) {
  const Options& o = data->options;
  Scratch& s = data->scratch;
  // Reset first, so that no rate from an earlier time survives in a mode that sets none.
  s.dPdt = 0.0;
  s.volumeRate = 0.0;
  s.rho = data->initial.rho0;
  if (followsVolumeHistory(o)) {
    const VolumeRatio v = volumeRatioAt(data->volume, t);
    s.rho = data->initial.rho0 / v.v;
    // With v = 0.5 and dv = -10 per second, rho is 2 rho0 and this is -20 1/s.
    s.volumeRate = v.dv / v.v;
  } else if (!o.constantVolume && o.imposedPdt) {
    double P = 0.0;
    imposedPressureAt(data->history, t, &P, &s.dPdt);
    return P;
  }
  return o.P;  // a closed reactor holds its density and ignores it
}

QuantityDerivatives closedDensity(const UserData* data, double t) {
  const double rho0 = data->initial.rho0;
  if (!followsVolumeHistory(data->options)) return {rho0, 0.0, 0.0};
  // rho = rho0 / v: rho' = -rho v'/v, rho'' = rho (2 v'^2/v^2 - v''/v).
  const VolumeRatio v = volumeRatioAt(data->volume, t);
  const double rho = rho0 / v.v, a = v.dv / v.v;
  return {rho, -rho * a, rho * (2.0 * a * a - v.d2v / v.v)};
}
