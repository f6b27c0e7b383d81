// The ignition run's sampler on made-up trajectories: which states the
// sample store keeps, and where it finds ignition. Each state carries the
// number of the solver step that ended in it, so that a kept point names the
// step it came from; the expected steps follow from the sampling rule by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "reactor/ignition_sampler.h"

namespace {

constexpr int pointSize = 3;  // T, the step's number as Y_0, and the time
constexpr double Tign = 1500.0;

// A trajectory of steps 0 (the initial state) .. n: their end times and
// temperatures.
struct Trajectory {
  std::vector<double> t, T;
};

// Steps 1 .. early end 4e-8 s apart (all within the first microsecond),
// the later ones `late` apart after 1 us; the temperature reaches Tign at
// step `ignition` (none: never) and the trajectory ends after `steps`.
Trajectory trajectory(int early, double late, int steps, std::optional<int> ignition) {
  Trajectory r;
  for (int i = 0; i <= steps; i++) {
    r.t.push_back(i <= early ? i * 4e-8 : 1e-6 + (i - early) * late);
    r.T.push_back(ignition && i >= *ignition ? Tign + 100.0 : 1000.0 + i * 1e-3);
  }
  return r;
}

struct Sampled {
  std::vector<int> kept;  // the step of every kept point, in order
  std::optional<double> delay;
  int offersIgnited = 0;  // offers that reported ignition
  bool full = false;      // the loop stopped on a full store
};

// Drives the sampler as the ignition run does: offer the state, take the
// step, report it; until the trajectory ends (the end time passed) or the
// store is full.
// The same on `*store` (room for its size's points), grown by `grow`.
Sampled sample(const Trajectory& tr, const SamplingRule& rule, std::vector<double>* store,
               StoreGrowth grow, int failAt = -1) {
  const int capacity = static_cast<int>(store->size() / pointSize);
  IgnitionSampler sampler(store->data(), pointSize, capacity, rule, grow);
  double y[2] = {tr.T[0], 0.0};
  sampler.start(y);
  Sampled s;
  bool success = false;
  for (size_t i = 0; i < tr.t.size(); i++) {
    if (sampler.full()) {
      s.full = true;
      success = false;
      break;
    }
    y[0] = tr.T[i];
    y[1] = static_cast<double>(i);
    s.offersIgnited += sampler.offer(tr.t[i], y);
    if (i + 1 == tr.t.size()) break;  // the step past the end time
    if (static_cast<int>(i + 1) == failAt) {
      success = false;
      break;
    }
    success = true;
    sampler.stepped(tr.t[i + 1]);
  }
  const int kept = sampler.finish(success);
  for (int h = 0; h < kept; h++) {
    const double* p = store->data() + static_cast<long>(h) * pointSize;
    s.kept.push_back(static_cast<int>(p[1]));
    // Every kept point holds the time of its own state.
    EXPECT_EQ(p[2], tr.t[static_cast<size_t>(p[1])]) << "point " << h;
  }
  s.delay = sampler.delay();
  return s;
}

Sampled sample(const Trajectory& tr, int capacity, const SamplingRule& rule, int failAt = -1) {
  std::vector<double> store(static_cast<size_t>(capacity) * pointSize, NAN);
  return sample(tr, rule, &store, nullptr, failAt);
}

std::vector<int> every(int from, int to, int by) {
  std::vector<int> r;
  for (int i = from; i <= to; i += by) r.push_back(i);
  return r;
}

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

SamplingRule rule(int gridEvery, bool keepsEarlyPoints = false, bool canIgnite = true) {
  SamplingRule r;
  r.gridEvery = gridEvery;
  r.keepsEarlyPoints = keepsEarlyPoints;
  r.Tign = Tign;
  r.canIgnite = canIgnite;
  return r;
}

TEST(IgnitionSampler, KeepsEveryGridStepAfterTheFirstMicrosecondUpToIgnition) {
  struct Case {
    std::string name;
    Trajectory tr;
    int capacity;
    SamplingRule rule;
    std::vector<int> kept;
    std::optional<int> ignition;  // the step whose state is the crossing
    bool full = false;
    int failAt = -1;
  };
  const std::vector<Case> cases = {
      // 25 steps within 1 us: the first advance at step 30 keeps the state
      // after step 29; then every 10th step's. A fast ignition (fewer than
      // ten points) also gets the candidates of the first microsecond
      // (after steps 9 and 19).
      {"fast ignition", trajectory(25, 1e-5, 90, 75), 100, rule(10), join({0}, every(9, 69, 10)),
       75},
      // The same to a later ignition: enough points without them.
      {"default grid", trajectory(25, 1e-5, 220, 205), 100, rule(10), join({0}, every(29, 199, 10)),
       205},
      // Another -g keeps the early candidates from 1e-3 of the delay on:
      // 4.51e-7 s, after step 9 (3.6e-7 s), before step 19 (7.6e-7 s).
      {"other grid", trajectory(25, 2.5e-6, 220, 205), 100, rule(10, true),
       join({0}, every(19, 199, 10)), 205},
      // Failed: nothing is inserted.
      {"failed step", trajectory(25, 1e-5, 90, 75), 100, rule(10), join({0}, every(29, 69, 10)), 75,
       false, 80},
      // No ignition: the last kept point is the last one completed.
      {"no ignition", trajectory(25, 1e-5, 95, std::nullopt), 100, rule(10),
       join({0}, every(29, 89, 10)), std::nullopt},
      {"cannot ignite", trajectory(25, 1e-5, 95, 40), 100, rule(10, false, false),
       join({0}, every(29, 89, 10)), std::nullopt},
      // Hot from the start: only point 0, and the delay is 0.
      {"initial state ignited", trajectory(25, 1e-5, 60, 0), 100, rule(10), {0}, 0},
      // Early candidates only as far as the store leaves room for them:
      // one of five in 14 slots (after step 4), put in before the regular
      // points of a fast ignition.
      {"small store", trajectory(25, 1e-5, 60, 50), 14, rule(5), join({0, 4}, every(29, 49, 5)),
       50},
      // Regular points that reached the early slots at the top: none put in.
      {"early slots overrun", trajectory(25, 1e-6, 120, 112), 19, rule(5, true),
       join({0}, every(29, 109, 5)), 112},
      // A full store stops the loop with every slot kept.
      {"full store",
       trajectory(0, 1e-5, 90, std::nullopt),
       5,
       rule(10),
       {0, 9, 19, 29, 39},
       std::nullopt,
       true},
      // -g 1 from the first step on: every state, the first candidate being
      // the initial state itself.
      {"every step", trajectory(0, 1e-5, 6, 5), 100, rule(1), {0, 0, 1, 2, 3, 4}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sampled s = sample(c.tr, c.capacity, c.rule, c.failAt);
    EXPECT_EQ(s.kept, c.kept);
    EXPECT_EQ(s.full, c.full);
    EXPECT_EQ(s.offersIgnited, c.ignition ? 1 : 0);
    if (c.ignition) {
      ASSERT_TRUE(s.delay.has_value());
      EXPECT_EQ(*s.delay, c.tr.t[*c.ignition]);
    } else {
      EXPECT_FALSE(s.delay.has_value());
    }
  }
}

// A store that starts with room for two points and doubles it keeps the
// points a store with room for all of them keeps; a growth refused stops the
// loop as a full store does.
TEST(IgnitionSampler, AGrownStoreKeepsWhatAStoreWithRoomKeeps) {
  struct Case {
    std::string name;
    Trajectory tr;
    SamplingRule rule;
  };
  const std::vector<Case> cases = {
      {"fast ignition, early points", trajectory(25, 1e-5, 90, 75), rule(10)},
      {"default grid", trajectory(25, 1e-5, 220, 205), rule(10)},
      {"other grid, early points", trajectory(25, 2.5e-6, 220, 205), rule(10, true)},
      {"every step", trajectory(30, 1e-5, 120, 100), rule(1, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SamplingRule withRoom = c.rule;
    withRoom.earlyRoom = 1000;
    const Sampled roomy = sample(c.tr, 1000, withRoom);
    for (long refusedFrom : {0L, 8L}) {
      SCOPED_TRACE(refusedFrom);
      std::vector<double> store(2 * pointSize, NAN);
      std::vector<long> asked;
      StoreGrowth grow = [&](long points) -> double* {
        asked.push_back(points);
        if (refusedFrom > 0 && points >= refusedFrom) return nullptr;
        store.resize(static_cast<size_t>(points) * pointSize, NAN);
        return store.data();
      };
      const Sampled s = sample(c.tr, withRoom, &store, grow);
      if (refusedFrom == 0) {
        EXPECT_EQ(s.kept, roomy.kept);
        EXPECT_EQ(s.delay, roomy.delay);
        EXPECT_FALSE(s.full);
        for (size_t i = 1; i < asked.size(); i++) EXPECT_EQ(asked[i], 2 * asked[i - 1]);
      } else {
        EXPECT_TRUE(s.full);
        EXPECT_EQ(s.kept.size(), 4u) << "the room it had";
      }
    }
  }
}

// Equality with Tign counts, and the states offered after it are neither
// stored nor tested.
TEST(IgnitionSampler, IgnitionAtTignExactlyAndNothingStoredAfterIt) {
  std::vector<double> store(10 * pointSize, NAN);
  IgnitionSampler sampler(store.data(), pointSize, 10, rule(1));
  const double y0[2] = {1000.0, 0.0};
  sampler.start(y0);
  const double atTign[2] = {Tign, 1.0};
  EXPECT_TRUE(sampler.offer(2e-6, atTign));
  sampler.stepped(3e-6);
  const double later[2] = {Tign + 50.0, 2.0};
  EXPECT_FALSE(sampler.offer(3e-6, later));
  EXPECT_EQ(sampler.delay(), 2e-6);
  EXPECT_EQ(sampler.finish(true), 1);
  // The crossing's slot still holds the crossing.
  EXPECT_EQ(store[pointSize + 0], Tign);
  EXPECT_EQ(store[pointSize + 2], 2e-6);
}

}  // namespace
