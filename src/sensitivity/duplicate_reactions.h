// Reactions declared duplicate: kineticists count each group as one
// reaction, whose rate is the sum of its members'. Scaling the group scales
// every member, so the group's S is the sum of its members' S_k.
#pragma once

#include <vector>

class IdealGasMix;

// For every reaction, the 0-based indices of its duplicate group in mechanism
// order, itself among them: the reactions declared duplicate with the same
// reactants, products (either way round for reversible ones) and third body.
// Empty for a reaction not declared duplicate.
std::vector<std::vector<int>> duplicateGroups(const IdealGasMix& gas);
