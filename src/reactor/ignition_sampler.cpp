#include "ignition_sampler.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// Before sampling starts (t <= 1e-6 s) the sampler still notes, beside the
// store, the points it would keep if sampling had started at 0. A
// fast ignition that kept fewer grid points than fewGridPoints gets them as
// well; so does a run on any grid other than the default one
// (keepsEarlyPoints), from earlyFraction of the delay on: on a grid that
// starts at 1 us the first interval would hold the whole radical build-up of
// a 10 us ignition, and the solver's first steps, far shorter, add nothing
// but round-off.
const int fewGridPoints = 10;
const double samplingStart = 1e-6;  // s

}  // namespace

IgnitionSampler::IgnitionSampler(double* store, int pointSize, int capacity,
                                 const SamplingRule& rule, StoreGrowth grow)
    : points_(store, pointSize),
      pointSize_(pointSize),
      capacity_(capacity),
      rule_(rule),
      grow_(std::move(grow)) {
  if (rule_.earlyRoom <= 0) rule_.earlyRoom = capacity;
}

bool IgnitionSampler::reserve(long points) {
  if (points <= capacity_) return true;
  if (!grow_) return false;
  const long room = std::max(points, 2L * capacity_);
  double* store = grow_(room);
  if (store == nullptr) return false;
  points_ = GridPoints<double>(store, pointSize_);
  capacity_ = static_cast<int>(std::min<long>(room, INT_MAX));
  return true;
}

bool IgnitionSampler::full() { return !reserve(sample_ + 1L); }

void IgnitionSampler::start(const double* y) {
  memcpy(slot(0), y, sizeof(double) * (pointSize_ - 1));
  points_.tau(0) = 0.0;
}

bool IgnitionSampler::offer(double t, const double* y) {
  if (ignited()) return false;
  memcpy(slot(sample_), y, sizeof(double) * (pointSize_ - 1));
  points_.tau(sample_) = t;
  if (rule_.canIgnite && y[Layout::Tindex] >= rule_.Tign) {
    delay_ = t;
    return true;
  }
  return false;
}

void IgnitionSampler::stepped(double t) {
  steps_++;
  if (ignited() || steps_ % rule_.gridEvery != 0) return;
  if (t > samplingStart) {
    sample_++;
    steps_ = 0;
  } else if (points_.tau(sample_) > 0.0 &&  // with -g 1 the first candidate is point 0
             2 * (early() + 1) + fewGridPoints < rule_.earlyRoom) {
    early_.insert(early_.end(), slot(sample_), slot(sample_) + pointSize_);
  }
}

// Puts the early points skip .. early - 1 between point 0 and the regular
// points 1 .. kept - 1. Returns the new number of points (as before when
// there is no room for them).
int IgnitionSampler::insertEarlyPoints(int skip) {
  const int early = this->early() - skip;
  if (!reserve(static_cast<long>(sample_) + early)) return sample_;
  memmove(slot(1 + early), slot(1), sizeof(double) * pointSize_ * (sample_ - 1));
  memcpy(slot(1), &early_[static_cast<size_t>(skip) * pointSize_],
         sizeof(double) * pointSize_ * early);
  return sample_ + early;
}

// How many of the early points, earliest first, lie before earlyFraction of
// the ignition delay.
int IgnitionSampler::pointsTooEarly() const {
  int skip = 0;
  while (skip < early() && earlyTau(skip) < earlyFraction * *delay_) {
    skip++;
  }
  return skip;
}

int IgnitionSampler::finish(bool success) {
  if (ignited() && early() > 0 && success) {
    if (sample_ < fewGridPoints) {
      sample_ = insertEarlyPoints(0);
    } else if (rule_.keepsEarlyPoints && sample_ + 2 * early() < rule_.earlyRoom) {
      sample_ = insertEarlyPoints(pointsTooEarly());
    }
    early_.clear();
  }
  return sample_;
}
