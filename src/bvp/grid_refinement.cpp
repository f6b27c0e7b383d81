#include "grid_refinement.h"

#include "pressure/pressure_history.h"
#include "core/memory_need.h"
#include "core/user_data.h"

int refineGrid(UserData* data, N_Vector guess, N_Vector* u) {
  const int s = data->nvar + 1;
  const int npts = 2 * data->npts - 1;
  N_Vector fine = N_VNew_Serial(static_cast<long>(s) * npts, data->sunctx);
  N_Vector grid = N_VNew_Serial(npts, data->sunctx);
  N_Vector Pgrid = data->imposedPdt ? N_VNew_Serial(npts, data->sunctx) : nullptr;
  N_Vector dPdtGrid = data->imposedPdt ? N_VNew_Serial(npts, data->sunctx) : nullptr;
  if (!fine || !grid || (data->imposedPdt && (!Pgrid || !dPdtGrid))) {
    for (N_Vector* v : {&fine, &grid, &Pgrid, &dPdtGrid}) destroyVector(v);
    reportMemoryShortfall(data, "grid twice as dense", sizeof(double) * (s + 3.0) * npts);
    return 1;
  }
  const double* from = N_VGetArrayPointer(guess);
  const double* x = N_VGetArrayPointer(data->grid);
  double* to = N_VGetArrayPointer(fine);
  double* xf = N_VGetArrayPointer(grid);
  for (int k = 0; k < npts; k++) {
    const double* a = from + static_cast<long>(k / 2) * s;
    const double* b = a + (k % 2 ? s : 0);
    for (int j = 0; j < s; j++) {
      to[static_cast<long>(k) * s + j] = 0.5 * (a[j] + b[j]);
    }
    xf[k] = 0.5 * (x[k / 2] + x[(k + 1) / 2]);
    if (data->imposedPdt && k % 2 == 0) {
      NV_Ith_S(Pgrid, k) = NV_Ith_S(data->Pgrid, k / 2);
      NV_Ith_S(dPdtGrid, k) = NV_Ith_S(data->dPdtGrid, k / 2);
    } else if (data->imposedPdt) {
      imposedPressureAt(data, xf[k] * data->tau, &NV_Ith_S(Pgrid, k), &NV_Ith_S(dPdtGrid, k));
    }
  }
  destroyVector(u);
  destroyVector(&data->grid);
  destroyVector(&data->Pgrid);
  destroyVector(&data->dPdtGrid);
  *u = fine;
  data->grid = grid;
  data->Pgrid = Pgrid;
  data->dPdtGrid = dPdtGrid;
  data->npts = npts;
  data->NEQ = s * npts;
  return 0;
}
