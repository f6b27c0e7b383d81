// The imposed pressure history of -d: dPdt.dat read into two Steffen splines.
#pragma once

struct UserData;

// Reads dPdt.dat from the working directory into the record (nData, tData,
// PData, dPdtData, the splines) and takes t1 and P from it. Returns 0, or -1
// after printing why the file cannot be used.
int readPressureHistory(UserData* data);

// Imposed pressure (Pa) and pressure-rise rate (Pa/s) at time t; held at the
// last row after the history's end.
void imposedPressureAt(UserData* data, double t, double* P, double* dPdt);
