#include "trajectory_quantity.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "reactor/reactor_mode.h"

namespace {

// S = sum_k Y_k / W_k (kmol/kg) and its derivatives: the mixture's moles per mass.
QuantityDerivatives molesPerMass(const UserData* data, const double* y, const double* dy,
                                 const double* d2y) {
  QuantityDerivatives s;
  for (int k = 0; k < data->layout.nsp; k++) {
    const int i = Layout::Yindex + k;
    const double W = data->gas->molecularWeight(k);
    s.Q += y[i] / W;
    s.dQ += dy[i] / W;
    s.d2Q += d2y[i] / W;
  }
  return s;
}

}  // namespace

QuantityDerivatives quantityDerivatives(const UserData* data, const TrackedQuantity& q, double t,
                                        const double* y, const double* dy, const double* d2y) {
  const int T = Layout::Tindex;
  if (q.quantity == IgnitionQuantity::temperature) return {y[T], dy[T], d2y[T]};
  const QuantityDerivatives S = molesPerMass(data, y, dy, d2y);
  if (q.quantity == IgnitionQuantity::species) {
    // X_k = n_k / S with n_k = Y_k / W_k.
    const int i = Layout::Yindex + q.species;
    const double W = data->gas->molecularWeight(q.species);
    const double n = y[i] / W, dn = dy[i] / W, d2n = d2y[i] / W;
    QuantityDerivatives x;
    x.Q = n / S.Q;
    x.dQ = (dn - x.Q * S.dQ) / S.Q;
    x.d2Q = (d2n - 2.0 * x.dQ * S.dQ - x.Q * S.d2Q) / S.Q;
    return x;
  }
  // P = rho R T S: a product of three factors, differentiated as one.
  const QuantityDerivatives rho = closedDensity(data, t);
  const QuantityDerivatives f[3] = {rho, {y[T], dy[T], d2y[T]}, S};
  QuantityDerivatives p{1.0, 0.0, 0.0};
  for (const QuantityDerivatives& g : f) {
    p = {p.Q * g.Q, p.dQ * g.Q + p.Q * g.dQ, p.d2Q * g.Q + 2.0 * p.dQ * g.dQ + p.Q * g.d2Q};
  }
  return {gasConstant * p.Q, gasConstant * p.dQ, gasConstant * p.d2Q};
}
