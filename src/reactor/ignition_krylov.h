// The ignition run's Newton systems by CVODE's GMRES (--linear-solver gmres):
// the products of the exact Jacobian, the third bodies' share included, from
// CVODE's difference quotient (one evaluation of the rates per product), and
// as the preconditioner the sparse solver's approximate Newton matrix
// I - gamma J (ignition_jacobian.h: third bodies left out) factored by KLU.
// GMRES makes up in a few products what the approximate matrix misses, so
// Newton converges as with the exact matrix, without its entries and fill-in.
#pragma once

#include <memory>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "core/handles.h"

struct UserData;

// The preconditioner's parts: the approximate Jacobian J and its KLU solver
// (a sparse LinearSystem, owned by the integrator), the Newton matrix M, the
// Jacobians taken. The record points to it while it lives (one Krylov
// ignition integrator at a time).
struct KrylovPreconditioner {
  UserData* data = nullptr;
  SUNMatrix J = nullptr;
  SUNLinearSolver klu = nullptr;
  Matrix M;
  long jacobians = 0;
  KrylovPreconditioner() = default;
  KrylovPreconditioner(const KrylovPreconditioner&) = delete;
  KrylovPreconditioner& operator=(const KrylovPreconditioner&) = delete;
  ~KrylovPreconditioner();
};

struct KrylovSolver {
  LinearSolver gmres;
  std::unique_ptr<KrylovPreconditioner> preconditioner;
};

// GMRES with its preconditioner for the integrator mem, whose user data is
// data; J and klu as createLinearSystem made them for the sparse kind. Empty,
// after check_flag said why, when a part cannot be made or set.
KrylovSolver attachKrylovSolver(void* mem, UserData* data, N_Vector y, SUNMatrix J,
                                SUNLinearSolver klu);
