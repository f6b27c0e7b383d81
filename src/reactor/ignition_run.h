// The ignition run: CVODE steps the reactor from the initial state to t1.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"
#include "core/results.h"
#include "reactor/ignition_sampler.h"  // earlyFraction

struct IgnitionCheckpoints;
struct UserData;

// Integrates *y (released and cleared at the end) one solver step at a time,
// writing a row of output.dat per step and sampling the trajectory into
// *sampleStore until ignition (a larger store takes its place as needed: a
// shortfall of memory for it ends the integration as failed, and is the
// run's). Leaves ivpSuccess, the delay, the samples kept and the solver's
// statistics in the record. With `keep`, the same steps keep
// checkpoints (ignition_checkpoints.h), the crossing of Tign is located, and
// the integrator passes to *keep instead of being freed when it holds them.
void runIgnition(UserData* data, Vector* sampleStore, Vector* y,
                 IgnitionCheckpoints* keep = nullptr);

// The counts of a CVODE integrator, read once, each getter's failure reported.
CvodeStatistics readCvodeStatistics(void* mem);
