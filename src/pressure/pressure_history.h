// The imposed pressure history of -d: dPdt.dat read into two Steffen splines.
#pragma once

#include <vector>

struct UserData;

// One row of a pressure history.
struct PressureRow {
  double t = 0.0;     // s
  double P = 0.0;     // atm
  double dPdt = 0.0;  // atm/s
  int fields = 3;     // numbers the row had (a file's row may have fewer)
  int place = 0;      // its line or row number, for messages
};

// What messages call the rows and their places: dPdt.dat's lines, or the
// rows a caller gave.
struct RowSource {
  const char* name;
  const char* place;
};

// Reads dPdt.dat from the working directory into the record (usePressureRows).
// Returns 0, or -1 after printing why the file cannot be used.
int readPressureHistory(UserData* data);

// Checks `rows` (with `incomplete`, when not null, as the reason why they
// cannot be used should every row be right) and puts them into the record
// (nData, tData, PData, dPdtData, the splines); takes t1 and P from them.
// Returns 0, or -1 after printing why they cannot be used.
int usePressureRows(UserData* data, const std::vector<PressureRow>& rows, const RowSource& source,
                    const char* incomplete = nullptr);

// Imposed pressure (Pa) and pressure-rise rate (Pa/s) at time t; held at the
// last row after the history's end.
void imposedPressureAt(UserData* data, double t, double* P, double* dPdt);
