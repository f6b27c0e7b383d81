// The facility models: a shock tube's steady pressure rise (--pressure-rise)
// and a rapid compression machine's volume history (--volume-history, --eoc),
// against Cantera's reactor network driven the same way; what bad facility
// inputs say.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "support/cantera_reference.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// tausens's delay of `definition` on `run` (summary.json), with the run's output.
struct Delay {
  // Stays NaN when the run fails or reports no delay. A comparison with NaN never holds, so
  // EXPECT_NEAR fails on a missing delay instead of passing it as agreement.
  double delay = NAN;
  nlohmann::json summary;
  ToolResult result;
  // Kept so that a test can go on to read other outputs of the same run, such as output.dat.
  std::string dir;
};

// Each call gets its own scratch directory, so runs of different definitions cannot read each
// other's files. A non-empty history is written there and named by its relative path; an empty one
// leaves the run without the option.
Delay delayOf(const RunCase& run, const std::string& definition,
              const std::string& volumeHistory = "") {
  Delay d;
  d.dir = scratchDir();
  RunCase r = run.set("--ignition", definition);
  if (!volumeHistory.empty()) {
    writeFile(d.dir + "/volume.txt", volumeHistory);
    r = r.set("--volume-history", "volume.txt");
  }
  d.result = runTool(r, d.dir);
  // Returns before summary.json is read, since a refused run writes none. The caller's assertion
  // on the status then shows the tool's own message rather than a JSON parse error.
  if (d.result.status != 0) return d;
  d.summary = nlohmann::json::parse(readFile(d.dir + "/summary.json"));
  // The type is checked first because converting a null to double would throw; a run without
  // ignition data keeps the NaN.
  if (d.summary["ignition"]["delay_s"].is_number()) d.delay = d.summary["ignition"]["delay_s"];
  return d;
}

TEST(Facilities, PressureRiseAgreesWithCanterasImposedPressure) {
  // H2/air at 1000 K, 1 atm, the pressure rising by 20 % per ms.
  const double rise = 200.0;
  // The tool takes the rise as a fraction of the initial pressure per second: 20 % per ms is 0.2 /
  // 1e-3 = 200. The reference takes atm per second, hence the factor of the initial 1 atm. By the
  // end time of 6e-4 s the pressure has grown by 200 * 6e-4 = 12 %.
  ReferenceCase c{"h2o2.yaml", h2AirComposition, 1000.0, 1.0, false, rise * 1.0};
  // One call gives the reference delays of all the definitions, keyed by the same words that
  // --ignition takes. A definition added to the loop below must be among these keys, or at()
  // throws.
  const std::map<std::string, double> reference =
      referenceDefinitionDelays(c, 6e-4, 30001, 400.0, "OH");
  const RunCase run =
      RunCase::h2Air().temperature(1000).endTime("6e-4").set("--pressure-rise", "200");
  for (const char* definition : {"T-threshold", "T-rise:400", "max-dTdt", "max:OH", "max-slope:OH",
                                 "half-max:OH", "extrapolated:T"}) {
    SCOPED_TRACE(definition);
    Delay d = delayOf(run, definition);
    ASSERT_EQ(d.result.status, 0) << d.result.err;
    const double expected = reference.at(definition);
    EXPECT_NEAR(d.delay, expected, 1e-4 * expected);
    EXPECT_EQ(d.summary["inputs"]["mode"], "imposed-pressure");
    EXPECT_EQ(d.summary["inputs"]["pressure_rise_per_s"], rise);
  }
}

// A rapid compression of H2/O2/Ar from 420 K and 0.5 atm: the volume falls
// to a fifth along a half cosine in 5 ms, then holds.
const double compression = 5e-3;

// Makes 151 rows, 0.1 ms apart, from 0 to 15 ms. The volume is 1 at the start, 0.6 at 2.5 ms (s =
// 0.5) and 0.2 from 5 ms on. Both branches give s = 1 at 5 ms, so rounding of t there does not
// matter. The rows must reach past the run's end time, because a history that stops earlier is
// refused.
std::vector<std::pair<double, double>> compressionRows() {
  std::vector<std::pair<double, double>> rows;
  for (int i = 0; i <= 150; i++) {
    const double t = i * 1e-4;
    const double s = t < compression ? 0.5 * (1.0 - std::cos(M_PI * t / compression)) : 1.0;
    rows.push_back({t, 1.0 - 0.8 * s});
  }
  return rows;
}

// Seventeen significant digits bring each double back exactly, so the tool reads the same history
// the reference is given in memory. The heading line starts with #, which the tool's reader has to
// skip.
std::string historyText(const std::vector<std::pair<double, double>>& rows) {
  std::string text = "# t (s)  V (cm3)\n";
  for (auto [t, V] : rows) {
    char line[64];
    snprintf(line, sizeof line, "%.17g %.17g\n", t, V);
    text += line;
  }
  return text;
}

const std::string rcmComposition = "H2:2,O2:1,AR:12";

