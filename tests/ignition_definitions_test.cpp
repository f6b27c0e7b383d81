// The ignition definitions of --ignition: each delay against the same
// definition on Cantera's reactor network, printed beside the threshold's
// line, in summary.json; and what a definition the run cannot follow says.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "support/cantera_reference.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// H2/air on h2o2.yaml at 1000 K and 1 atm: ignition near 0.3 ms, OH's peak after it.
const double T0 = 1000.0, tEnd = 6e-4, rise = 400.0;

struct Mode {
  const char* name;
  bool constantVolume;
};

TEST(IgnitionDefinitions, DelaysAgreeWithCanterasDenseOutput) {
  for (Mode mode : {Mode{"constant pressure", false}, Mode{"constant volume", true}}) {
    ReferenceCase c{"h2o2.yaml", h2AirComposition, T0, 1.0, mode.constantVolume};
    std::map<std::string, double> reference = referenceDefinitionDelays(c, tEnd, 30001, rise, "OH");
    for (const auto& [definition, expected] : reference) {
      if (definition == "first-stage") continue;  // hydrogen has none (FirstStage... below)
      if (!mode.constantVolume && definition.find('P') != std::string::npos) continue;
      SCOPED_TRACE(definition + ", " + mode.name);
      ASSERT_TRUE(std::isfinite(expected));
      const std::string dir = scratchDir();
      ToolResult r = runTool(RunCase::h2Air()
                                 .temperature(T0)
                                 .endTime("6e-4")
                                 .set("--ignition", definition)
                                 .flag("-v", mode.constantVolume),
                             dir);
      ASSERT_EQ(r.status, 0) << r.err;
      auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
      EXPECT_EQ(j["ignition"]["definition"], definition);
      const double delay = j["ignition"]["delay_s"];
      EXPECT_NEAR(delay, expected, 1e-4 * expected);
      // The threshold's own line stays; the definition's comes beside it.
      const double threshold = valueAfter(r.out, "Ignition Delay: ");
      EXPECT_NEAR(threshold, j["ignition_delay_s"].get<double>(), 1e-6 * threshold);
      if (definition == "T-threshold") {
        EXPECT_EQ(r.out.find("Ignition Delay ("), std::string::npos);
        // On the interpolant: before the end of the step that reached Tign.
        EXPECT_LE(delay, threshold);
      } else {
        EXPECT_NEAR(valueAfter(r.out, "Ignition Delay (" + definition + "): "), delay,
                    1e-6 * delay);
      }
      EXPECT_TRUE(j["ignition"]["first_stage_delay_s"].is_null()) << "a single stage";
    }
  }
}

// n-dodecane/air at 700 K and 20 atm ignites in two stages: the first
// stage's peak of dT/dt beside the main delay, and as a definition of its own.
TEST(IgnitionDefinitions, FirstStageOfATwoStageIgnition) {
  const std::string mechanism = "nDodecane_Reitz.yaml";
  const std::string composition = "c12h26:1,o2:18.5,n2:69.56";
  ReferenceCase c{mechanism, composition, 700.0, 20.0, false, 0.0, "nDodecane_IG"};
  const double reference = referenceDefinitionDelays(c, 6e-3, 60001, 1.0, "oh").at("first-stage");
  ASSERT_TRUE(std::isfinite(reference));
  RunCase run = RunCase::h2Air()
                    .temperature(700)
                    .pressure("20")
                    .mechanism(mechanism)
                    .composition(composition)
                    .endTime("6e-3")
                    .set("-r", "1e-10");
  for (const char* definition : {"T-threshold", "first-stage"}) {
    SCOPED_TRACE(definition);
    const std::string dir = scratchDir();
    ToolResult r = runTool(run.set("--ignition", definition), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    const double first = j["ignition"]["first_stage_delay_s"];
    // This mechanism's two integrations differ by 1.5e-4 in their main peak of
    // dT/dt already (measured on a 1e-7 s grid), hence the looser bound.
    EXPECT_NEAR(first, reference, 5e-4 * reference);
    EXPECT_LT(first, j["ignition_delay_s"].get<double>());
    if (std::string(definition) == "first-stage") {
      EXPECT_EQ(j["ignition"]["delay_s"], first);
      EXPECT_EQ(r.out.find("First-stage Ignition Delay:"), std::string::npos) << "said once";
    } else {
      EXPECT_NEAR(valueAfter(r.out, "First-stage Ignition Delay: "), first, 1e-6 * first);
    }
  }
  // Hydrogen has no first stage, and a run asked for one says so.
  const std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::h2Air().set("--ignition", "first-stage"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Ignition Delay (first-stage): none: no first stage"), std::string::npos)
      << r.out;
  EXPECT_TRUE(
      nlohmann::json::parse(readFile(dir + "/summary.json"))["ignition"]["delay_s"].is_null());
}

// Definitions the run cannot follow: a clear message, status 255, nothing written.
TEST(IgnitionDefinitions, RefusedDefinitions) {
  struct Row {
    std::vector<std::string> extra;
    std::string message;
  } rows[] = {
      {{"--ignition", "max:XYZ"}, "the mechanism has no species 'XYZ'"},
      {{"--ignition", "max-dPdt"}, "a constant-pressure run holds fixed"},
      {{"--ignition", "extrapolated:P", "-d"}, "the imposed pressure history sets"},
      {{"--ignition", "max:OH*"}, "give --proxy OH"},
      {{"--ignition", "max:OH*", "--proxy", "XYZ"}, "--proxy XYZ: the mechanism has no species"},
      {{"--ignition", "T-rise:-3"}, "T-rise takes a positive temperature rise"},
      {{"--ignition", "max-slope:"}, "names no species"},
      {{"--ignition", "peak"}, "is not an ignition definition"},
  };
  for (const Row& row : rows) {
    RunCase run = RunCase::h2Air();
    std::vector<std::string> args = run.args();
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const std::string dir = scratchDir();
    writeFile(dir + "/dPdt.dat", "0 1 0\n1e-4 1 0\n1e-3 1 0\n");
    ToolResult r = runTool(args, dir);
    SCOPED_TRACE(row.extra[1]);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
    EXPECT_FALSE(fileExists(dir + "/summary.json"));
  }
}

// An excited state the mechanism lacks, followed through --proxy's ground
// state: the same delay as the ground state's own, the proxy recorded.
TEST(IgnitionDefinitions, ProxyFollowsTheGroundState) {
  const std::string a = scratchDir(), b = scratchDir();
  ToolResult proxied = runTool(
      RunCase::h2Air().set("--ignition", "max:OH*").set("--proxy", "OH").endTime("1e-3"), a);
  ToolResult ground = runTool(RunCase::h2Air().set("--ignition", "max:OH").endTime("1e-3"), b);
  ASSERT_EQ(proxied.status, 0) << proxied.err;
  ASSERT_EQ(ground.status, 0) << ground.err;
  EXPECT_NE(proxied.err.find("follows OH instead"), std::string::npos) << proxied.err;
  auto jp = nlohmann::json::parse(readFile(a + "/summary.json"));
  auto jg = nlohmann::json::parse(readFile(b + "/summary.json"));
  EXPECT_EQ(jp["ignition"]["proxy"], "OH");
  EXPECT_TRUE(jg["ignition"]["proxy"].is_null());
  EXPECT_EQ(jp["ignition"]["delay_s"], jg["ignition"]["delay_s"]);
}

}  // namespace
