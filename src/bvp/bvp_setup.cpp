#include "bvp_setup.h"

#include <cmath>

#include "pressure/pressure_history.h"
#include "core/memory_need.h"
#include "core/user_data.h"

int setupBoundaryValueProblem(UserData* data, N_Vector sampleStore, N_Vector* u) {
  const int s = data->nvar + 1;
  const char* const what = "boundary value initial guess and grid";
  const double bytes = sizeof(double) * (static_cast<double>(data->NEQ) +
                                         (data->imposedPdt ? 3.0 : 1.0) * data->npts);
  // Each vector, or the shortfall reported.
  auto created = [&](N_Vector* v, long length) {
    *v = N_VNew_Serial(length, data->sunctx);
    if (*v == nullptr) reportMemoryShortfall(data, what, bytes);
    return *v != nullptr;
  };
  if (!memoryFits(data, what, bytes) || !created(u, data->NEQ)) {
    return 1;
  }
  const double* samples = N_VGetArrayPointer(sampleStore);
  double* uv = N_VGetArrayPointer(*u);
  for (int k = 0; k < data->npts; k++) {
    const double* from = samples + static_cast<long>(k) * s;
    double* to = uv + static_cast<long>(k) * s;
    to[data->Tindex] = from[data->Tindex];
    for (int j = 0; j < data->nsp; j++) {
      double Y = from[data->Yindex + j];
      to[data->Yindex + j] = std::fabs(Y) > 1e-16 ? Y : 0.0;
    }
    to[data->tauIndex] = from[data->tauIndex];
  }

  const double* last = uv + static_cast<long>(data->npts - 1) * s;
  data->tau = last[data->tauIndex];
  data->Tign = last[data->Tindex];

  if (!created(&data->grid, data->npts) ||
      (data->imposedPdt &&
       (!created(&data->Pgrid, data->npts) || !created(&data->dPdtGrid, data->npts)))) {
    return 1;
  }

  for (int k = 0; k < data->npts; k++) {
    double* point = uv + static_cast<long>(k) * s;
    double tk = point[data->tauIndex];
    if (data->imposedPdt) {
      imposedPressureAt(data, tk, &NV_Ith_S(data->Pgrid, k), &NV_Ith_S(data->dPdtGrid, k));
    }
    // A single kept sample (ignition at time 0) has tau = 0: it sits at 0.
    NV_Ith_S(data->grid, k) = data->npts > 1 ? tk / data->tau : 0.0;
    point[data->tauIndex] = data->tau;
  }

  destroyVector(&data->tData);
  destroyVector(&data->PData);
  destroyVector(&data->dPdtData);
  return 0;
}
