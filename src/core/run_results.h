// What a run found, kept for its summary (summary.json, the ranked block and
// sensitivities.csv). Only what the record's own fields do not keep: P, ftol
// and Tign are reused later in the run, and the statistics live in the solvers.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>

#include "core/run_id.h"

struct UserData;

struct CvodeStatistics {
  long nst = 0, nfe = 0, nsetups = 0, nfeLS = 0, nje = 0, nni = 0, ncfn = 0, netf = 0, nge = 0;
};

struct KinsolStatistics {
  long nni = 0, nfe = 0, nbcfails = 0, nbacktr = 0, nje = 0, nfeB = 0;
  long lenrw = 0, leniw = 0, lenrwB = 0, leniwB = 0;
};

struct RankedSensitivity {
  int reaction = 0;
  std::string equation;
  double S = 0.0;
};

// The first allocation a run could not have (memory_need.h).
struct MemoryShortfall {
  std::string what;
  double bytes = 0.0;
  double available = 0.0;  // what the process could still get; NaN when an allocation failed
};

struct RunResults {
  // Taken when the record is created, the first thing a run does.
  std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  std::string runId = newRunId();  // in the commit journal and summary.json

  // The inputs as the run uses them, from the end of the gas set-up on.
  bool gasReady = false;
  std::string directory;  // where the output files were created
  std::string mechanism;
  std::string phase;
  std::string composition;
  double P = 0.0;     // Pa
  double ftol = 0.0;  // the tolerance asked for, not the final norm
  double Teq = 0.0;   // K, adiabatic equilibrium
  double Tign = 0.0;  // K, the ignition threshold
  int nReactions = 0;

  bool ignitionRan = false;
  std::optional<double> ignitionDelay;  // s, from the time integration
  std::optional<CvodeStatistics> cvode;

  bool bvpAttempted = false;
  std::optional<double> bvpDelay;  // s
  std::optional<double> bvpResidualNorm;
  std::optional<KinsolStatistics> kinsol;

  // Every reaction ranked by |S_k|, after a successful sensitivity phase.
  std::optional<std::vector<RankedSensitivity>> ranked;
  bool csvWritten = false;
  // The other reports written whole this run (sensitivityDensity.dat, the
  // thermochemistry files), by name.
  std::set<std::string> reportsWritten;

  // With --thermo: every species ranked by |d ln tau / d Hf| (per kJ/mol),
  // `reaction` holding the species index and `equation` its name.
  std::optional<std::vector<RankedSensitivity>> thermoRanked;

  std::optional<MemoryShortfall> memoryShortfall;
};

// End of the gas set-up: the inputs and the equilibrium temperature.
void recordInputs(UserData* data, const char* mech, const char* comp, double Teq);

// End of the ignition run, before the integrator is freed (mem may be null).
void recordIgnitionRun(UserData* data, void* cvodeMem);

// End of the boundary value solve, before the solver is freed (mem may be null).
void recordBoundaryValueSolve(UserData* data, void* kinsolMem, N_Vector u);

// A file of the run's output directory.
std::string outputPath(const UserData* data, const char* name);
