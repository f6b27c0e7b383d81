// libFuzzer harness: dPdt.dat reading, its validation and the evaluation of
// the history at and between its times.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pressure/pressure_history.h"
#include "run/diagnostics.h"
#include "run/user_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/tausens-fuzz-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) abort();
  installDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FILE* f = fopen("dPdt.dat", "wb");
  fwrite(bytes, 1, size, f);
  fclose(f);

  UserData* data = createUserData();
  data->imposedPdt = true;
  if (readPressureHistory(data) == 0) {
    const double* t = N_VGetArrayPointer(data->tData);
    double P, dPdt;
    for (int i = 0; i < data->nData; i++) {
      imposedPressureAt(data, t[i], &P, &dPdt);
      if (i + 1 < data->nData) imposedPressureAt(data, 0.5 * (t[i] + t[i + 1]), &P, &dPdt);
    }
    imposedPressureAt(data, 2 * data->t1 + 1, &P, &dPdt);
  }
  releaseUserData(data);
  return 0;
}
