/*
 * Supplies the Jacobian of the ignition run's Newton systems from the reactor's rate derivatives.
 * Before integration, chooseIgnitionLinearSolver tries those derivatives at the given state to
 * settle the solver kind and the sparse matrix's size. During the run, ignitionJacobian evaluates
 * them again and either writes a dense matrix directly or passes the terms to fillSparseJacobian.
 * The hold count in the data's scratch record links the two phases, since it decides whether third
 * bodies are left out.
 */
#include "ignition_jacobian.h"

#include <cstdio>
#include <optional>
#include <vector>

#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "core/diagnostics.h"
#include "numerics/sparse_rank_one_matrix.h"
#include "pressure/pressure_history.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/reactor_mode.h"
#include "reactor/run_reactor.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "core/rate_errors.h"

// Must count exactly what fillSparseJacobian puts. With nvar 4 and species columns holding rows
// {0,2}, {0} and {2}, the sum is 4 + (2+1) + (1+2) + (1+1) = 12.
long sparseJacobianEntries(const UserData* data, const RateJacobianTerms& terms) {
  long n = data->layout.nvar;
  for (int j = 0; j < data->layout.nsp; j++) {
    bool diagonal = false;
    for (Eigen::SparseMatrix<double>::InnerIterator it(terms.species, j); it; ++it) {
      diagonal = diagonal || it.row() == j;
      n++;
    }
    n += diagonal ? 1 : 2;
  }
  return n;
}

// Rows ascending in each column: T (at 0) before the mass fractions (from 1).
void fillSparseJacobian(const UserData* data, const RateJacobianTerms& terms, SUNMatrix A) {
  SparseRankOneContent* m = sparseRankOne(A);
  const long needed = sparseJacobianEntries(data, terms);
  // The pattern may have grown since the matrix was sized. Reallocating can move the arrays, so
  // their pointers are fetched only afterwards.
  if (SUNSparseMatrix_NNZ(m->sparse) < needed) SUNSparseMatrix_Reallocate(m->sparse, needed);
  sunindextype* start = SUNSparseMatrix_IndexPointers(m->sparse);
  sunindextype* row = SUNSparseMatrix_IndexValues(m->sparse);
  double* value = SUNSparseMatrix_Data(m->sparse);
  const int T = Layout::Tindex, Y = Layout::Yindex;
  sunindextype at = 0;
  auto put = [&](sunindextype i, double x) {
    row[at] = i;
    value[at++] = x;
  };
  start[T] = 0;
  for (int i = 0; i < data->layout.nvar; i++) put(i, terms.temperatureColumn[i]);
  for (int j = 0; j < data->layout.nsp; j++) {
    start[Y + j] = at;
    put(T, terms.temperatureRow[j]);
    bool diagonal = false;
    for (Eigen::SparseMatrix<double>::InnerIterator it(terms.species, j); it; ++it) {
      // A missing diagonal goes in as an explicit zero just before the first row below it, which
      // keeps the rows ascending: column 1 with rows 0 and 3 is stored as T, 0, 1, 3.
      if (!diagonal && it.row() > j) put(Y + j, 0.0);
      diagonal = diagonal || it.row() >= j;
      put(Y + it.row(), it.value());
    }
    // Reached when the column is empty or ends above its diagonal.
    if (!diagonal) put(Y + j, 0.0);
  }
  start[data->layout.nvar] = at;
  // The temperature's entries stay zero, so the rank-one term touches only the species block.
  m->u.assign(data->layout.nvar, 0.0);
  m->v.assign(data->layout.nvar, 0.0);
  for (int k = 0; k < data->layout.nsp; k++) {
    m->u[Y + k] = terms.u[k];
    m->v[Y + k] = terms.v[k];
  }
  m->c = 1.0;
  m->fills++;
}

