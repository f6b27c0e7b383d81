// The stages of a run, in the order the program takes them. The program,
// the tests and the benchmarks all go down this one road; each stage checks
// its own gate in the record, so a caller simply calls them in turn.
#pragma once

#include <memory>

#include "core/handles.h"
#include "reactor/ignition_checkpoints.h"

struct RunRequest;
struct UserData;

// What passes between the stages besides the record.
struct RunVectors {
  Vector sampleStore;  // trajectory samples: set-up to the boundary value set-up
  Vector y;            // integration state: set-up to the end of the ignition run
  Vector u;            // boundary value solution: its set-up to teardown
  // -s --method adjoint: the ignition run's checkpoints, from the run to teardown.
  std::unique_ptr<IgnitionCheckpoints> checkpoints;
};

// The request (prepareRun), gas, initial state, the sample store (first room
// for `sampleCapacity` samples) and the head of output.dat. Returns 0, or -1 when
// the run cannot go on (reason printed).
int setUpRun(UserData* data, const RunRequest& request, int sampleCapacity, RunVectors* v);

// The same from a command line (parseCommandLine first).
int setUpRun(UserData* data, int argc, char* argv[], int sampleCapacity, RunVectors* v);

// CVODE from the initial state to t1; leaves ivpSuccess and the samples kept,
// and releases the integration state. With -s --method adjoint the
// checkpoints up to the crossing of Tign are kept in v->checkpoints.
void integrateIgnition(UserData* data, RunVectors* v);

// After a successful integration, the initial guess and grid of the boundary
// value problem; then releases the sample store and reports the samples
// kept. Returns 0, or 1 when its vectors cannot be had (memory_need.h).
int setUpBoundaryValueStage(UserData* data, RunVectors* v);

// With -s: the KINSOL solve, or a line saying why it is skipped (no
// integration or one that stopped early, no heat release, no ignition, too
// few samples, not enough memory: boundaryValueSkip and memory_need.h); not
// with --method adjoint.
void solveBoundaryValueStage(UserData* data, RunVectors* v);

// After a converged solve: band Jacobian, reaction sensitivities, reports.
// With --method adjoint after a successful integration: the backward
// integration and the same reports.
void sensitivityStage(UserData* data, RunVectors* v);

// Releases everything with its announcement and the processor time since the
// record was created, then finishRun; returns the exit status of a run that
// got here (0; 1 after a memory shortfall; 74 when an output lost data), or
// `interrupted` (128 + the signal) for a run interrupted after its ignition run.
int teardown(std::unique_ptr<UserData> data, RunVectors* v, int interrupted = 0);

// The end of every run that got past its set-up, with exit status `status`
// so far: closes the tables, checks standard output (checkStandardOutput),
// stages summary.json with the status the process will end with and commits
// the outputs. Returns that status.
int finishRun(UserData* data, int status);
