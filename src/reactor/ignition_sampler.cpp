#include "ignition_sampler.h"

#include <cstring>

namespace {

// Before sampling starts (t <= 1e-6 s) the sampler still notes, at the top
// of the store, the points it would keep if sampling had started at 0. A
// fast ignition that kept fewer grid points than fewGridPoints gets them as
// well; so does a run on any grid other than the default one
// (keepsEarlyPoints), from earlyFraction of the delay on: on a grid that
// starts at 1 us the first interval would hold the whole radical build-up of
// a 10 us ignition, and the solver's first steps, far shorter, add nothing
// but round-off. The early slots stay clear of the regular points and of the
// room that moving those up needs.
const int fewGridPoints = 10;
const double samplingStart = 1e-6;  // s

}  // namespace

IgnitionSampler::IgnitionSampler(double* store, int pointSize, int capacity,
                                 const SamplingRule& rule)
    : points_(store, pointSize), pointSize_(pointSize), capacity_(capacity), rule_(rule) {}

void IgnitionSampler::copy(long to, long from) const {
  memcpy(slot(to), slot(from), sizeof(double) * pointSize_);
}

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
             2 * (early_ + 1) + fewGridPoints < capacity_) {
    copy(capacity_ - 1 - early_, sample_);
    early_++;
  }
}

// Puts the early points skip + 1 .. early between point 0 and the regular
// points 1 .. kept - 1; the early points lie at the top of the store,
// earliest last slot first. Returns the new number of points.
int IgnitionSampler::insertEarlyPoints(int skip) const {
  const long top = capacity_ - 1 - skip;
  const int early = early_ - skip;
  memmove(slot(1 + early), slot(1), sizeof(double) * pointSize_ * (sample_ - 1));
  for (int j = 0; j < early; j++) {
    copy(1 + j, top - j);
  }
  return sample_ + early;
}

// How many of the early points, earliest first, lie before earlyFraction of
// the ignition delay.
int IgnitionSampler::pointsTooEarly() const {
  const long top = capacity_ - 1;
  int skip = 0;
  while (skip < early_ && points_.tau(static_cast<int>(top - skip)) < earlyFraction * *delay_) {
    skip++;
  }
  return skip;
}

int IgnitionSampler::finish(bool success) {
  if (ignited() && early_ > 0 && success) {
    if (sample_ < fewGridPoints) {
      sample_ = insertEarlyPoints(0);
    } else if (rule_.keepsEarlyPoints && sample_ + 2 * early_ < capacity_) {
      sample_ = insertEarlyPoints(pointsTooEarly());
    }
    early_ = 0;
  }
  return sample_;
}
