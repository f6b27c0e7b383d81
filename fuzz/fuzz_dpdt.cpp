// libFuzzer harness: dPdt.dat reading, its validation and the evaluation of
// the history at and between its times. An input that starts with byte 1 to 4
// makes dPdt.dat something the reader must refuse before reading it (an
// endless device, a pipe without a writer, a directory, a file over the size
// limit); any other input is the file's contents. Whatever the reader accepts
// must hold only rows a reactor can follow.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pressure/pressure_history.h"
#include "core/diagnostics.h"
#include "core/input_limits.h"

namespace {

void makeHistory(const uint8_t* bytes, size_t size) {
  unlink("dPdt.dat");
  rmdir("dPdt.dat");
  int kind = size > 0 && bytes[0] >= 1 && bytes[0] <= 4 ? bytes[0] : 0;
  switch (kind) {
    case 1:
      if (symlink("/dev/zero", "dPdt.dat") != 0) abort();
      return;
    case 2:
      if (mkfifo("dPdt.dat", 0644) != 0) abort();
      return;
    case 3:
      if (mkdir("dPdt.dat", 0755) != 0) abort();
      return;
  }
  FILE* f = fopen("dPdt.dat", "wb");
  fwrite(bytes, 1, size, f);
  fclose(f);
  if (kind == 4 && truncate("dPdt.dat", maxPressureHistoryBytes + 1) != 0) abort();
}

// What every accepted history must satisfy.
void checkAccepted(const PressureHistory& history) {
  const PressureTable& h = history.table;
  const double* t = values(h.tData);
  const double* p = values(h.PData);
  const double* r = values(h.dPdtData);
  if (h.nData < 3 || !(t[0] <= 0.0)) abort();
  for (int i = 0; i < h.nData; i++) {
    if (!std::isfinite(t[i]) || !(p[i] > 0.0) || !std::isfinite(p[i] * 101325.0) ||
        !std::isfinite(r[i] * 101325.0) || (i > 0 && !(t[i] > t[i - 1]))) {
      abort();
    }
  }
  if (history.endTime != t[h.nData - 1] || history.firstPressure != p[0] * 101325.0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/tausens-fuzz-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) abort();
  installDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  makeHistory(bytes, size);
  static Context ctx = [] {
    SUNContext c = nullptr;
    if (SUNContext_Create(nullptr, &c) != 0) abort();
    return Context(c);
  }();
  if (std::optional<PressureHistory> history = readPressureHistory(ctx.get())) {
    checkAccepted(*history);
    const PressureTable& h = history->table;
    const double* t = values(h.tData);
    double P, dPdt;
    for (int i = 0; i < h.nData; i++) {
      imposedPressureAt(h, t[i], &P, &dPdt);
      if (i + 1 < h.nData) imposedPressureAt(h, 0.5 * (t[i] + t[i + 1]), &P, &dPdt);
    }
    imposedPressureAt(h, 2 * history->endTime + 1, &P, &dPdt);
  }
  return 0;
}
