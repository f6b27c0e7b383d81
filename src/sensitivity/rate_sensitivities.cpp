#include "rate_sensitivities.h"

#include <cstdio>

#include "bvp/residue_ks.h"
#include "cantera/base/ctexceptions.h"
#include "reactor/reactor_equations.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

ReactorPoint pointAt(const UserData* data, const PointChemistry& chem, int h) {
  ReactorPoint p;
  p.T = chem.T[h];
  p.rho = chem.rho[h];
  p.c = chem.c[h];
  p.e = chem.e.data() + static_cast<long>(h) * data->nsp;
  return p;
}

namespace {

// The source terms of reaction k alone at point h, into rates (nvar values);
// wdot is all zeros on entry and on return.
void reactionSourceTerms(const UserData* data, const PointChemistry& chem, int h, int k,
                         double* wdot, double* rates) {
  const double qk = chem.q[static_cast<long>(h) * data->nrxns + k];
  for (Eigen::SparseMatrix<double>::InnerIterator it(chem.nu, k); it; ++it) {
    wdot[it.row()] = it.value() * qk;
  }
  reactorSourceTerms(data, pointAt(data, chem, h), wdot, 0.0, rates);
  for (Eigen::SparseMatrix<double>::InnerIterator it(chem.nu, k); it; ++it) {
    wdot[it.row()] = 0.0;
  }
}

}  // namespace

int evaluatePointChemistry(UserData* data, N_Vector u, PointChemistry* chem) {
  const int npts = data->npts, nsp = data->nsp, s = data->nvar + 1;
  const double* uv = N_VGetArrayPointer(u);
  chem->T.assign(npts, 0.0);
  chem->rho.assign(npts, 0.0);
  chem->c.assign(npts, 0.0);
  chem->e.assign(static_cast<size_t>(npts) * nsp, 0.0);
  chem->q.assign(static_cast<size_t>(npts) * data->nrxns, 0.0);
  try {
    chem->nu = data->gas->netStoichCoeffs();
    chem->nu.makeCompressed();
    for (int h = 1; h < npts; h++) {
      const double* cur = uv + static_cast<long>(h) * s;
      setReactorState(data, cur[data->Tindex], cur + data->Yindex, pointPressure(data, h, cur));
      ReactorPoint p = readReactorPoint(data);
      chem->T[h] = p.T;
      chem->rho[h] = p.rho;
      chem->c[h] = p.c;
      std::copy(p.e, p.e + nsp, chem->e.begin() + static_cast<long>(h) * nsp);
      data->gas->getNetRatesOfProgress(chem->q.data() + static_cast<long>(h) * data->nrxns);
    }
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}

void reactionRightHandSide(const UserData* data, const PointChemistry& chem, N_Vector u, int k,
                           double* b) {
  const int s = data->nvar + 1;
  const double* uv = N_VGetArrayPointer(u);
  std::vector<double> wdot(data->nsp, 0.0);
  std::fill(b, b + data->NEQ, 0.0);
  for (int h = 1; h < data->npts; h++) {
    double* bh = b + static_cast<long>(h) * s;
    reactionSourceTerms(data, chem, h, k, wdot.data(), bh);
    const double tau = uv[static_cast<long>(h) * s + data->tauIndex];
    for (int j = 0; j < data->nvar; j++) {
      bh[j] *= tau;
    }
  }
}

void adjointSensitivities(const UserData* data, const PointChemistry& chem, N_Vector u,
                          const double* lambda, double* S) {
  const int s = data->nvar + 1;
  const double* uv = N_VGetArrayPointer(u);
  std::vector<double> wdot(data->nsp, 0.0), rates(s);
  std::fill(S, S + data->nrxns, 0.0);
  for (int h = 1; h < data->npts; h++) {
    const double* lh = lambda + static_cast<long>(h) * s;
    const double tau = uv[static_cast<long>(h) * s + data->tauIndex];
    for (int k = 0; k < data->nrxns; k++) {
      reactionSourceTerms(data, chem, h, k, wdot.data(), rates.data());
      double dot = 0.0;
      for (int j = 0; j < data->nvar; j++) {
        dot += lh[j] * rates[j];
      }
      S[k] += tau * dot;
    }
  }
  for (int k = 0; k < data->nrxns; k++) {
    S[k] /= uv[data->tauIndex];
  }
}
