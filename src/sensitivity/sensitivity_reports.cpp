/*
 * Writes the species and ignition sensitivity tables to files already open in data->outputs, and
 * leaves them open.
 */
#include "sensitivity_reports.h"

#include <cstdio>

#include "core/ideal_gas_mix.h"
#include "core/number_format.h"
#include "core/user_data.h"

void writeSpeciesSensitivityBlock(UserData* data, int k, N_Vector u, N_Vector x) {
  FILE* f = data->outputs.speciesSensFile.get();
  const Layout& L = data->layout;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  const auto responses = L.points(static_cast<const double*>(N_VGetArrayPointer(x)));
  const double* grid = values(data->bvp.grid);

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
  for (int i = 0; i < L.npts; i++) {
    writeE15Field(f, grid[i] * points.tau(i));
    // The response holds dT per d ln m_k, so dividing by T makes it logarithmic.
    writeE15Field(f, responses.T(i) / points.T(i));
    for (int m = 0; m < L.nsp; m++) {
      double Y = points.Y(i, m);
      // Fractions below atol are reported as 0, since their ratio would be mostly solver error.
      // The 1e-31 keeps the division finite when atol and Y are both 0.
      writeE15Field(f, Y >= data->options.atol ? responses.Y(i, m) / (Y + 1e-31) : 0.0);
    }
    fputc('\n', f);
  }
  fprintf(f, "\n\n");
}

// ignSens is read by rank i and not by reaction r, so it must already be sorted to match rxnOrder.
void writeIgnitionSensitivities(UserData* data, const double* ignSens, const int* rxnOrder) {
  for (int i = 0; i < data->layout.nrxns; i++) {
    int r = rxnOrder[i];
    fprintf(data->outputs.ignSensFile.get(), "%d\t\"%35s\"\t%15.6e\n", r,
            data->gas->reactionString(r).c_str(), ignSens[i]);
  }
}
