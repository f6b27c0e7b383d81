#include "grid_error_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "bvp/grid_refinement.h"
#include "bvp/residue_jacobian.h"
#include "bvp/residue_ks.h"
#include "core/memory_need.h"
#include "core/user_data.h"
#include "bvp/jacobian_blocks.h"
#include "bvp/sparse_residue_jacobian.h"
#include "numerics/band_lu_solver.h"
#include "numerics/jacobian_solves.h"
#include "numerics/sparse_point_matrix.h"
#include "numerics/sparse_point_solver.h"
#include "sensitivity/band_jacobian.h"
#include "sensitivity/rate_sensitivities.h"
#include "sensitivity/transposed_solve.h"

namespace {

// Newton's steps at most, and the step that ends them: this fraction of
// every value (of 1e-6 for a smaller mass fraction), far below what the
// estimate needs and above the solves' rounding.
const int maxNewtonSteps = 40;
const int maxHalvings = 20;
const double stepTolerance = 1e-8;
const double smallestScale = 1e-6;

const char* const method = "grid with midpoints";

// The refined grid and its solution in the record's place while it lives
// (refineGrid: the midpoints inserted); the run's own grid and layout back
// at its end.
class RefinedGrid {
 public:
  RefinedGrid(UserData* data, N_Vector u)
      : data_(data), layout_(data->layout), fine_(std::move(data->bvp)) {
    // refineGrid replaces the record's grid: it works on a copy.
    BoundaryGrid& g = data->bvp;
    g.tau = fine_.tau;
    g.Tlast = fine_.Tlast;
    ready_ = copied(fine_.grid, &g.grid) && copied(fine_.Pgrid, &g.Pgrid) &&
             copied(fine_.dPdtGrid, &g.dPdtGrid) && refineGrid(data, u, &u_) == 0;
  }
  ~RefinedGrid() {
    u_.reset();
    data_->bvp = std::move(fine_);
    data_->layout = layout_;
  }
  RefinedGrid(const RefinedGrid&) = delete;
  RefinedGrid& operator=(const RefinedGrid&) = delete;

  bool ready() const { return ready_; }
  N_Vector u() const { return u_.get(); }

 private:
  // A copy of `from` (none of none); false when it cannot be made.
  static bool copied(const Vector& from, Vector* to) {
    if (!from) return true;
    to->reset(N_VClone(from.get()));
    if (*to) N_VScale(1.0, from.get(), to->get());
    return static_cast<bool>(*to);
  }

