// The adjoint's check of its own S_k. At constant pressure or volume every
// rate m times faster makes the same run m times faster, so that the delay
// scales as 1/m and the S_k add up to -1; a converged integration and
// backward pass meet it within a few 1e-5 (h2o2.yaml, gri30.yaml,
// nDodecane_Reitz.yaml at the default tolerances). Far from it, the forward
// integration's absolute tolerance is what usually falls short: the
// radicals' early mass fractions lie below it (n-heptane at 700 K, 20 atm:
// -0.99970 at -a 1e-14, -1 within 1e-5 at -a 1e-20).
#pragma once

struct UserData;

// How far from -1 the sum may lie before the run says so.
constexpr double sumRuleTolerance = 1e-4;

// After the adjoint's S_k at constant pressure or volume: a warning on
// standard error, naming the tolerances to tighten, when they add up to
// more than sumRuleTolerance away from -1. Nothing under an imposed
// pressure, where the rule does not hold.
void checkSumRule(UserData* data);
