// The imposed pressure history of -d: dPdt.dat read into two Steffen splines.
#pragma once

#include <optional>
#include <vector>

#include "core/pressure_table.h"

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

// A history ready for a run: its table, and the two values of the run it
// fixes.
struct PressureHistory {
  PressureTable table;
  double endTime = 0.0;        // s, the last time: where the ignition run ends
  double firstPressure = 0.0;  // Pa, the first pressure: the initial pressure
};

// Reads dPdt.dat from the working directory (usePressureRows); its columns
// are vectors of `ctx`. Empty after printing why the file cannot be used.
std::optional<PressureHistory> readPressureHistory(SUNContext ctx);

// Checks `rows` (with `incomplete`, when not null, as the reason why they
// cannot be used should every row be right) and builds their table and
// splines. Empty after printing why they cannot be used.
std::optional<PressureHistory> usePressureRows(const std::vector<PressureRow>& rows,
                                               const RowSource& source, SUNContext ctx,
                                               const char* incomplete = nullptr);

// Imposed pressure (Pa) and pressure-rise rate (Pa/s) at time t; held at the
// last row after the table's last time.
void imposedPressureAt(const PressureTable& table, double t, double* P, double* dPdt);
