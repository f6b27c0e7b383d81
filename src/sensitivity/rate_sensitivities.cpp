/*
 * Evaluates the chemistry at each grid point once and derives from it the right-hand side of a
 * single reaction or the sensitivities of all of them. evaluatePointChemistry has to succeed
 * first, as the other functions only read what it stored and never set the gas state again. Both
 * consumers isolate one reaction at a time through a shared helper and a reused wdot buffer.
 */
#include "rate_sensitivities.h"

#include <cstdio>

#include "bvp/residue_ks.h"
#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "reactor/reactor_equations.h"
#include "reactor/run_reactor.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "core/rate_errors.h"

namespace {

// The source terms of reaction k alone at point h, into rates (nvar values);
// wdot is all zeros on entry and on return.
void reactionSourceTerms(const UserData* data, const PointChemistry& chem, int h, int k,
                         double* wdot, double* rates) {
  const double qk = chem.rates(h)[k];
  for (Eigen::SparseMatrix<double>::InnerIterator it(chem.nu, k); it; ++it) {
    wdot[it.row()] = it.value() * qk;
  }
  reactorSourceTerms(reactorOf(data), chem.point(h), wdot, 0.0, rates);
  for (Eigen::SparseMatrix<double>::InnerIterator it(chem.nu, k); it; ++it) {
    // Clearing just the entries set above restores the all-zero buffer without a pass over every
    // species. Leftovers would leak into the next reaction's source terms.
    wdot[it.row()] = 0.0;
  }
}

}  // namespace

ReactorPoint PointChemistry::point(int h) const {
  ReactorPoint p;
  p.T = T[h];
  p.rho = rho[h];
  p.c = c[h];
  // The energies are pointed to, not copied, so the returned point is valid only while chem lives
  // and its e is not reallocated.
  p.e = energies(h);
  return p;
}

int evaluatePointChemistry(UserData* data, N_Vector u, PointChemistry* chem) {
  const Layout& L = data->layout;
  const int npts = L.npts, nsp = L.nsp;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  chem->nsp = nsp;
  chem->nrxns = L.nrxns;
  chem->T.assign(npts, 0.0);
  chem->rho.assign(npts, 0.0);
  chem->c.assign(npts, 0.0);
  chem->e.assign(static_cast<size_t>(npts) * nsp, 0.0);
  chem->q.assign(static_cast<size_t>(npts) * data->layout.nrxns, 0.0);
  const Reactor reactor = reactorOf(data);
  try {
    chem->nu = data->gas->netStoichCoeffs();
    chem->nu.makeCompressed();
    for (int h = 1; h < npts; h++) {
      // The state must be set before the reads below: the energies and the rates of progress
      // belong to whichever point the gas was last set to.
      setReactorState(reactor, points.T(h), &points.Y(h, 0),
                      pointPressure(data, h, points.point(h)));
      ReactorPoint p = readReactorPoint(reactor);
      chem->T[h] = p.T;
      chem->rho[h] = p.rho;
      chem->c[h] = p.c;
      std::copy(p.e, p.e + nsp, chem->energies(h));
      data->gas->getNetRatesOfProgress(chem->rates(h));
    }
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    // Points before the failing one are already filled and the rest are still zero, so chem must
    // not be used after -1.
    return -1;
  }
  return 0;
}

void reactionRightHandSide(const UserData* data, const PointChemistry& chem, N_Vector u, int k,
                           double* b) {
  const Layout& L = data->layout;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  const auto rhs = L.points(b);
  std::vector<double> wdot(L.nsp, 0.0);
  // Clearing all of b gives point 0 and the slots past nvar their zeros, as the loop writes only
  // the first nvar slots from point 1 on.
  std::fill(b, b + L.NEQ, 0.0);
  for (int h = 1; h < L.npts; h++) {
    double* bh = rhs.point(h);
    reactionSourceTerms(data, chem, h, k, wdot.data(), bh);
    const double tau = points.tau(h);
    for (int j = 0; j < data->layout.nvar; j++) {
      bh[j] *= tau;
    }
  }
}

void adjointSensitivities(const UserData* data, const PointChemistry& chem, N_Vector u,
                          const double* lambda, double* S) {
  const Layout& L = data->layout;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  const auto adjoint = L.points(lambda);
  std::vector<double> wdot(L.nsp, 0.0), rates(L.pointSize());
  std::fill(S, S + L.nrxns, 0.0);
  for (int h = 1; h < L.npts; h++) {
    const double* lh = adjoint.point(h);
    const double tau = points.tau(h);
    for (int k = 0; k < data->layout.nrxns; k++) {
      reactionSourceTerms(data, chem, h, k, wdot.data(), rates.data());
      double dot = 0.0;
      for (int j = 0; j < data->layout.nvar; j++) {
        // With tau = 2, adjoint slots 1 and 3 and rates 4 and 5, the dot product is 19 and the
        // point adds 38 to S[k].
        dot += lh[j] * rates[j];
      }
      S[k] += tau * dot;
    }
  }
  for (int k = 0; k < data->layout.nrxns; k++) {
    // Dividing by the solution's own tau turns the change of tau into a relative one, so S[k] is
    // dimensionless.
    S[k] /= points.tau(0);
  }
}
