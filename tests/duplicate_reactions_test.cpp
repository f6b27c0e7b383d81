// Duplicate reactions, as kineticists count them: grouped as Cantera declares
// them, flagged in every table, and merged into one reaction whose S is what
// scaling the whole group gives.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "core/ideal_gas_mix.h"
#include "sensitivity/duplicate_reactions.h"
#include "support/cantera_reference.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

TEST(DuplicateReactions, GroupAsCanteraDeclaresThem) {
  std::string path = scratchDir() + "/duplicates.yaml";
  writeFile(path, R"(units: {length: cm, time: s, quantity: mol, activation-energy: cal/mol}
phases:
- name: gas
  thermo: ideal-gas
  species: [{h2o2.yaml/species: [H2, H, O, O2, OH, H2O, HO2, N2]}]
  kinetics: gas
reactions:
- equation: H + O2 <=> O + OH
  duplicate: true
  rate-constant: {A: 2.0e+16, b: -0.67, Ea: 1.7e+04}
- equation: O + H2 <=> H + OH
  rate-constant: {A: 3.87e+04, b: 2.7, Ea: 6260.0}
- equation: O + OH <=> H + O2  # the first, the other way round
  duplicate: true
  rate-constant: {A: 1.0e+13, b: 0.0, Ea: 0.0}
- equation: H + O2 + M <=> HO2 + M
  type: three-body
  duplicate: true
  rate-constant: {A: 2.8e+18, b: -0.86, Ea: 0.0}
- equation: H + O2 (+M) <=> HO2 (+M)  # the collider named otherwise
  type: falloff
  duplicate: true
  low-P-rate-constant: {A: 6.4e+20, b: -1.72, Ea: 525.0}
  high-P-rate-constant: {A: 4.7e+12, b: 0.44, Ea: 0.0}
- equation: H + HO2 <=> H2 + O2
  duplicate: true
  rate-constant: {A: 4.0e+13, b: 0.0, Ea: 1000.0}
- equation: H2 + OH <=> H2O + H
  rate-constant: {A: 2.16e+08, b: 1.51, Ea: 3430.0}
- equation: H + HO2 <=> H2 + O2
  duplicate: true
  rate-constant: {A: 2.0e+13, b: 0.0, Ea: 0.0}
- equation: H + HO2 <=> O2 + H2  # products in another order
  duplicate: true
  rate-constant: {A: 1.0e+12, b: 0.0, Ea: 0.0}
)");
  IdealGasMix gas(path, "");
  EXPECT_EQ(duplicateGroups(gas),
            (std::vector<std::vector<int>>{
                {0, 2}, {}, {0, 2}, {3, 4}, {3, 4}, {5, 7, 8}, {}, {5, 7, 8}, {5, 7, 8}}));
}

// The rows of a CSV file the program writes, header first, split at commas
// outside the quoted equation.
std::vector<std::vector<std::string>> csvRows(const std::string& path) {
  static const std::regex field("(\"(?:[^\"]|\"\")*\"|[^,]*)(,|$)");
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : splitLines(readFile(path))) {
    std::vector<std::string> row;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), field);
         it != std::sregex_iterator() && it->position() < static_cast<long>(line.size()); ++it) {
      row.push_back((*it)[1]);
    }
    if (line.back() == ',') row.push_back("");
    rows.push_back(row);
  }
  return rows;
}

TEST(DuplicateReactions, AGroupsSumIsTheSensitivityToScalingTheWholeGroup) {
  // h2o2_split.yaml is h2o2.yaml with H + O2 <=> O + OH (reaction 10) as two
  // duplicates of three quarters and a quarter of its rate: 10 and 11.
  // A grid sample at every step: the grid's error below 1 % (-2.2234 against
  // the brute force's -2.2076 when measured).
  const RunCase run = RunCase::h2Air().temperature(1000).endTime("1e-2").set("-g", "1").flag("-s");
  std::string split = scratchDir(), whole = scratchDir();
  ToolResult r = runTool(run.mechanism(fixture("h2o2_split.yaml")), split);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(runTool(run, whole).status, 0);

  auto members = csvRows(split + "/sensitivities.csv");
  auto merged = csvRows(split + "/sensitivities-merged.csv");
  ASSERT_EQ(merged[0][7], "members");
  ASSERT_EQ(merged[1][0], "1");
  ASSERT_EQ(merged[1][7], "11 12") << "the group by number, ranked first";
  const double groupS = std::stod(merged[1][3]);
  double sum = 0.0;
  for (const auto& row : members) {
    if (row[7] == "11") sum += std::stod(row[3]);
  }
  EXPECT_EQ(sum, groupS) << "the members' S_k, summed";
  ASSERT_EQ(members[1][1], "10");
  EXPECT_NEAR(std::stod(members[1][3]) / groupS, 0.75, 1e-6) << "its share of the rate";

  // The same reaction whole in h2o2.yaml: the same S.
  auto original = csvRows(whole + "/sensitivities.csv");
  ASSERT_EQ(original[1][1], "10");
  EXPECT_NEAR(groupS / std::stod(original[1][3]), 1.0, 1e-5) << "as far as rounding carries";

  // And Cantera's brute force of the shared multiplier.
  const ReferenceCase c{fixture("h2o2_split.yaml"), h2AirComposition, 1000.0, 1.0, false};
  const double h = 1e-3, Tign = referenceIgnitionTemperature(c);
  double up = referenceGroupIgnitionDelay(c, Tign, 1e-12, 1e-20, {10, 11}, 1 + h);
  double down = referenceGroupIgnitionDelay(c, Tign, 1e-12, 1e-20, {10, 11}, 1 - h);
  double bruteForce = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
  EXPECT_NEAR(groupS / bruteForce, 1.0, 0.02) << groupS << " vs " << bruteForce;

  // The ranked block marks the member with its group and the group's sum.
  // Its error estimate beside S_k, as sensitivities.csv's last column holds it.
  char values[128];
  snprintf(values, sizeof values, "%15.6e  %10.2e  dup 11+12: %.6e", std::stod(members[1][3]),
           std::stod(members[1].back()), groupS);
  const std::string head = "   1    10    11  H + O2 <=> O + OH ";
  size_t at = r.out.find("\n" + head);
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string first = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
  const std::string tail = values;
  ASSERT_GT(first.size(), head.size() + tail.size()) << first;
  EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << "after the padded equation";
}

}  // namespace
