// The imposed pressure history of -d as the run holds it: dPdt.dat's columns
// and the two Steffen splines over them (filled by the pressure floor).
#pragma once

#include "core/handles.h"

struct PressureTable {
  int nData = 0;     // rows of dPdt.dat
  Vector tData;      // s
  Vector PData;      // atm
  Vector dPdtData;   // atm/s
  Accelerator accP;  // look-up caches of the two splines
  Accelerator accdPdt;
  Spline splineP;     // atm over s
  Spline splinedPdt;  // atm/s over s
};
