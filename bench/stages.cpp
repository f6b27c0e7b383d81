// Times the stages of one run in-process: set-up, time integration, boundary
// value set-up and solve, sensitivity analysis. The program's own output goes
// to /dev/null; one line of JSON with the timings goes to standard error.
//   bench_stages <tausens options, with -s>
#include <chrono>
#include <cstdio>

#include "bvp/bvp_setup.h"
#include "bvp/bvp_solve.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/diagnostics.h"
#include "run/gas_setup.h"
#include "run/output_commit.h"
#include "run/parse_input.h"
#include "run/user_data.h"
#include "sensitivity/sensitivity_analysis.h"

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
  UserData* data = new UserData();
  SUNContext_Create(nullptr, &data->sunctx);
  if (parseInput(data, argc, argv) != 0) return 255;
  N_Vector samples = nullptr, y = nullptr, u = nullptr;
  if (setupInitialState(data, &samples, &y) != 0) return 255;
  writeTimeHistoryHeader(data, y);
  double setup = since(mark);

  runIgnition(data, samples, y);
  double ivp = since(mark);

  double bvp = 0, sens = 0;
  if (data->ivpSuccess && data->npts > 1 && setupBoundaryValueProblem(data, samples, &u) == 0) {
    solveBoundaryValueProblem(data, u);
    bvp = since(mark);
    if (data->bvpSuccess) {
      runSensitivityAnalysis(data, u);
      sens = since(mark);
    }
  }
  fprintf(stderr,
          "{\"setup\": %.6f, \"ivp\": %.6f, \"bvp\": %.6f, \"sens\": %.6f, \"npts\": %d, "
          "\"nrxns\": %d, \"bvpSuccess\": %d}\n",
          setup, ivp, bvp, sens, data->npts, data->nrxns, data->bvpSuccess);
  commitOutputs(data);
  return 0;
}
