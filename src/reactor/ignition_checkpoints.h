// The ignition run kept for the adjoint of the integration.
//
// CVODES keeps, from the start of a checkpoint interval, every step (the
// state and its derivative, for a cubic Hermite interpolation), and at the
// start of each later interval the solver's history. Starting an interval
// changes the steps that follow (the solver evaluates a fresh Jacobian
// there), so the ignition run steps with CVodeF only while it stays inside
// the first interval: up to the crossing of Tign when that comes soon enough,
// and then on with CVode, so that output.dat and the printed delay are those
// of a run without the adjoint; the backward pass then interpolates in the
// run's own steps. When the interval would end first, the run goes on
// without checkpoints and a second integration, silent and stopped at the
// crossing, keeps them instead (in as many intervals as it needs; the
// backward pass integrates each again from its checkpoint).
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>

#include "reactor/reactor_integrator.h"

struct UserData;

// The steps of one checkpoint interval, which CVODES allocates when the
// interval's first step is taken, hold two state vectors per step, each with
// about checkpointVectorOverhead bytes of SUNDIALS's own.
constexpr double checkpointVectorOverhead = 600.0;

// Steps per checkpoint interval: the run's limits.checkpointSteps within its
// checkpointStoreBytes and a quarter of the memory it can still get (at
// least 2).
long checkpointInterval(const UserData* data);

struct IgnitionCheckpoints {
  // The integrator holding the checkpoints, owned here once it crossed.
  ReactorIntegrator integrator;
  bool storing = false;      // the ignition run still steps with CVodeF
  long interval = 0;         // steps per checkpoint interval
  long steps = 0;            // its steps so far with CVodeF
  long stepsToIgnition = 0;  // the ignition run's steps before the one that reached Tign
  bool noMemory = false;     // the backward pass would need more than the run can have
  // The ignition run's linear solver, whose kind the backward pass takes.
  IgnitionLinearSolver solver;
  // The first crossing of T = Tign, on CVODE's interpolant of the step that
  // reached it: its time (s) and the state there.
  bool crossed = false;
  double crossing = 0.0;
  std::vector<double> yCrossing;
};

// One solver step of the ignition run towards tout: CVodeF while the run
// keeps its checkpoints, else CVode; the run stops keeping them before a
// step that would start a second interval.
int stepIgnitionRun(void* mem, double tout, N_Vector y, double* t, IgnitionCheckpoints* keep);

// Right after the first step that reached Tign, while the run keeps its
// checkpoints: its crossing. The temperature is below Tign at the step's
// start and at least Tign at its end; the crossing is the root of the
// interpolant between them, to the last bits of the time. The run keeps no
// more steps after it.
void locateCrossing(UserData* data, void* mem, IgnitionCheckpoints* keep);

// After an ignition run that ignited without keeping its checkpoints up to
// the crossing: the second integration from the initial state to the
// crossing. Returns 0, or -1 after a solver failure (reported).
int integrateToCrossing(UserData* data, IgnitionCheckpoints* keep);

// The second integration of a definition's adjoint: from the initial state,
// keeping checkpoints, until it passes the latest of `times`; the states
// there, on the interpolant of the step holding each, into *states in the
// order of `times`; the first time and state as the crossing the backward
// pass starts from. Returns 0, or -1 after a solver failure (reported).
int integrateThrough(UserData* data, IgnitionCheckpoints* keep, const std::vector<double>& times,
                     std::vector<std::vector<double>>* states);
