// The boundary value stage's allowance of processor time: --bvp-budget times
// the ignition run's, an ignition run shorter than a second counting as one
// (on small mechanisms the solve's own set-up outweighs the integration).
// The solve, its retries and its error estimate stop once it is spent.
#pragma once

#include <string>

struct UserData;

// The ignition run's processor time counted for the budget: at least this.
constexpr double budgetIgnitionFloor = 1.0;

// Seconds of processor time the stage may use.
double boundaryValueBudgetSeconds(const UserData* data);

// Whether the stage is to stop now: the caller asked, or the budget is spent.
bool boundaryValueStageStops(UserData* data);

// How a stage stopped by its budget ended, for the note that says what the
// run did then: "the boundary value solve stopped at its budget of ...".
std::string budgetSpent(const UserData* data);
