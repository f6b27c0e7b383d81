// The ignition run: CVODE steps the reactor from the initial state to t1.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"

struct UserData;

// Integrates *y (released and cleared at the end) one solver step at a time, writing a
// row of output.dat per step and sampling the trajectory into sampleStore
// until ignition. Leaves ivpSuccess, the delay, the samples kept and the
// solver's statistics in the record.
void runIgnition(UserData* data, N_Vector sampleStore, Vector* y);