  UserData* data_;
  Layout layout_;
  BoundaryGrid fine_;
  Vector u_;
  bool ready_ = false;
};

// The largest |step| relative to its value, NaN when a step is not finite.
double relativeStep(const double* step, const double* u, long n) {
  double largest = 0.0;
  for (long i = 0; i < n; i++) {
    const double r = std::fabs(step[i]) / std::max(std::fabs(u[i]), smallestScale);
    if (!(r <= largest)) largest = r;
  }
  return largest;
}

double residualNorm(UserData* data, N_Vector u, N_Vector F) {
  if (residueKS(u, F, data) != 0) return std::numeric_limits<double>::quiet_NaN();
  return std::sqrt(N_VDotProd(F, F));
}

// The factored Jacobian of residueKS at u, as KINSOL's (residueKSJacobian),
// or with sparse blocks the sensitivity phase's exact one; F holds F(u).
// False when its rates fail.
bool factorAt(UserData* data, N_Vector u, SensitivityWork* w) {
  const int status =
      isSparsePointMatrix(w->sensJac.get())
          ? fillSparseResidueJacobian(data, u, w->sensJac.get(), BlockDifferences::central)
          : residueKSJacobian(u, w->F0.get(), w->sensJac.get(), data, w->utemp.get(), nullptr);
  if (status != 0) return false;
  factorSensitivityWork(w);
  return true;
}

// Newton's method on residueKS in place from u, each step halved until the
// residual's norm falls. The Jacobian is kept while the steps shrink
// fourfold or more and made afresh otherwise. True once a full step falls
// below stepTolerance; *out then holds the Jacobian factored at u, for the
// S_k.
bool solveByNewton(UserData* data, N_Vector u, SensitivityWork* out) {
  SensitivityWork& w = *out;
  const bool sparse = sparseBlocks(data);
  if (!createSensitivityWork(data, u, &w,
                             sparse ? JacobianStorage::sparsePoints : JacobianStorage::points)) {
    return false;
  }
  w.sensLS.reset(sparse ? sparsePointSolver(w.F0.get(), w.sensJac.get(), data->sunctx.get())
                        : lapackBandSolver(w.F0.get(), w.sensJac.get(), data->sunctx.get()));
  if (!w.complete()) return false;
  // With sparse blocks the steps solve with KINSOL's matrix (bvp/jacobian_blocks.h:
  // a third of the exact one's entries, its pivots kept), the exact one is
  // made at the solution alone.
  JacobianBlocks newton;
  if (sparse && !(newton = createNewtonBlocks(data, u)).LS) return false;
  SUNMatrix J = sparse ? newton.J.get() : w.sensJac.get();
  SUNLinearSolver LS = sparse ? newton.LS.get() : w.sensLS.get();
  auto factorStep = [&] {
    if (!sparse) return factorAt(data, u, &w);
    return boundaryValueJacobian(u, w.F0.get(), J, data, w.utemp.get(), nullptr) == 0 &&
           SUNLinSolSetup(LS, J) == SUNLS_SUCCESS;
  };
  N_Vector F = w.F0.get(), step = w.Ftemp.get(), start = w.scale.get();
  double norm = std::sqrt(N_VDotProd(F, F));
  double previous = std::numeric_limits<double>::infinity();
  bool keep = false;
  for (int n = 0; n < maxNewtonSteps; n++) {
    if (!keep && !factorStep()) return false;
    N_VScale(-1.0, F, step);
    if (jacobianSolveBlock(LS, J, N_VGetArrayPointer(step), 1) != 0) return false;
    N_VScale(1.0, u, start);
    const double full =
        relativeStep(static_cast<const double*>(N_VGetArrayPointer(step)),
                     static_cast<const double*>(N_VGetArrayPointer(u)), data->layout.NEQ);
    if (std::isnan(full)) return false;
    double lambda = 1.0, next = 0.0;
    for (int halvings = 0;; halvings++) {
      N_VLinearSum(1.0, start, lambda, step, u);
      next = residualNorm(data, u, F);
      if (next < norm || full * lambda <= stepTolerance) break;
      if (halvings == maxHalvings) return false;
      lambda *= 0.5;
    }
    if (!std::isfinite(next)) return false;
    if (full <= stepTolerance) {
      newton = JacobianBlocks();
      return factorAt(data, u, &w);
    }
    keep = lambda == 1.0 && full <= 0.25 * previous;
    previous = full;
    norm = next;
  }
  return false;
}

// Every S_k on the refined grid about its solution u from w's factored
// Jacobian; empty when a part fails.
std::vector<double> refinedSensitivities(UserData* data, N_Vector u, SensitivityWork& w) {
  std::vector<double> S(data->layout.nrxns, std::numeric_limits<double>::quiet_NaN());
  PointChemistry chem;
  if (!w.complete() || !sensitivitiesByAdjoint(data, u, &w, &chem, S.data())) return {};
  for (double s : S) {
    if (!std::isfinite(s)) return {};
  }
  return S;
}

// What the estimate holds at once: the refined solution, its Jacobian with
// the work vectors, and the chemistry of its points.
double estimateBytes(UserData* data, int points) {
  const Layout& L = data->layout;
  const double d = sizeof(double), n = static_cast<double>(L.pointSize()) * points;
  return jacobianBlocksBytes(data, points, BlockUse::sensitivities) + 6 * d * n +
         d * points * (3.0 + L.nsp + L.nrxns);
}

}  // namespace

const char* estimateGridErrors(UserData* data, N_Vector u) {
  const int points = 2 * data->layout.npts - 1;
  if (data->layout.nrxns == 0 || data->layout.npts < 2) return nullptr;
  if (data->limits.memoryHeadroom() < estimateBytes(data, points)) {
    return "not enough memory for the solve on the grid with midpoints";
  }
  std::vector<double> S;
  {
    RefinedGrid refined(data, u);
    SensitivityWork w;
    if (refined.ready() && solveByNewton(data, refined.u(), &w)) {
      S = refinedSensitivities(data, refined.u(), w);
    }
  }
  if (S.empty()) {
    return data->boundaryValueBudget.ranOut()
               ? "the boundary value budget was spent before the solve on the grid with "
                 "midpoints converged"
               : "the solve on the grid with midpoints did not converge";
  }
  // Half the spacing, half the error.
  data->results.errorReference = ErrorReference{method, std::move(S), 0.5};
  return nullptr;
}
