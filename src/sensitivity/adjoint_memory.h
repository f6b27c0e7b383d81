// What the adjoint's backward pass allocates, weighed before it starts: a
// run that cannot have it skips the adjoint with one message (memory_need.h)
// instead of failing inside CVODES.
#pragma once

struct IgnitionCheckpoints;
struct UserData;

// Bytes the backward pass needs after an ignition run that reached Tign
// after `steps` solver steps: the checkpoints of a second integration when
// the run kept none up to the crossing (its interval's steps, two state
// vectors each, and the solver's history at each checkpoint), CVODES's
// backward solver (its vectors and Newton matrices, dense or sparse as the
// run's), the quadratures of every reaction (and species, with --thermo),
// and their values at every backward step for the sensitivity density (about
// as many steps as the forward run took to the crossing).
double backwardPassBytes(const UserData* data, const IgnitionCheckpoints* keep, long steps);

// Whether they fit in what the run can still get; if not, the shortfall is
// reported as "adjoint integration" and the adjoint is to be skipped.
bool backwardPassFits(UserData* data, const IgnitionCheckpoints* keep, long steps);