IgnitionLinearSolver chooseIgnitionLinearSolver(UserData* data, N_Vector y) {
  IgnitionLinearSolver s;
  const LinearSolverChoice asked = data->options.linearSolver;
  const bool sparse = asksSparseSolver(asked) || (asked == LinearSolverChoice::automatic &&
                                                  data->layout.nsp >= sparseFromSpecies);
  const double* u = N_VGetArrayPointer(y);
  const double T = u[Layout::Tindex], P = data->scratch.P;
  RateJacobianTerms terms;
  try {
    // The sparse kind's derivatives leave the third bodies out.
    std::optional<ThirdBodyDerivativesSetting> scope;
    // Its lifetime is the try block, so the setting ends before a handler runs.
    if (sparse) scope.emplace(data->gas.get(), false);
    std::vector<double> rates(data->layout.nvar);
    if (followsVolumeHistory(data->options)) closeReactorAt(data, 0.0);
    const Reactor reactor = reactorOf(data);
    const double dPdt = data->scratch.dPdt;
    // The derivative terms take these rates as input, so they are evaluated first.
    reactorRates(reactor, T, u + Layout::Yindex, P, dPdt, rates.data());
    reactorRateJacobianTerms(reactor, T, u + Layout::Yindex, P, dPdt, rates.data(), &terms);
  } catch (Cantera::NotImplementedError&) {
    // NotImplementedError derives from CanteraError, so it has to be caught first; only this case
    // marks the record.
    data->scratch.rateDerivativesUnavailable = true;
    s.rateDerivatives = false;
  } catch (Cantera::CanteraError&) {
    // A state the rates reject: the integration's first step says so.
    s.rateDerivatives = false;
  }
  // The kind is still dense here. Under the automatic choice the fallback is silent.
  if (!s.rateDerivatives) {
    if (asksSparseSolver(asked) && data->scratch.rateDerivativesUnavailable) {
      printDiagnostic(
          "Note: the kinetics gives no rate derivatives for some reaction: the ignition run "
          "solves with the dense LU and differences instead of the %s solver\n",
          asked == LinearSolverChoice::gmres ? "gmres" : "sparse");
    }
    return s;
  }
  if (sparse) {
    s.kind = LinearSolverKind::sparse;
    // Sized for this state only; a later fill enlarges the matrix if it needs more.
    s.entries = sparseJacobianEntries(data, terms);
    s.krylov = asked == LinearSolverChoice::gmres;
  }
  return s;
}

SparseIgnitionHold::SparseIgnitionHold(UserData* data) : data_(data) {
  data_->scratch.sparseIgnitionIntegrators++;
}

// The count stays as it is: the hold changes owner, and the emptied source no longer lowers it.
SparseIgnitionHold::SparseIgnitionHold(SparseIgnitionHold&& other) noexcept : data_(other.data_) {
  other.data_ = nullptr;
}

// Gives up its own hold before taking the other's, so assigning one of two live holds to the other
// takes the count from 2 to 1. Without the self-assignment test a hold would drop itself.
SparseIgnitionHold& SparseIgnitionHold::operator=(SparseIgnitionHold&& other) noexcept {
  if (this != &other) {
    if (data_) data_->scratch.sparseIgnitionIntegrators--;
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

SparseIgnitionHold::~SparseIgnitionHold() {
  if (data_) data_->scratch.sparseIgnitionIntegrators--;
}

int ignitionJacobian(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* user_data, N_Vector,
                     N_Vector, N_Vector) {
  auto* data = static_cast<UserData*>(user_data);
  const double* u = N_VGetArrayPointer(y);
  const double* rates = N_VGetArrayPointer(fy);
  // The residual's pressure and rate at t, as it evaluated fy; the record's
  // own stay those of its last evaluation, for the output.
  double P = data->scratch.P;
  double dPdt = data->scratch.dPdt;
  if (followsVolumeHistory(data->options)) closeReactorAt(data, t);
  const Reactor reactor = reactorOf(data);
  try {
    if (reactor.mode == ReactorMode::imposedPressure) {
      // Overwrites the local copies only, leaving the record's pressure untouched.
      imposedPressureAt(data->history, t, &P, &dPdt);
    }
    const double T = u[Layout::Tindex];
    if (SUNMatGetID(J) == SUNMATRIX_DENSE) {
      reactorRateJacobian(reactor, T, u + Layout::Yindex, P, dPdt, rates, SUNDenseMatrix_Data(J));
    } else {
      std::optional<ThirdBodyDerivativesSetting> scope;
      // Decided by the live holds, not by the matrix kind: a sparse matrix filled while none lives
      // gets the exact derivatives.
      if (data->scratch.sparseIgnitionIntegrators > 0) scope.emplace(data->gas.get(), false);
      RateJacobianTerms terms;
      reactorRateJacobianTerms(reactor, T, u + Layout::Yindex, P, dPdt, rates, &terms);
      fillSparseJacobian(data, terms, J);
    }
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    // A negative return is unrecoverable to CVODE when it calls this directly; the GMRES
    // preconditioner's set-up turns it into a recoverable 1.
    return -1;
  }
  return 0;
}
