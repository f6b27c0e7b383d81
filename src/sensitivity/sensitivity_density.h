// sensitivityDensity.dat: where along the induction period each reaction's
// ignition delay sensitivity comes from.
//
// S_k = lambda . b_k / tau is a sum over the grid points h >= 1 (b_k is zero
// at point 0), each term the share of the interval from point h - 1 to point
// h, whose rates the residual evaluates at point h:
//   d_k(h) = tau_h q_k(h) (nu_k . g_h) / tau        (production_weights.h).
// The terms add up to S_k, to rounding.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>

#include "core/results.h"
#include "sensitivity/rate_sensitivities.h"

struct UserData;

// The terms for the listed reactions: entry (h - 1) * n + j is d_k(h) of
// k = reactions[j], for h = 1 ... npts - 1 (n = reactions.size()).
std::vector<double> sensitivityDensity(const UserData* data, const PointChemistry& chem, N_Vector u,
                                       const double* lambda, const std::vector<int>& reactions);

// The first `top` of the ranked reactions (every one for 0 or more than there are).
std::vector<RankedSensitivity> densityReactions(const std::vector<RankedSensitivity>& ranked,
                                                int top);

// The file's text: a header line naming the columns (grid index, time,
// temperature, then "k: equation" per reaction), then one row per interval
// with the index, time and temperature of its later point and the terms,
// every real with all its digits.
std::string sensitivityDensityTable(const UserData* data, N_Vector u,
                                    const std::vector<RankedSensitivity>& reactions,
                                    const std::vector<double>& density);

// The same text for any windows of time: row w (numbered from 1) holds the
// time and temperature at the window's end and density[w * n + j].
std::string densityTable(const std::vector<RankedSensitivity>& reactions,
                         const std::vector<double>& times, const std::vector<double>& temperatures,
                         const std::vector<double>& density);

// After a successful sensitivity phase: sensitivityDensity.dat for the
// record's densityTop reactions of the ranking, staged for the teardown's
// commit with the other outputs (a
// failure is reported on stderr and sets the record's outputFailed).
void reportSensitivityDensity(UserData* data, const PointChemistry& chem, N_Vector u,
                              const double* lambda);

// The same report with the text that `table` gives for the reactions shown
// (their ranking and their numbers).
void reportSensitivityDensityFrom(
    UserData* data, const std::function<std::string(const std::vector<RankedSensitivity>& shown,
                                                    const std::vector<int>& reactions)>& table);
