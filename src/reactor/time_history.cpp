#include "time_history.h"

#include <cstdio>

#include "run/ideal_gas_mix.h"
#include "run/number_format.h"
#include "run/user_data.h"

void writeTimeHistoryHeader(UserData* data, N_Vector y) {
  FILE* f = data->outputFile;
  fprintf(f, "%15s\t", "#1");
  for (int k = 2; k <= data->nsp + 3; k++) {
    fprintf(f, "%15d\t", k);
  }
  fprintf(f, "\n");
  fprintf(f, "%15s\t%15s\t%15s\t", "#time(s)", "Temp(K)", "Pressure(Pa)");
  for (int k = 0; k < data->nsp; k++) {
    fprintf(f, "%15s\t", data->gas->speciesName(k).c_str());
  }
  fprintf(f, "\n");
  writeTimeHistoryRow(data, 0.0, y);
}

void writeTimeHistoryRow(UserData* data, double t, N_Vector y) {
  const double* s = N_VGetArrayPointer(y);
  // One row per solver step: formatted into one buffer and written at once.
  char field[32];
  auto put = [&](double v) {
    fwrite(field, 1, formatE15(field, v), data->outputFile);
    fputc('\t', data->outputFile);
  };
  put(t);
  put(s[data->Tindex]);
  put(data->P);
  for (int k = 0; k < data->nsp; k++) {
    put(s[data->Yindex + k]);
  }
  fputc('\n', data->outputFile);
}
