// The one run record: the solvers hand it back to the residual functions as
// their user data, and every stage reads it. Its parts follow their
// lifetimes: options (the parser's, fixed afterwards), layout (sizes and
// positions), the initial state, the pressure history, the boundary value
// grid, per-evaluation scratch, the output files, the stage gates and the
// results. No field changes meaning during a run. SI units, Cantera's kmol
// basis.
#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu_budget.h"
#include "core/gates.h"
#include "core/handles.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/layout.h"
#include "core/options.h"
#include "core/pressure_table.h"
#include "core/rate_uncertainties.h"
#include "core/results.h"
#include "core/scratch.h"
#include "core/signals.h"
#include "core/stage_progress.h"
#include "core/volume_table.h"

// Written by the gas set-up, read by both problems' initial conditions.
struct InitialState {
  double rho0 = 0.0;  // kg/m3, initial density: the fixed density of -v runs
  Vector Y0;          // initial mass fractions (nsp)
};

// The pattern of every point's block of a sparse Jacobian (compressed
// columns) and KLU's estimate of its factors' entries.
struct BlockPattern {
  std::vector<int> start, rows;
  double factorEntries = 0.0;
};

// With sparse point blocks (bvp/jacobian_blocks.h): the patterns of the
// sensitivity phase's exact Jacobian and of KINSOL's, the same on any grid;
// empty until wanted.
struct BlockPatterns {
  BlockPattern exact, newton;
};

// The boundary value grid (its set-up; a refined grid replaces it whole).
struct BoundaryGrid {
  double tau = 0.0;    // s, time of the last kept sample: normalises the grid
  double Tlast = 0.0;  // K, temperature of the last sample: the end condition
  Vector grid;         // npts normalised times t_k / tau, 0 to 1
  // -d only: the imposed pressure (Pa) and its rise rate (Pa/s) at each
  // point's own time, tau times grid, as last evaluated (pointPressure).
  Vector Pgrid;
  Vector dPdtGrid;
};

// An output of a run that keeps its outputs in memory: a stream's buffer.
struct MemoryOutput {
  std::string name;
  char* buffer = nullptr;  // open_memstream's, complete once its stream is closed
  size_t size = 0;
  explicit MemoryOutput(std::string n) : name(std::move(n)) {}
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  ~MemoryOutput() { free(buffer); }
};

// The output files: the three tables while they are written, and every
// output staged under a temporary name until commitOutputs renames it over
// its final name (see output_commit.h).
struct OutputFiles {
  // The directory the outputs go to, absolute; empty: the working directory
  // when each is created.
  std::string directory;
  // When set, the outputs are kept here by name at commit instead of being
  // written to files.
  std::map<std::string, std::string>* memory = nullptr;
  // Their streams' buffers; before the files, which close into them.
  std::list<MemoryOutput> inMemory;
  File outputFile;       // output.dat; closed after the boundary value solve
  File ignSensFile;      // ignitionSensitivities.dat; closed by the sensitivity phase
  File speciesSensFile;  // speciesSensitivities.dat; likewise
  std::vector<std::pair<std::string, std::string>> pending;  // (final path, temporary path)
  std::vector<std::string> stale;  // earlier runs' outputs to remove at commit
  // Called with the final name and descriptor of each temporary output once
  // it is created (tests inject faults through it).
  std::function<void(const char* name, int fd)> created;
};

struct UserData {
  Context sunctx;  // SUNDIALS 6 ties every vector and solver to a context
  Options options;
  RunLimits limits;
  // Removed should the process be interrupted: the command line's main
  // shares its own with the signal handler.
  TemporaryPaths ownTemporaries;
  TemporaryPaths* temporaries = &ownTemporaries;
  // Set by the caller to stop the run (its caller was interrupted): the
  // solvers stop at their next step and nothing is committed.
  const std::atomic<bool>* stop = nullptr;
  Layout layout;
  std::unique_ptr<IdealGasMix> gas;  // the mixture; also the scratch state of every residual
  InitialState initial;
  IgnitionTarget ignition;  // what the ignition definition follows (gas set-up)
  PressureTable history;  // -d only
  VolumeTable volume;     // --volume-history only
  BoundaryGrid bvp;
  BlockPatterns blockPatterns;
  Scratch scratch;
  OutputFiles outputs;
  Gates gates;
  Results results;
  // --uncertainty: the rate constants' uncertainties, read at the gas set-up.
  RateUncertainties rateUncertainties;
  // The boundary value stage's processor time (bvp/bvp_budget.h).
  CpuBudget boundaryValueBudget;
  // The progress line of the stage that runs, while it does; null otherwise.
  StageProgress* progress = nullptr;

  // Ends with the temporary outputs of a run that did not commit removed.
  ~UserData();
};

// Whether the caller asked the run to stop, or a deferred interruption did
// (signals.h).
inline bool stopRequested(const UserData* data) {
  return (data->stop != nullptr && *data->stop) || interruptionDeferred() != 0;
}

// A fresh record with its SUNDIALS context; null when the context cannot be
// created.
std::unique_ptr<UserData> createUserData();
