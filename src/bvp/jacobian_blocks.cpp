/*
 * Picks dense or sparse point blocks for the boundary value Jacobians and creates, sizes and fills
 * the matrices to match. sparseBlocks makes the choice and caches both patterns in the record;
 * sizing and creation ask it first, since the patterns are empty until it has returned true. The
 * fill goes by the kind of matrix it is handed instead. A pattern describes one point's block, so
 * it stays valid when the number of grid points changes.
 */
#include "jacobian_blocks.h"

#include <vector>

#include "bvp/residue_jacobian.h"
#include "bvp/sparse_residue_jacobian.h"
#include "cantera/base/ctexceptions.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "numerics/band_lu_solver.h"
#include "numerics/point_matrix.h"
#include "numerics/sparse_point_blocks.h"
#include "numerics/sparse_point_matrix.h"
#include "numerics/sparse_point_solver.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"

namespace {

// The gas's derivatives as the use's Jacobian takes them: KINSOL's without
// the third bodies, the sensitivities' exact.
ThirdBodyDerivativesSetting useDerivatives(UserData* data, BlockUse use) {
  return ThirdBodyDerivativesSetting(data->gas.get(), use == BlockUse::sensitivities);
}

// The use's pattern from the rate terms at the initial state. Throws
// CanteraError.
void findBlockPattern(UserData* data, BlockUse use, BlockPattern* pattern) {
  const Layout& L = data->layout;
  const double* Y = values(data->initial.Y0);
  const double T = data->options.T0, P = data->options.P;
  std::vector<double> rates(L.nvar);
  RateJacobianTerms terms;
  const auto derivatives = useDerivatives(data, use);
  // The pattern is taken with dP/dt zero, matching the 0.0 passed to both calls below; the scratch
  // value is left at zero afterwards.
  data->scratch.dPdt = 0.0;
  const Reactor reactor = reactorOf(data);
  reactorRates(reactor, T, Y, P, 0.0, rates.data());
  reactorRateJacobianTerms(reactor, T, Y, P, 0.0, rates.data(), &terms);
  sparseBlockPattern(L.nsp, terms.species, &pattern->start, &pattern->rows);
  pattern->factorEntries =
      SparsePointFactors::factorEntries(L.pointSize(), pattern->start, pattern->rows);
}

}  // namespace

bool sparseBlocks(UserData* data) {
  const LinearSolverChoice asked = data->options.linearSolver;
  const bool wanted = asksSparseSolver(asked) || (asked == LinearSolverChoice::automatic &&
                                                  data->layout.nsp >= sparseBlocksFromSpecies);
  // Once the kinetics has proved to lack derivatives, even an explicit request for the sparse
  // solver gets dense blocks, without another attempt.
  if (!wanted || data->scratch.rateDerivativesUnavailable) return false;
  BlockPatterns& g = data->blockPatterns;
  // The exact pattern is found last and both are cleared on a Cantera error, so a filled one means
  // the Newton pattern is there too.
  if (!g.exact.start.empty()) return true;
  try {
    findBlockPattern(data, BlockUse::newton, &g.newton);
    findBlockPattern(data, BlockUse::sensitivities, &g.exact);
  } catch (Cantera::NotImplementedError&) {
    data->scratch.rateDerivativesUnavailable = true;
    g.newton = g.exact = BlockPattern();
    return false;
  } catch (Cantera::CanteraError&) {
    // A state the rates reject: the dense blocks' differences meet it as residueKS does.
    g.newton = g.exact = BlockPattern();
    // No flag is set here, unlike for missing derivatives, so the next call tries again.
    return false;
  }
  return true;
}

const BlockPattern& blockPattern(const UserData* data, BlockUse use) {
  return use == BlockUse::newton ? data->blockPatterns.newton : data->blockPatterns.exact;
}

double jacobianBlocksBytes(UserData* data, int points, BlockUse use) {
  const int size = data->layout.pointSize();
  if (!sparseBlocks(data)) return pointMatrixBytes(points, size);
  const BlockPattern& p = blockPattern(data, use);
  return sparsePointBlocksBytes(points, size, static_cast<long>(p.rows.size()), p.factorEntries);
}

JacobianBlocks createNewtonBlocks(UserData* data, N_Vector u) {
  const Layout& L = data->layout;
  SUNContext ctx = data->sunctx.get();
  JacobianBlocks b;
  if (sparseBlocks(data)) {
    const BlockPattern& p = data->blockPatterns.newton;
    b.J.reset(sparsePointMatrix(L.npts, L.pointSize(), p.start, p.rows, ctx));
    if (b.J) b.LS.reset(sparsePointSolver(u, b.J.get(), ctx, true));
  } else {
    b.J.reset(pointMatrix(L.npts, L.pointSize(), ctx));
    if (b.J) b.LS.reset(lapackBandSolver(u, b.J.get(), ctx));
  }
  // A matrix without its solver is dropped, so callers find either both handles set or both empty.
  if (!b.LS) b.J.reset();
  return b;
}

int boundaryValueJacobian(N_Vector u, N_Vector fu, SUNMatrix J, void* user_data, N_Vector tmp1,
                          N_Vector tmp2) {
  if (!isSparsePointMatrix(J)) return residueKSJacobian(u, fu, J, user_data, tmp1, tmp2);
  auto* data = static_cast<UserData*>(user_data);
  // The same setting the Newton pattern was found with: with the third bodies in, derivatives
  // could fall on entries the pattern does not hold.
  const auto derivatives = useDerivatives(data, BlockUse::newton);
  // Any failure becomes -1, which KINSOL takes as unrecoverable, so it stops instead of trying
  // another step.
  return fillSparseResidueJacobian(data, u, J, BlockDifferences::forward) == 0 ? 0 : -1;
}
