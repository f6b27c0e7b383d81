// Samples of the trajectory for a retried boundary value solve: the ignition
// run integrated again, quietly (no output.dat, nothing printed), with the
// same integrator and tolerances and so the same steps.
#pragma once

#include <vector>

struct UserData;

// Every solver step's state and time (a point each, in a sample's layout)
// from the initial state to the first step at or above Tign; empty when the
// integration fails or stops (or is stopped) before that.
std::vector<double> integrateTrajectory(UserData* data);

// The samples of the grid of a point every `every` solver steps from
// earlyFraction of the delay on (ignition_run.h): the initial state, those
// steps and the ignition step, out of integrateTrajectory's `steps`.
std::vector<double> everyNthStep(const UserData* data, const std::vector<double>& steps, int every);
