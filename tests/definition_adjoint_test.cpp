// The adjoint of every ignition definition's delay, and of the facilities',
// against central brute force of the same definition on Cantera's reactor
// network (multipliers 1 +- 1e-2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "support/cantera_reference.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// S_k of summary.json's ranking, by reaction index.
std::map<int, double> rankedS(const nlohmann::json& j) {
  std::map<int, double> S;
  for (const auto& e : j["sensitivities"]) S[e["reaction"].get<int>()] = e["S"].get<double>();
  return S;
}

struct Case {
  const char* name;
  std::string definition;
  RunCase run;
  ReferenceCase reference;
  double tEnd;
  int points = 30001;
  std::string history = "";  // the volume history's rows, written as volume.txt
};

void expectAgreesWithBruteForce(const Case& c, int top) {
  SCOPED_TRACE(std::string(c.name) + ", " + c.definition);
  const std::string dir = scratchDir();
  RunCase run = c.run.set("--ignition", c.definition).flag("-s");
  if (!c.history.empty()) {
    writeFile(dir + "/volume.txt", c.history);
    run = run.set("--volume-history", "volume.txt");
  }
  ToolResult r = runTool(run, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("takes the adjoint of the time integration"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Adjoint Ignition Delay (" + c.definition + "): "), std::string::npos);
  auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
  ASSERT_TRUE(j["adjoint"]["solved"].get<bool>());
  const std::map<int, double> S = rankedS(j);
  std::vector<int> order;
  for (const auto& e : j["sensitivities"]) order.push_back(e["reaction"].get<int>());
  order.resize(std::min<size_t>(order.size(), top + 2));
  const std::map<int, double> bf = referenceDefinitionSensitivities(
      c.reference, c.definition, c.tEnd, c.points, 400.0, "OH", order);
  // The brute force's own top ones among those, within 0.5 %.
  std::vector<int> byBf(order);
  std::sort(byBf.begin(), byBf.end(),
            [&](int a, int b) { return std::fabs(bf.at(a)) > std::fabs(bf.at(b)); });
  for (int i = 0; i < top; i++) {
    const int k = byBf[i];
    EXPECT_NEAR(S.at(k), bf.at(k), 5e-3 * std::fabs(bf.at(k))) << "reaction " << k;
  }
}

const RunCase h2 = RunCase::h2Air().temperature(1000).endTime("6e-4");
const ReferenceCase h2Reference{"h2o2.yaml", h2AirComposition, 1000.0, 1.0, false};

TEST(DefinitionAdjoint, EveryDefinitionAgreesWithBruteForce) {
  for (const char* definition :
       {"max:OH", "extrapolated:T", "half-max:OH", "T-rise:400", "max-dTdt", "max-slope:OH"}) {
    expectAgreesWithBruteForce({"constant pressure", definition, h2, h2Reference, 6e-4}, 8);
  }
}

// A shock tube's pressure rise of 20 % per ms.
TEST(DefinitionAdjoint, PressureRiseAgreesWithBruteForce) {
  ReferenceCase reference = h2Reference;
  reference.rampAtmPerSecond = 200.0;
  for (const char* definition : {"max-dTdt", "max:OH"}) {
    expectAgreesWithBruteForce(
        {"pressure rise", definition, h2.set("--pressure-rise", "200"), reference, 6e-4}, 8);
  }
}

// The compression of H2/O2/Ar of facilities_test.cpp: the volume falls to a
// fifth in 5 ms along a half cosine, then holds. The threshold's level moves
// with the compressed state, and extrapolated:P's baseline is the pressure
// at the end of compression: both enter as jumps of lambda there.
TEST(DefinitionAdjoint, VolumeHistoryAgreesWithBruteForce) {
  const double compression = 5e-3;
  std::vector<std::pair<double, double>> rows;
  std::string text;
  for (int i = 0; i <= 150; i++) {
    const double t = i * 1e-4;
    const double s = t < compression ? 0.5 * (1.0 - std::cos(M_PI * t / compression)) : 1.0;
    rows.push_back({t, 1.0 - 0.8 * s});
    char line[64];
    snprintf(line, sizeof line, "%.17g %.17g\n", t, rows.back().second);
    text += line;
  }
  const std::string composition = "H2:2,O2:1,AR:12";
  ReferenceCase reference{"h2o2.yaml", composition, 420.0, 0.5, false};
  reference.volumeHistory = rows;
  reference.endOfCompression = compression;
  const RunCase run =
      RunCase::h2Air().temperature(420).pressure("0.5").composition(composition).endTime("8e-3");
  for (const char* definition : {"T-threshold", "max-dPdt", "extrapolated:P"}) {
    expectAgreesWithBruteForce({"volume history", definition, run, reference, 8e-3, 80001, text},
                               8);
  }
}

}  // namespace
