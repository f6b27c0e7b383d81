#include "sensitivity_reports.h"

#include <cmath>
#include <cstdio>

#include "core/ideal_gas_mix.h"
#include "core/number_format.h"
#include "core/user_data.h"

void writeSpeciesSensitivityBlock(UserData* data, int k, N_Vector u, N_Vector x) {
  FILE* f = data->speciesSensFile;
  const double* uv = N_VGetArrayPointer(u);
  const double* xv = N_VGetArrayPointer(x);
  const double* grid = N_VGetArrayPointer(data->grid);
  const int s = data->nvar + 1;

  fprintf(f, "#%d: %38s\t\n", k, data->gas->reactionString(k).c_str());
  fprintf(f, "%15s\t", "#1");
  for (int c = 2; c <= data->nvar + 1; c++) {
    fprintf(f, "%15d\t", c);
  }
  fprintf(f, "\n");
  fprintf(f, "%15s\t%15s\t", "#time(s)", "Temp(K)");
  for (int m = 0; m < data->nsp; m++) {
    fprintf(f, "%15s\t", data->gas->speciesName(m).c_str());
  }
  fprintf(f, "\n");
  for (int i = 0; i < data->npts; i++) {
    const double* up = uv + static_cast<long>(i) * s;
    const double* xp = xv + static_cast<long>(i) * s;
    writeE15Field(f, grid[i] * up[data->tauIndex]);
    writeE15Field(f, xp[data->Tindex] / up[data->Tindex]);
    for (int m = 0; m < data->nsp; m++) {
      double Y = up[data->Yindex + m];
      writeE15Field(f, Y >= data->atol ? xp[data->Yindex + m] / (Y + 1e-31) : 0.0);
    }
    fputc('\n', f);
  }
  fprintf(f, "\n\n");
}

void writeIgnitionSensitivities(UserData* data, const double* ignSens, const int* rxnOrder) {
  for (int i = 0; i < data->nrxns; i++) {
    int r = rxnOrder[i];
    fprintf(data->ignSensFile, "%d\t\"%35s\"\t%15.6e\n", r, data->gas->reactionString(r).c_str(),
            ignSens[i]);
  }
}

bool reportReaction(UserData* data, int k, double Sk, N_Vector u, N_Vector x,
                    std::vector<double>& ignSens, std::vector<int>& rxnOrder) {
  data->rxnIndex = k;
  ignSens[k] = Sk;
  if (std::isnan(Sk)) {
    printf("\nNaN! Quitting Program! Try different tolerances!\n");
    data->sensSuccess = false;
    return false;
  }
  data->sensSuccess = true;
  printf("Reaction %5d: %15.6e\n", k, Sk);
  if (data->writeSpeciesSensitivities) {
    writeSpeciesSensitivityBlock(data, k, u, x);
  }
  rxnOrder[k] = k;
  return true;
}
