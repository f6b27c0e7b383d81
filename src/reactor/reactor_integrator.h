// The integrator of the ignition run: CVODE's BDF over residue with the
// run's tolerances, and the Newton systems' solver the run's choice gives
// (ignition_jacobian.h): the rate derivatives' Jacobian to a dense LU or to
// KLU, or CVODE's differences to the dense LU, or GMRES preconditioned by
// KLU (ignition_krylov.h).
#pragma once

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>

#include "core/handles.h"
#include "numerics/linear_solver.h"
#include "reactor/ignition_jacobian.h"
#include "reactor/ignition_krylov.h"

struct UserData;

struct ReactorIntegrator {
  // In this order, so that the memory goes first, then the solver and its
  // matrix, and last the hold of the sparse solver's Jacobians.
  SparseIgnitionHold hold;
  IgnitionLinearSolver choice;
  LinearSystem system;
  KrylovSolver krylov;  // GMRES preconditioned by the system (choice.krylov)
  SolverMemory<CVodeFree> mem;
  bool ready() const { return mem && system.J && system.LS && (!choice.krylov || krylov.gmres); }
};

// The bytes an integrator for an n-state system on `choice` needs: its
// matrices (the Jacobian, CVODE's copy of it, the factors) and vectors.
double reactorIntegratorBytes(const IgnitionLinearSolver& choice, long n);

// Starts at the state y at t = 0; with checkpointInterval > 0 it keeps
// checkpoints (CVodeAdjInit) every that many steps. When the memory it needs
// cannot be had (reactorIntegratorBytes) the run's shortfall is reported
// once (memory_need.h), and it stays empty; another
// part that cannot be made stays empty too (check_flag says so).
ReactorIntegrator createReactorIntegrator(UserData* data, N_Vector y, long checkpointInterval);

// Frees the memory, then the solvers, then the matrix, then the hold (as the
// destructor does).
void releaseReactorIntegrator(ReactorIntegrator* in);
