// The samples the ignition run keeps for the boundary value grid, and its
// ignition crossing: fed the state before each solver step and told of each
// step that succeeded, it decides what the sample store holds.
#pragma once

#include <functional>
#include <optional>
#include <vector>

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
  // Early points are noted while twice their number and fewGridPoints stay
  // below this (0: the store's first capacity), the bound of the fixed
  // store they were first kept at the top of.
  int earlyRoom = 0;
};

// A store of at least `points` points that holds the old one's points (its
// first `points` of them at most), or null when there can be none (the
// caller says why). The sampler writes into it from then on.
using StoreGrowth = std::function<double*(long points)>;

// Point 0 is the initial state at time 0; after it, the state every
// gridEvery-th solver step once t exceeds 1 us, up to the last one before
// the first state at or above Tign. The store (`capacity` points of
// `pointSize` values, a state and its time) is written, and with `grow`
// replaced by a larger one (twice the room) when it has none left.
class IgnitionSampler {
 public:
  IgnitionSampler(double* store, int pointSize, int capacity, const SamplingRule& rule,
                  StoreGrowth grow = nullptr);

  // Stores point 0: the initial state y (pointSize - 1 values) at time 0.
  void start(const double* y);
  // No room left for the state before the next step, nor any more to get.
  bool full();
  // The state y at time t, before the next step: stored in the current slot
  // until ignition. True when it is the first to reach Tign.
  bool offer(double t, const double* y);
  // The threshold from the next offered state on, which may then ignite:
  // a volume history's, set at the end of compression.
  void setThreshold(double Tign) {
    rule_.Tign = Tign;
    rule_.canIgnite = true;
  }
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
  // Room for `points` points; false when there can be none.
  bool reserve(long points);
  int early() const { return static_cast<int>(early_.size() / pointSize_); }
  double earlyTau(int j) const { return early_[(j + 1L) * pointSize_ - 1]; }
  int insertEarlyPoints(int skip);
  int pointsTooEarly() const;

  GridPoints<double> points_;
  int pointSize_;
  int capacity_;
  SamplingRule rule_;
  StoreGrowth grow_;
  int sample_ = 1;  // the slot the next offered state goes to
  int steps_ = 0;   // successful steps since the last sample
  // The points noted before sampling starts, earliest first, beside the store.
  std::vector<double> early_;
  std::optional<double> delay_;
};
