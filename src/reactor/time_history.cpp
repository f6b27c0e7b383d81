/*
 * Prints the run's table as text: column numbers and titles, then rows of time, temperature,
 * pressure and mass fractions.
 */
#include "time_history.h"

#include <cstdio>

#include "core/ideal_gas_mix.h"
#include "core/number_format.h"
#include "core/user_data.h"

void writeTimeHistoryHeader(UserData* data, N_Vector y) {
  FILE* f = data->outputs.outputFile.get();
  fprintf(f, "%15s\t", "#1");
  // Three columns come before the species, so 9 species give columns 1 to 12.
  for (int k = 2; k <= data->layout.nsp + 3; k++) {
    fprintf(f, "%15d\t", k);
  }
  fprintf(f, "\n");
  fprintf(f, "%15s\t%15s\t%15s\t", "#time(s)", "Temp(K)", "Pressure(Pa)");
  for (int k = 0; k < data->layout.nsp; k++) {
    fprintf(f, "%15s\t", data->gas->speciesName(k).c_str());
  }
  fprintf(f, "\n");
  writeTimeHistoryRow(data, 0.0, y);
}

void writeTimeHistoryRow(UserData* data, double t, N_Vector y) {
  FILE* f = data->outputs.outputFile.get();
  const double* s = N_VGetArrayPointer(y);
  // The pressure is not part of y, so scratch.P must already belong to this state.
  const double head[] = {t, s[data->layout.Tindex], data->scratch.P};
  writeE15Fields(f, head, 3);
  writeE15Fields(f, s + data->layout.Yindex, data->layout.nsp);
  fputc('\n', f);
}