TEST(Facilities, VolumeHistoryAgreesWithCanterasMovingWall) {
  const auto rows = compressionRows();
  ReferenceCase c{"h2o2.yaml", rcmComposition, 420.0, 0.5, false};
  c.volumeHistory = rows;
  c.endOfCompression = compression;
  const std::map<std::string, double> reference =
      referenceDefinitionDelays(c, 8e-3, 80001, 400.0, "OH");
  const RunCase run =
      RunCase::h2Air().temperature(420).pressure("0.5").composition(rcmComposition).endTime("8e-3");
  for (const char* definition :
       {"T-threshold", "max-dTdt", "max-dPdt", "max:OH", "extrapolated:P"}) {
    SCOPED_TRACE(definition);
    Delay d = delayOf(run, definition, historyText(rows));
    ASSERT_EQ(d.result.status, 0) << d.result.err;
    const double expected = reference.at(definition);
    // The tolerance below scales with the time after compression; for an ignition before its end
    // it would be negative and the comparison meaningless.
    ASSERT_GT(expected, compression);
    // Against the delay from the end of compression, as RCM papers report it.
    EXPECT_NEAR(d.delay - compression, expected - compression, 1e-4 * (expected - compression));
    EXPECT_DOUBLE_EQ(d.summary["ignition"]["delay_after_compression_s"].get<double>(),
                     d.delay - compression);
    EXPECT_EQ(d.summary["inputs"]["mode"], "volume-history");
    // No --eoc is passed, so this time comes from the history itself. The volume is at its
    // smallest on every row from 5 ms on, and the first of them must be taken.
    EXPECT_EQ(d.summary["inputs"]["end_of_compression_s"], compression);
    EXPECT_NEAR(valueAfter(d.result.out,
                           std::string("Ignition Delay after compression (") + definition + "): "),
                d.delay - compression, 1e-6 * (d.delay - compression));
  }
}

// Before the chemistry matters, the compression is isentropic: output.dat's
// temperatures against the frozen mixture's at the same volumes.
TEST(Facilities, CompressionFollowsTheIsentrope) {
  const auto rows = compressionRows();
  ReferenceCase c{"h2o2.yaml", rcmComposition, 420.0, 0.5, false};
  c.volumeHistory = rows;
  const RunCase run =
      RunCase::h2Air().temperature(420).pressure("0.5").composition(rcmComposition).endTime("6e-3");
  Delay d = delayOf(run, "T-threshold", historyText(rows));
  ASSERT_EQ(d.result.status, 0) << d.result.err;
  std::vector<double> t, T;
  for (const std::string& line : splitLines(readFile(d.dir + "/output.dat"))) {
    if (line.empty() || line[0] == '#') continue;
    double ti = 0, Ti = 0;
    // Only samples up to 4 ms are kept, ahead of the end of compression at 5 ms. There s is about
    // 0.905, so the volume has already fallen to about 0.28.
    if (sscanf(line.c_str(), "%lf %lf", &ti, &Ti) == 2 && ti <= 4e-3) {
      t.push_back(ti);
      T.push_back(Ti);
    }
  }
  // Guards the comparison against an almost empty sample, on which the worst deviation would be
  // trivially small and back() and front() could be undefined.
  ASSERT_GT(t.size(), 20u);
  const std::vector<double> isentrope = isentropicTemperatures(c, t);
  double worst = 0.0;
  for (size_t i = 0; i < t.size(); i++) worst = std::max(worst, std::fabs(T[i] - isentrope[i]));
  EXPECT_LT(worst, 0.5) << "K";
  EXPECT_GT(T.back() - T.front(), 300.0) << "compressed";
}

// A measured trace (a methyl pentanoate point of a ChemKED data set, 4,350 noisy rows)
// imposed on H2/air: the compression's temperature against the frozen isentrope while the
// mixture is below 750 K, where hydrogen's chemistry does not matter.
TEST(Facilities, MeasuredTraceFollowsTheIsentrope) {
  const std::string path = fixture("chemked/rcm-methyl-pentanoate-phi1-volume.txt");
  std::vector<std::pair<double, double>> rows;
  for (const std::string& line : splitLines(readFile(path))) {
    double t = 0, V = 0;
    if (!line.empty() && line[0] != '#' && sscanf(line.c_str(), "%lf %lf", &t, &V) == 2) {
      rows.push_back({t, V});
    }
  }
  // Pins the number of parsed rows, so a line the filter above drops by mistake shows up here and
  // not as a slightly different isentrope.
  ASSERT_EQ(rows.size(), 4350u);
  ReferenceCase c{"h2o2.yaml", h2AirComposition, 353.0, 0.5165e5 / 101325.0, false};
  c.volumeHistory = rows;
  const std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::h2Air()
                             .temperature(353)
                             .pressure(std::to_string(0.5165e5 / 101325.0))
                             .set("--volume-history", path)
                             .endTime("0.04")
                             .set("-r", "1e-10"),
                         dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
  const double eoc = j["inputs"]["end_of_compression_s"];
  EXPECT_NEAR(eoc, 0.035, 2e-3) << "the smallest volume's time";
  std::vector<double> t, T;
  for (const std::string& line : splitLines(readFile(dir + "/output.dat"))) {
    double ti = 0, Ti = 0;
    // Both limits apply to each sample: the time cuts off everything after compression, the
    // temperature whatever is hot enough to react.
    if (!line.empty() && line[0] != '#' && sscanf(line.c_str(), "%lf %lf", &ti, &Ti) == 2 &&
        ti <= eoc && Ti < 750.0) {
      t.push_back(ti);
      T.push_back(Ti);
    }
  }
  ASSERT_GT(t.size(), 100u);
  const std::vector<double> isentrope = isentropicTemperatures(c, t);
  double worst = 0.0;
  for (size_t i = 0; i < t.size(); i++) worst = std::max(worst, std::fabs(T[i] - isentrope[i]));
  EXPECT_LT(worst, 0.5) << "K";
  // With the filter above, the last kept sample lies between 700 and 750 K, which proves the
  // comparison covered most of the heating from 353 K.
  EXPECT_GT(T.back(), 700.0);
}

