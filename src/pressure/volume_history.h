// The volume history of --volume-history: a rapid compression machine's
// piston (and its heat losses, as an effective volume) imposed on a closed
// adiabatic reactor. A text file of rows "time volume" (s, any unit: only
// ratios matter), read into a Steffen spline whose own derivative gives
// dV/dt everywhere, so that V and dV/dt never disagree.
#pragma once

#include <string>

#include "core/volume_table.h"

// Largest volume history read: bytes, data rows.
const long maxVolumeTableBytes = 16L << 20;
const int maxVolumeTableRows = 1000000;

// V(t)/V(0) and its first two derivatives (1/s, 1/s2); held at the last
// row's volume (no motion) after the history's end.
struct VolumeRatio {
  double v = 1.0, dv = 0.0, d2v = 0.0;
};
VolumeRatio volumeRatioAt(const VolumeTable& h, double t);

// Reads `path` into *h. Returns 0, or -1 after saying on standard error what
// makes the file unusable (it cannot be read, has no or too few rows, too
// many, a field that is not a finite number, times that do not increase, a
// volume that is not positive, a first time after 0 s, or an end before
// `endTime`).
int readVolumeHistory(const std::string& path, double endTime, VolumeTable* h);
