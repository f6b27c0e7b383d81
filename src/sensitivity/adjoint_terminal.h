// Where the adjoint of an ignition definition's delay starts, and what it
// adds on the way back (doc/adjoint.md derives each):
//
//   dtau/d ln m_k = integral over (0, t_e) of lambda . d rates/d ln m_k  +  direct_k,
//
// with lambda(t_e) the terminal condition at the event t_e (the crossing, the
// peak, the steepest rise) and, where the delay depends on the state at an
// earlier time t_j as well (half the peak's crossing, the end of compression),
// a jump of lambda there.
#pragma once

#include <vector>

struct UserData;

// The forward states the terminal conditions need, each at its time.
struct ForwardState {
  double t = 0.0;
  std::vector<double> y;  // nvar
};

struct AdjointJump {
  double t = 0.0;
  std::vector<double> dLambda;  // nvar, added to lambda as the pass reaches t
};

struct AdjointTerminal {
  bool ok = false;
  const char* why = nullptr;       // when not ok
  double start = 0.0;              // s, t_e
  std::vector<double> lambda;      // nvar: lambda(t_e)
  std::vector<AdjointJump> jumps;  // latest first
  std::vector<double> direct;      // nrxns
  double delay = 0.0;              // s, the delay the S_k are normalised by
};

// The times whose forward states terminalCondition takes, in this order: the
// event, then (half-max) the crossing of half the peak, then (a volume
// history) the end of compression; none before 0.
std::vector<double> terminalTimes(const UserData* data);

// The terminal condition of data's definition from the forward states at
// terminalTimes. Throws CanteraError when the gas rejects a state.
AdjointTerminal terminalCondition(UserData* data, const std::vector<ForwardState>& states);
