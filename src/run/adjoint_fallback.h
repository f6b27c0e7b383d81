// Where the boundary value method gives up (no retry of its solve converges,
// its budget is spent, its delay lands far off) or cannot estimate its
// errors, the adjoint of the integration gives the S_k instead, with their
// own estimate: unless --method named the method, or -S asks for the species
// sensitivities only the boundary value method gives.
#pragma once

struct UserData;

// Whether the adjoint may stand in for this run's boundary value method.
bool adjointMayStandIn(const UserData* data);

// The adjoint's S_k and reports in place of the boundary value method's,
// after one note saying so and why (`why`); a second integration, silent,
// keeps the checkpoints up to the crossing. False, having computed and said
// nothing, when the backward pass needs more memory than the run can get or
// the second integration does not reach the crossing.
bool standInAdjoint(UserData* data, const char* why);
