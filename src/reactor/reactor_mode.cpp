#include "reactor_mode.h"

#include "core/user_data.h"

QuantityDerivatives closedDensity(const UserData* data, double) {
  return {data->initial.rho0, 0.0, 0.0};
}
