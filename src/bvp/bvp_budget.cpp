/*
 * Turns the budget factor into seconds, tells the stage when to stop, and words the note with the
 * same floor the limit was computed from.
 */
#include "bvp_budget.h"

#include <algorithm>

#include <cstdio>
#include "core/user_data.h"

// With a factor of 10, an ignition run of 0.2 s allows 10 s, one of 3 s allows 30 s.
double boundaryValueBudgetSeconds(const UserData* data) {
  return data->options.bvpBudget * std::max(data->results.ignitionCpuSeconds, budgetIgnitionFloor);
}

bool boundaryValueStageStops(UserData* data) {
  return stopRequested(data) || data->boundaryValueBudget.spent();
}

std::string budgetSpent(const UserData* data) {
  char text[240];
  snprintf(text, sizeof text,
           "the boundary value solve stopped at its budget of %.3g s of processor time (%g times "
           "the ignition run's %.3g s, counted as at least %g s; --bvp-budget changes it)",
           data->boundaryValueBudget.seconds(), data->options.bvpBudget,
           data->results.ignitionCpuSeconds, budgetIgnitionFloor);
  return text;
}
