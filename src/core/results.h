// What a run found, for its summary (summary.json, the ranked block and
// sensitivities.csv) and for the stages after the one that found it.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/run_id.h"
#include "core/thread_cpu_clock.h"

struct UserData;

struct CvodeStatistics {
  long nst = 0, nfe = 0, nsetups = 0, nfeLS = 0, nje = 0, nni = 0, ncfn = 0, netf = 0, nge = 0;
  std::string linearSolver;  // "dense", "sparse" or "gmres"
  std::string jacobian;      // "rate derivatives" or "differences"
};

struct KinsolStatistics {
  long nni = 0, nfe = 0, nbcfails = 0, nbacktr = 0, nje = 0, nfeB = 0;
  long lenrw = 0, leniw = 0, lenrwB = 0, leniwB = 0;
};

struct RankedSensitivity {
  int reaction = 0;  // 0-based index (of a species, in the thermochemistry ranking)
  std::string equation;
  double S = 0.0;
  // A reaction declared duplicate: the 0-based indices of its group in
  // mechanism order, itself among them; empty otherwise.
  std::vector<int> members;
  // The estimate of S's error, S less its converged value (error_estimate.h);
  // none when the run made no estimate.
  std::optional<double> error;
};

// The run's S_k once more from a cheaper solve, for their error estimates:
// S_k's error (S_k less its converged value) is estimated as
// (S[k] - S_k) / (factor - 1), the first-order error of a solve whose own
// error is `factor` times the run's (error_estimate.h).
struct ErrorReference {
  std::string method;  // summary.json's "error_estimate"
  std::vector<double> S;
  double factor = 2.0;
};

// Why a boundary value solve that ran counts as failed.
enum class BvpFailure {
  none,
  solver,         // KINSol returned a failure
  delayMismatch,  // its delay is too far from the integration's (bvp_gate.h)
  memory,         // a solver object could not be allocated (memory_need.h)
  budget,         // its processor time ran out before a retry converged (bvp_budget.h)
  stopped,        // the caller stopped the run
};

// Why a boundary value solve asked for with -s did not run.
enum class BvpSkip {
  none,
  noIntegration,      // -t 0 or less
  integrationFailed,  // the ignition run stopped before t1
  noHeatRelease,      // the mixture cannot ignite
  noIgnition,         // no ignition before t1
  tooFewPoints,       // fewer than two samples
  noMemory,           // more memory than the process can get (memory_need.h)
};

// The first allocation a run could not have (memory_need.h).
struct MemoryShortfall {
  std::string what;
  double bytes = 0.0;
  double available = 0.0;  // what the process could still get; NaN when an allocation failed
};

// What the run found, each value written once by the stage that finds it.
struct Results {
  // Taken when the record is created, the first thing a run does: the one
  // clock of the run (summary.json and the processor-time line).
  std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
  double cpuStart = threadCpuSeconds();  // s, the run's thread's (not its process's)
  std::string runId = newRunId();        // in the commit journal and summary.json
  double cpuSeconds() const { return threadCpuSeconds() - cpuStart; }

  // Gas set-up.
  bool gasReady = false;
  // Absolute: where the output files go (-o, or the working directory), so
  // that they stay together even if the process moves on. Set with the options.
  std::string directory;
  std::string mechanism;
  std::string phase;
  std::string composition;
  double Teq = 0.0;   // K, adiabatic equilibrium
  double Tign = 0.0;  // K, the ignition threshold T0 + 0.2 (Teq - T0)

  // Ignition run.
  bool ignitionRan = false;
  std::optional<double> ignitionDelay;  // s, when a tested state reached Tign
  int samplesKept = 0;                  // trajectory samples kept for the grid
  double ignitionCpuSeconds = 0.0;      // s, the ignition run's processor time
  // The ignition definition's delay from t = 0, found on CVODE's interpolant
  // (ignition_events.h); the first stage's peak of dT/dt on a two-stage run.
  std::optional<double> definitionDelay;
  std::optional<double> firstStageDelay;
  std::optional<double> endOfCompression;  // s, under a volume history
  // Where the definition's delay comes from, for its adjoint: the crossing,
  // the peak (half-max: X's peak), the steepest rise; half-max's crossing.
  std::optional<double> definitionEvent;
  std::optional<double> halfCrossing;
  std::optional<CvodeStatistics> cvode;

  // Boundary value solve.
  bool bvpAttempted = false;
  BvpSkip bvpSkip = BvpSkip::none;
  BvpFailure bvpFailure = BvpFailure::none;
  std::optional<double> kinsolDelay;      // s, of a solve that converged (agreeing or not)
  std::optional<double> bvpResidualNorm;  // ||F|| of an accepted solve
  std::optional<KinsolStatistics> kinsol;

  // --method adjoint: why the backward integration did not run (null when it
  // did or was not asked for), the crossing of Tign it starts from, whether
  // it reached t = 0, and its counts.
  bool adjointAttempted = false;
  bool adjointSolved = false;
  const char* adjointSkipped = nullptr;
  std::optional<double> adjointDelay;      // s
  std::optional<CvodeStatistics> adjoint;  // the backward integration's
  // The adjoint gave the S_k in place of the boundary value method
  // (run/adjoint_fallback.h).
  bool adjointStoodIn = false;

  // The cheaper solve the S_k's error estimates come from, when it succeeded.
  std::optional<ErrorReference> errorReference;
  // An estimate was asked for and none could be made: the S_k are
  // unverified, and the ranked block says so.
  bool sensitivitiesUnverified = false;

  // Every reaction ranked by |S_k|, after a successful sensitivity phase.
  std::optional<std::vector<RankedSensitivity>> ranked;
  // The reports written whole this run (sensitivities.csv and its merged
  // view, sensitivityDensity.dat, the thermochemistry files), by name.
  std::set<std::string> reportsWritten;

  // With --thermo: every species ranked by |d ln tau / d Hf| (per kJ/mol),
  // `reaction` holding the species index and `equation` its name.
  std::optional<std::vector<RankedSensitivity>> thermoRanked;

  // Memory shortfall: the first stage that could not get what it needed.
  std::optional<MemoryShortfall> memoryShortfall;

  // speciesSensitivities.dat was left empty, as it would not fit in the free
  // space (species_report_size.h): the run ends with status 74.
  bool speciesReportRefused = false;
  bool speciesReportNoted = false;  // its size was noted (above the size a user expects)
};

// End of the gas set-up: the inputs, the equilibrium temperature and the
// ignition threshold.
void recordInputs(UserData* data, const char* mech, const char* comp, double Teq, double Tign);

// The run's output directory (the working directory before it is set), and
// a file there.
std::string outputDirectory(const UserData* data);
std::string outputPath(const UserData* data, const char* name);
