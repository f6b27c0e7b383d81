// The ranges accepted for the numeric options, and the bounds that keep every
// run finite in time, memory and disk whatever its input. doc/usage.md lists them.
#pragma once

#include <cstddef>

#include "core/memory_need.h"

struct UserData;

// -a, -r and -f, inclusive. Outside them CVODE or KINSOL refuse the value
// (and go on with their defaults), cannot meet it, or meet it with a result
// that is no longer an ignition delay.
const double minAbsoluteTolerance = 1e-30, maxAbsoluteTolerance = 1e-6;
const double minRelativeTolerance = 1e-15, maxRelativeTolerance = 1e-3;
const double minFunctionTolerance = 1e-30, maxFunctionTolerance = 1e-3;

// The largest initial pressure (-P, or the first pressure of dPdt.dat), atm,
// inclusive, that runs without --force: beyond it a pressure in Pa given for
// one in atm is far likelier than a real case. (The initial temperature has
// the bounds of the mechanism's thermodynamic data: plausibility.h.)
const double maxPlausiblePressure = 1000.0;

// Positive end times (-t, or the last time of dPdt.dat with -d), inclusive;
// an end time of 0 or less runs no integration.
const double minEndTime = 1e-12, maxEndTime = 1e6;

// Largest dPdt.dat read, in bytes.
const long maxPressureHistoryBytes = 16L << 20;

// YAML aliases may stand for at most this many nodes in all: beyond it a
// mechanism file is refused before Cantera expands them ("billion laughs").
const long maxYamlAliasNodes = 100000;

// Limits on the CTI/XML converter process.
struct ConverterLimits {
  int cpuSeconds = 120;          // processor time (RLIMIT_CPU)
  int wallSeconds = 300;         // time until it is killed
  long addressBytes = 4L << 30;  // address space (RLIMIT_AS)
  long fileBytes = 1L << 30;     // size of any file it writes (RLIMIT_FSIZE)
  std::size_t logBytes = 16384;  // converter output quoted when the conversion fails
};

// The bounds a run keeps, carried by its record; the tests lower them.
struct RunLimits {
  // The ignition run stops after this many solver steps, so output.dat holds
  // at most this many rows after its first three lines.
  int maxSolverSteps = 1000000;
  // A boundary value solve that failed or was rejected on the samples' grids
  // is retried on the trajectory sampled again (bvp_solve.h); the tests turn
  // this off to reach a solve that no retry rescues.
  bool resampledRetries = true;
  ConverterLimits converter;
  // The memory the run's stages weigh their needs against.
  MemoryHeadroom memoryHeadroom = measuredMemoryHeadroom;
  // The bytes free for the run's files in a directory (memory_need.h).
  FreeSpace freeSpace = measuredFreeSpace;
  // A speciesSensitivities.dat above this many bytes is noted, with how to
  // bound it (a size a user would not expect).
  double speciesReportNoteBytes = 1e9;
  // The adjoint's forward run keeps its steps in one checkpoint interval of
  // this many steps (reactor/ignition_checkpoints.h), so that a run whose
  // crossing comes within them is not integrated again; the interval is
  // allocated whole when it starts. Measured at -r 1e-10 -a 1e-14, 1000 K,
  // 20 atm: the crossing after 1,570 steps on n-heptane (654 species), 1,363
  // on mmc5 (7,171 species, then some 350 MB for the interval beside the
  // ignition run's 910 MB); nDodecane_Reitz.yaml at 1000 K, 10 atm after 2,876.
  // With 4,096 the adjoint's peak memory was 1.96 times the ignition run's on
  // n-heptane and 1.99 on iso-octane.
  long checkpointSteps = 3072;
  // The interval's bytes at most (and a quarter of the memory the run can
  // still get); the tests lower it to reach runs that need many intervals.
  double checkpointStoreBytes = 1e9;
  // A stage that runs longer than this many seconds shows its progress line
  // on a terminal (stage_progress.h).
  double progressAfterSeconds = 3.0;
  // The trajectory samples' store grows as the ignition run needs; with a
  // limit > 0 (the tests') a run that needs more samples stops there, as a
  // failed integration.
  int maxSamples = 0;
};

// The trajectory samples' store starts with room for this many, and doubles
// its room as the ignition run needs more (weighed against the memory).
constexpr int initialSampleRoom = 256;
