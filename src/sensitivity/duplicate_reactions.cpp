/*
 * Groups the reactions flagged duplicate by a text key made from their stoichiometry. A first pass
 * computes the keys and collects indices under them; a second hands each member its group, which
 * is complete only once the last reaction has been seen.
 */
#include "duplicate_reactions.h"

#include <algorithm>
#include <map>
#include <string>

#include "cantera/kinetics/Reaction.h"
#include "core/ideal_gas_mix.h"
#include "sensitivity/ranked_report.h"

namespace {

// Composition is a map sorted by name, so the order in which species were written does not matter.
std::string side(const Cantera::Composition& species) {
  std::string text;
  for (const auto& [name, coefficient] : species) {
    text += name + ":" + shortestNumber(coefficient) + " ";
  }
  return text;
}

// The same text for reactions that are duplicates of each other.
std::string stoichiometryKey(Cantera::Reaction& r) {
  std::string forward = side(r.reactants) + "=> " + side(r.products);
  if (r.reversible) {
    // Keeping the smaller text gives H + O2 = O + OH and its reverse one key, starting with H.
    forward = std::min(forward, side(r.products) + "=> " + side(r.reactants)) + "<";
  }
  return forward + "|" + (r.usesThirdBody() ? r.thirdBody()->name() : "");
}

}  // namespace

std::vector<std::vector<int>> duplicateGroups(const IdealGasMix& gas) {
  const int n = static_cast<int>(gas.nReactions());
  std::map<std::string, std::vector<int>> byKey;
  std::vector<std::string> keys(n);
  for (int i = 0; i < n; i++) {
    auto r = gas.reaction(i);
    if (r->duplicate) {
      keys[i] = stoichiometryKey(*r);
      byKey[keys[i]].push_back(i);
    }
  }
  std::vector<std::vector<int>> groups(n);
  for (int i = 0; i < n; i++) {
    if (!keys[i].empty()) groups[i] = byKey[keys[i]];
  }
  return groups;
}
