#include "adjoint_memory.h"

#include "core/memory_need.h"
#include "core/user_data.h"
#include "reactor/ignition_checkpoints.h"

namespace {

// CVODES's vectors of the state's length for a BDF problem of order up to 5:
// the Nordsieck history (6), error weights, correction, work space (5), the
// backward interpolation's, and the caller's lambda, tolerances and state.
const double backwardStateVectors = 18.0;
// Of the quadratures' length: their history (6), weights, correction, work
// space, and the caller's.
const double quadratureVectors = 10.0;
// The state's vectors a checkpoint holds: the Nordsieck history.
const double checkpointHistoryVectors = 6.0;
// Dense n x n matrices: the Newton matrix, CVLS's saved Jacobian and, for
// kinetics without rate derivatives, the linearisation's differences.
const double denseMatrices = 3.0;
// Of the sparse kind, copies of the forward matrix's entries (a value and a
// row index each): the Newton matrix, CVLS's saved Jacobian, the transposed
// terms, the linearisation's exact terms (the third bodies' entries too) and
// KLU's factors with their fill-in.
const double sparseCopies = 12.0;
// A vector grown step by step may hold twice its length while it is copied.
const double growthRoom = 2.0;

}  // namespace

double backwardPassBytes(const UserData* data, const IgnitionCheckpoints* keep, long steps) {
  const Layout& L = data->layout;
  const double n = L.neq, word = sizeof(double);
  const double vector = n * word + checkpointVectorOverhead;
  const double nq = L.nrxns + (data->options.thermoSensitivities ? L.nsp : 0);
  const double matrices = keep->solver.kind == LinearSolverKind::sparse
                              ? sparseCopies * keep->solver.entries * (word + sizeof(sunindextype))
                              : denseMatrices * n * n * word;
  double bytes = backwardStateVectors * vector + matrices +
                 quadratureVectors * (nq * word + checkpointVectorOverhead);
  // The density's record: each backward step's reaction quadratures (a
  // vector of their own), time and temperature.
  bytes += (steps + 1.0) * (L.nrxns * word + growthRoom * 2.0 * word);
  if (!keep->crossed) {
    const double interval = checkpointInterval(data);
    bytes += (interval + 1.0) * 2.0 * vector +
             (steps / interval + 2.0) * checkpointHistoryVectors * vector;
  }
  return bytes;
}

bool backwardPassFits(UserData* data, const IgnitionCheckpoints* keep, long steps) {
  return memoryFits(data, "adjoint integration", backwardPassBytes(data, keep, steps));
}
