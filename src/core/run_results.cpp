/*
 * Copies what each stage of a run found into data->results, where the summary reads it. The gas
 * set-up stores its inputs first; the ignition run and the boundary value solve then add the
 * counters of their solvers. Those counters live in solver memory, so each is read while that
 * memory still exists. File names are joined to the directory stored by the first step.
 */
#include "run_results.h"

#include <cstdlib>
#include <unistd.h>

#include <cvodes/cvodes.h>
#include <kinsol/kinsol.h>

#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void recordInputs(UserData* data, const char* mech, const char* comp, double Teq) {
  RunResults& r = data->results;
  r.gasReady = true;
  // The summary files go beside the others even if the process moves on.
  char* cwd = getcwd(nullptr, 0);
  r.directory = cwd ? cwd : ".";
  free(cwd);
  r.mechanism = mech;
  r.phase = data->gas->phaseName();
  r.composition = comp;
  r.P = data->P;
  r.ftol = data->ftol;
  r.Teq = Teq;
  r.Tign = data->Tign;
  r.nReactions = static_cast<int>(data->gas->nReactions());
}

void recordIgnitionRun(UserData* data, void* mem) {
  RunResults& r = data->results;
  r.ignitionRan = true;
  // Without an integrator, cvode stays empty, which differs from counts of zero.
  if (!mem) {
    return;
  }
  // Read again, silently: printStatistics has reported any failing getter.
  r.cvode = readCvodeStatistics(mem);
}

CvodeStatistics readCvodeStatistics(void* mem) {
  CvodeStatistics s;
  CVodeGetNumSteps(mem, &s.nst);
  CVodeGetNumRhsEvals(mem, &s.nfe);
  CVodeGetNumLinSolvSetups(mem, &s.nsetups);
  CVodeGetNumErrTestFails(mem, &s.netf);
  CVodeGetNumNonlinSolvIters(mem, &s.nni);
  CVodeGetNumNonlinSolvConvFails(mem, &s.ncfn);
  CVodeGetNumJacEvals(mem, &s.nje);
  CVodeGetNumLinRhsEvals(mem, &s.nfeLS);
  CVodeGetNumGEvals(mem, &s.nge);
  return s;
}

void recordBoundaryValueSolve(UserData* data, void* mem, N_Vector u) {
  RunResults& r = data->results;
  r.bvpAttempted = true;
  // The delay is an entry of the solution vector, taken only from a successful solve; otherwise
  // both optionals stay empty.
  if (data->bvpSuccess) {
    r.bvpDelay = NV_Ith_S(u, data->tauIndex);
    r.bvpResidualNorm = data->ftol;
  }
  // The statistics are recorded for a failed solve too, as long as the solver exists.
  if (!mem) {
    return;
  }
  KinsolStatistics s;
  KINGetNumNonlinSolvIters(mem, &s.nni);
  KINGetNumFuncEvals(mem, &s.nfe);
  KINGetNumBetaCondFails(mem, &s.nbcfails);
  KINGetNumBacktrackOps(mem, &s.nbacktr);
  KINGetWorkSpace(mem, &s.lenrw, &s.leniw);
  KINGetNumJacEvals(mem, &s.nje);
  KINGetNumLinFuncEvals(mem, &s.nfeB);
  KINGetLinWorkSpace(mem, &s.lenrwB, &s.leniwB);
  r.kinsol = s;
}

std::string outputPath(const UserData* data, const char* name) {
  const std::string& dir = data->results.directory;
  // An empty directory would otherwise turn the name into a path under the root.
  return (dir.empty() ? std::string(".") : dir) + "/" + name;
}
