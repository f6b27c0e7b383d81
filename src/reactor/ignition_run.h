// The ignition run: CVODE steps the reactor from the initial state to t1.
#pragma once

#include <nvector/nvector_serial.h>

struct IgnitionCheckpoints;
struct UserData;

// Integrates *y (released and cleared at the end) one solver step at a time, writing a
// row of output.dat per step and sampling the trajectory into sampleStore
// until ignition. Leaves ivpSuccess, npts and NEQ in the record. With `keep`,
// the same steps keep checkpoints, the crossing of Tign is located, and the
// integrator passes to *keep instead of being freed.
void runIgnition(UserData* data, N_Vector sampleStore, N_Vector* y,
                 IgnitionCheckpoints* keep = nullptr);
