// The volume history of --volume-history as the run holds it: a Steffen
// spline of V over t (filled by the pressure floor's reader).
#pragma once

#include "core/handles.h"

struct VolumeTable {
  int rows = 0;
  double tFirst = 0.0, tLast = 0.0;  // s
  double V0 = 0.0;                   // the volume at t = 0, in the file's unit
  double tSmallest = 0.0;            // s, the row of the smallest volume
  double endOfCompression = 0.0;     // s, --eoc or tSmallest
  Spline spline;                     // V over t
  Accelerator acc;
};
