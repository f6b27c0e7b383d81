// The samples the ignition run keeps for the boundary value grid, and its
// ignition crossing: fed the state before each solver step and told of each
// step that succeeded, it decides what the sample store holds.
#pragma once

#include <optional>

#include "core/layout.h"

// The fraction of the delay from which a grid other than the default one
// samples the first microsecond (and so does a retried boundary value solve).
constexpr double earlyFraction = 1e-3;

// What the sampler is told of a run.
struct SamplingRule {
  int gridEvery = 0;              // solver steps between samples once t > samplingStart
  bool keepsEarlyPoints = false;  // the early points from earlyFraction of the delay on
  double Tign = 0.0;              // K, the temperature that marks ignition
  bool canIgnite = true;          // false: no state counts as ignited
};

// Point 0 is the initial state at time 0; after it, the state every
// gridEvery-th solver step once t exceeds 1 us, up to the last one before
// the first state at or above Tign. The store (`capacity` points of
// `pointSize` values, a state and its time) is written, never grown.
class IgnitionSampler {
 public:
  IgnitionSampler(double* store, int pointSize, int capacity, const SamplingRule& rule);

  // Stores point 0: the initial state y (pointSize - 1 values) at time 0.
  void start(const double* y);
  // No room left for the state before the next step.
  bool full() const { return sample_ >= capacity_; }
  // The state y at time t, before the next step: stored in the current slot
  // until ignition. True when it is the first to reach Tign.
  bool offer(double t, const double* y);
  // A solver step that succeeded and ended at t.
  void stepped(double t);
  // The number of samples kept once the loop has ended (`success`: at its
  // end time), with the early points put in where the rule takes them.
  int finish(bool success);

  bool ignited() const { return delay_.has_value(); }
  // The time of the first state offered at or above Tign.
  std::optional<double> delay() const { return delay_; }

 private:
  double* slot(long index) const { return points_.point(static_cast<int>(index)); }
  void copy(long to, long from) const;
  int insertEarlyPoints(int skip) const;
  int pointsTooEarly() const;

  GridPoints<double> points_;
  int pointSize_;
  int capacity_;
  SamplingRule rule_;
  int sample_ = 1;  // the slot the next offered state goes to
  int steps_ = 0;   // successful steps since the last sample
  int early_ = 0;   // points noted before sampling starts
  std::optional<double> delay_;
};
