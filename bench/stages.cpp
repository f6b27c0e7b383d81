// Times the stages of one run in-process: set-up, time integration, boundary
// value set-up and solve, sensitivity analysis; with -S also the writing of
// the species report alone (the report written once more, to a scratch file,
// from vectors at hand), which the solves behind it are measured against.
// The program's own output goes to /dev/null; one line of JSON with the
// timings goes to standard error.
//   bench_stages <tausens options, with -s>
#include <chrono>
#include <cstdio>

#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "run/stages.h"
#include "core/user_data.h"
#include "sensitivity/sensitivity_reports.h"

namespace {

double since(std::chrono::steady_clock::time_point& mark) {
  auto now = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return s;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!freopen("/dev/null", "w", stdout)) return 2;
  installDiagnostics();
  auto mark = std::chrono::steady_clock::now();
  std::unique_ptr<UserData> record = createUserData();
  UserData* data = record.get();
  RunVectors v;
  if (!data || setUpRun(data, argc, argv, defaultSampleCapacity, &v) != 0) return 255;
  double setup = since(mark);

  integrateIgnition(data, &v);
  double ivp = since(mark);

  if (setUpBoundaryValueStage(data, &v) != 0) return 1;
  solveBoundaryValueStage(data, &v);
  double bvp = since(mark);
  sensitivityStage(data, &v);
  double sens = data->gates.bvpSuccess ? since(mark) : 0.0;
  double speciesWrite = 0.0;
  if (data->gates.bvpSuccess && data->options.writeSpeciesSensitivities) {
    File kept = std::move(data->outputs.speciesSensFile);
    data->outputs.speciesSensFile.reset(tmpfile());
    if (data->outputs.speciesSensFile) {
      for (int k = 0; k < data->layout.nrxns; k++) {
        writeSpeciesSensitivityBlock(data, k, v.u.get(), v.u.get());
      }
    }
    data->outputs.speciesSensFile = std::move(kept);
    speciesWrite = since(mark);
  }
  fprintf(stderr,
          "{\"setup\": %.6f, \"ivp\": %.6f, \"bvp\": %.6f, \"sens\": %.6f, "
          "\"speciesWrite\": %.6f, \"npts\": %d, \"nrxns\": %d, \"bvpSuccess\": %d}\n",
          setup, ivp, bvp, sens, speciesWrite, data->layout.npts, data->layout.nrxns,
          data->gates.bvpSuccess);
  commitOutputs(data);
  return 0;
}