// Facility inputs the run cannot use: a clear message, status 255, nothing written.
TEST(Facilities, RefusedInputs) {
  std::string manyRows;
  manyRows.reserve(16000000);
  // One row over the limit, with increasing times and a positive volume, so that the count is the
  // only thing to refuse.
  for (int i = 0; i < 1000001; i++) manyRows += std::to_string(i) + " 1\n";
  struct Row {
    const char* what;
    std::string history;  // "": none written
    std::vector<std::string> extra;
    std::string message;
  } rows[] = {
      {"empty", "\n# nothing\n", {}, "no data rows"},
      {"one row", "0 1\n", {}, "at least three data rows"},
      {"times not increasing", "0 1\n1e-3 0.9\n5e-4 0.8\n2e-3 0.7\n", {}, "increase strictly"},
      {"zero volume", "0 1\n1e-3 0\n2e-3 0.5\n", {}, "the volume must be positive"},
      {"negative volume", "0 1\n1e-3 -0.5\n2e-3 0.5\n", {}, "the volume must be positive"},
      {"NaN", "0 1\n1e-3 nan\n2e-3 0.5\n", {}, "'nan' is not a finite number"},
      {"starts late", "1e-4 1\n1e-3 0.9\n2e-3 0.5\n", {}, "first time is after 0 s"},
      {"ends before -t", "0 1\n1e-4 0.9\n2e-4 0.5\n", {"-t", "1e-3"}, "before the end time"},
      {"10^6 + 1 rows", manyRows, {}, "more than the limit of 1000000 rows"},
      {"missing file", "", {"--volume-history", "absent.txt"}, "No such file"},
      {"with -v", "0 1\n1e-3 0.9\n2e-3 0.5\n", {"-v"}, "cannot be combined with -v"},
      {"eoc after the end", "0 1\n1e-3 0.9\n2e-3 0.5\n", {"--eoc", "5e-3"}, "after the end time"},
      {"eoc without a history", "", {"--eoc", "1e-3"}, "goes with --volume-history"},
      {"pressure rise with -d", "", {"--pressure-rise", "50", "-d"}, "cannot be combined with -d"},
      {"pressure rise with -v", "", {"--pressure-rise", "50", "-v"}, "cannot be combined with -v"},
      {"pressure rise to zero", "", {"--pressure-rise", "-2000"}, "to 0 before the end time"},
      {"pressure rise not a number", "", {"--pressure-rise", "2%"}, "takes a number"},
      {"max-dPdt under a pressure rise",
       "",
       {"--pressure-rise", "50", "--ignition", "max-dPdt"},
       "which the imposed pressure history sets"},
      {"-s --method bvp with a history",
       "0 1\n1e-3 0.9\n2e-3 0.5\n",
       {"-s", "--method", "bvp"},
       "the boundary value problem is posed on the threshold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = scratchDir();
    // The end time is taken out so that a row can supply its own -t through extra.
    std::vector<std::string> args = RunCase::h2Air().without("-t").args();
    // Present for every row, whether its options use it or not, so that its absence cannot be what
    // causes a refusal.
    writeFile(dir + "/dPdt.dat", "0 1 0\n1e-4 1 0\n1e-3 1 0\n");
    if (!row.history.empty()) {
      writeFile(dir + "/volume.txt", row.history);
      args.insert(args.end(), {"--volume-history", "volume.txt"});
    }
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    ToolResult r = runTool(args, dir);
    EXPECT_EQ(r.status, 255);
    // Status 255 is common to all these refusals; the message shows that the run stopped for the
    // reason the row is about.
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
    EXPECT_FALSE(fileExists(dir + "/summary.json"));
  }
}

}  // namespace
