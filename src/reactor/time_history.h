// output.dat: the time history of the ignition run.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Column numbers, column titles and the initial row (time 0, state y).
void writeTimeHistoryHeader(UserData* data, N_Vector y);

// One row: time t, the state y and the record's P.
void writeTimeHistoryRow(UserData* data, double t, N_Vector y);
