// The integrator of the ignition run: CVODE's BDF over residue with the
// run's tolerances, and a dense LAPACK LU of CVODE's difference-quotient
// Jacobian.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

struct UserData;

struct ReactorIntegrator {
  void* mem = nullptr;
  SUNMatrix A = nullptr;
  SUNLinearSolver LS = nullptr;
  bool ready() const { return mem && A && LS; }
};

// Starts at the state y at t = 0; with checkpointInterval > 0 it keeps
// checkpoints (CVodeAdjInit) every that many steps. A part that cannot be
// made stays null (check_flag says so).
ReactorIntegrator createReactorIntegrator(UserData* data, N_Vector y, long checkpointInterval);

// Frees every part and clears *in.
void freeReactorIntegrator(ReactorIntegrator* in);
