// speciesSensitivities.dat weighed before it is written: at tens of GB for a
// large mechanism it would fill a disk after hours. A report that cannot fit
// in the free space of the output directory is left empty, with its size and
// the free space on stderr; one above the run's speciesReportNoteBytes
// (input_limits.h) gets a note; and
// --species-top N bounds it to the N reactions of largest |S_k|.
#pragma once

#include <vector>

struct UserData;

// The bytes of speciesSensitivities.dat with the blocks of `reactions` on
// the record's grid, as sensitivity_reports.h writes them.
double speciesReportBytes(UserData* data, const std::vector<int>& reactions);

// The reactions whose blocks the report holds, in mechanism order: every
// one, or with --species-top N those N of largest |S[k]| (the earlier of two
// equal ones first); none, after saying why on stderr and marking the run's
// results, when they would not fit in the free space of the output directory.
std::vector<int> speciesReportReactions(UserData* data, const std::vector<double>& S);

// The same judgement before the boundary value solve, which can take long,
// on the grid of the samples (with --species-top, the first N reactions
// standing for those it will keep): a report refused or noted here is not
// weighed again. Without -S, or with the sensitivities skipped, nothing.
void weighSpeciesReportEarly(UserData* data);
