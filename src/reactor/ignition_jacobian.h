// The ignition run's Newton systems: CVODE's Jacobian from the rate
// derivatives (reactor_jacobian.h), given whole to the dense LU or as a
// sparse matrix with a rank-one term to KLU (numerics/linear_solver.h).
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

#include "numerics/linear_solver.h"

struct RateJacobianTerms;
struct UserData;

// With --linear-solver auto, mechanisms of at least this many species take
// the sparse solver. Measured (bench/linear_solver_threshold.py, in
// bench/README.md): as fast as the dense LU on h2o2.yaml (10 species), 6-9 %
// faster on gri30.yaml (53), a third faster from 100, 15x at 654.
constexpr int sparseFromSpecies = 50;

struct IgnitionLinearSolver {
  LinearSolverKind kind = LinearSolverKind::dense;
  bool rateDerivatives = true;  // else CVODE's own differences (dense only)
  long entries = 0;             // of the sparse kind's matrix
  // The sparse kind's matrix and KLU precondition CVODE's GMRES on the exact
  // Jacobian's products (ignition_krylov.h) instead of solving directly.
  bool krylov = false;
};

// The solver for the record's choice, the Jacobian's size tried at the state
// y. A kinetics without rate derivatives takes the dense solver with
// differences (a note on standard error when the sparse one was asked for)
// and marks the record's rateDerivativesUnavailable.
//
// The sparse solver's Jacobian leaves out the third-body concentrations'
// share of the rates (Cantera's skip-third-bodies; its falloff derivatives
// are kept): the columns of the colliders would reach every three-body
// reaction's species, three times the entries and fill-in on n-heptane, and
// an approximate Newton matrix only slows Newton's convergence (measured on
// n-heptane: as many iterations per step, the run 35 % faster). It does so
// while an integrator on the sparse solver lives (SparseIgnitionHold), and
// the gas's derivatives are so set only while that Jacobian is taken: the
// boundary value solve and the sensitivities need the exact ones, and
// CVODES's recomputation of the run between its checkpoints, for the
// adjoint, must see the Jacobians the run saw, or it takes other steps than
// those it stored room for.
IgnitionLinearSolver chooseIgnitionLinearSolver(UserData* data, N_Vector y);

// Held by an ignition integrator on the sparse solver for as long as it
// lives (moved with it); counted in the record's sparseIgnitionIntegrators.
class SparseIgnitionHold {
 public:
  SparseIgnitionHold() = default;
  explicit SparseIgnitionHold(UserData* data);
  SparseIgnitionHold(SparseIgnitionHold&& other) noexcept;
  SparseIgnitionHold& operator=(SparseIgnitionHold&& other) noexcept;
  ~SparseIgnitionHold();

 private:
  UserData* data_ = nullptr;
};

// The entries of the sparse kind's matrix for the terms: the temperature's
// column, and in each mass fraction's column the temperature's row, the
// species part's pattern and the diagonal, which CVODE's I - gamma J needs.
long sparseJacobianEntries(const UserData* data, const RateJacobianTerms& terms);

// A (made by sparseRankOneMatrix) holding the terms: compressed columns in
// the state's order, rows ascending in each, every diagonal entry stored;
// counts a fill (a new Jacobian, for KLU's pivots).
void fillSparseJacobian(const UserData* data, const RateJacobianTerms& terms, SUNMatrix A);

// CVODE's Jacobian function (CVLsJacFn): d rates / d (T, Y) at (t, y), fy
// the rates there, into J of either kind. Returns 0, or -1 on a CanteraError.
int ignitionJacobian(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* user_data, N_Vector,
                     N_Vector, N_Vector);
