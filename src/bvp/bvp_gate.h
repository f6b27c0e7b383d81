// When the boundary value solve can run at all, and when its result counts.
#pragma once

#include "core/user_data.h"

// The integration and the boundary value solve measure the same delay; a
// solve that lands further than this (as a fraction of the integration's
// delay) from it has converged to something else and counts as failed.
const double maxDelayDisagreement = 0.5;

// Why the boundary value solve cannot run: no integration, or one that
// stopped before t1; a mixture that cannot ignite, no ignition before t1, a
// single sample. (BvpSkip::noMemory is the solve's own judgement.)
BvpSkip boundaryValueSkip(const UserData* data);

// The start of the line that says so; nullptr for BvpSkip::none.
const char* boundaryValueSkipReason(BvpSkip why);

// The same in summary.json ("no ignition"); nullptr for BvpSkip::none.
const char* boundaryValueSkipWord(BvpSkip why);

// Whether a converged delay lies within maxDelayDisagreement of the
// integration's (said nowhere).
bool delaysAgree(double kinsolDelay, double ignitionDelay);

// Whether the converged delay kinsolDelay lies within maxDelayDisagreement of
// the integration's ignitionDelay; if not, says so on stderr.
bool kinsolDelayAgrees(const UserData* data);
