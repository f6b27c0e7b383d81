#include "sensitivity_reports.h"

#include <cstdio>

#include "core/ideal_gas_mix.h"
#include "core/number_format.h"
#include "core/user_data.h"

void writeSpeciesSensitivityBlock(UserData* data, int k, N_Vector u, N_Vector x) {
  FILE* f = data->outputs.speciesSensFile.get();
  const double* uv = N_VGetArrayPointer(u);
  const double* xv = N_VGetArrayPointer(x);
  const double* grid = values(data->bvp.grid);
  const int s = data->layout.nvar + 1;

  fprintf(f, "#%d: %38s\t\n", k, data->gas->reactionString(k).c_str());
  fprintf(f, "%15s\t", "#1");
  for (int c = 2; c <= data->layout.nvar + 1; c++) {
    fprintf(f, "%15d\t", c);
  }
  fprintf(f, "\n");
  fprintf(f, "%15s\t%15s\t", "#time(s)", "Temp(K)");
  for (int m = 0; m < data->layout.nsp; m++) {
    fprintf(f, "%15s\t", data->gas->speciesName(m).c_str());
  }
  fprintf(f, "\n");
  for (int i = 0; i < data->layout.npts; i++) {
    const double* up = uv + static_cast<long>(i) * s;
    const double* xp = xv + static_cast<long>(i) * s;
    writeE15Field(f, grid[i] * up[data->layout.tauIndex]);
    writeE15Field(f, xp[data->layout.Tindex] / up[data->layout.Tindex]);
    for (int m = 0; m < data->layout.nsp; m++) {
      double Y = up[data->layout.Yindex + m];
      writeE15Field(f, Y >= data->options.atol ? xp[data->layout.Yindex + m] / (Y + 1e-31) : 0.0);
    }
    fputc('\n', f);
  }
  fprintf(f, "\n\n");
}

void writeIgnitionSensitivities(UserData* data, const double* ignSens, const int* rxnOrder) {
  for (int i = 0; i < data->layout.nrxns; i++) {
    int r = rxnOrder[i];
    fprintf(data->outputs.ignSensFile.get(), "%d\t\"%35s\"\t%15.6e\n", r,
            data->gas->reactionString(r).c_str(), ignSens[i]);
  }
}
