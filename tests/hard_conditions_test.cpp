// Conditions on which the boundary value solve converges only on the
// trajectory sampled again (grids that also sample the first microsecond)
// or, on H2/air at 1875 K and 1 atm lean, on the midpoints: each row is run
// end to end on the default grid and held against Cantera's reactor network.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <regex>

#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/tool.h"

namespace {

const std::string h2air = "H2:2,O2:1,N2:3.76";
const std::string lean = "H2:1,O2:1,N2:3.76";

struct HardCase {
  double T0, Patm;
  std::string comp;
};

TEST(HardConditions, ConvergeOnTheDefaultGridNearTheIntegrationAndBruteForce) {
  const std::vector<HardCase> cases = {
      // Before: no retry converged.
      {1875, 1, h2air},
      {1250, 10, lean},
      {1300, 10, h2air},
      // Before: the retry on the midpoints converged to a delay 70 % to 350 %
      // off, which the acceptance check rejected.
      {1375, 10, h2air},
      {1500, 10, h2air},
      {1375, 10, lean},
      {1500, 10, lean},
      // Before: the retry on the midpoints converged (with -t 1e-1 it still does).
      {1875, 1, lean},
  };
  for (const HardCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.T0) + " K, " + std::to_string(c.Patm) + " atm, " + c.comp);
    std::string dir = scratchDir();
    ToolResult r = runTool({"-T", std::to_string(c.T0), "-P", std::to_string(c.Patm), "-m",
                            "h2o2.yaml", "-c", c.comp, "-t", "1e-2", "-s"},
                           dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The failed attempts' KINSOL errors are not the run's; one note says
    // which attempt converged.
    EXPECT_EQ(r.err.find("[KINSOL ERROR]"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_EQ(countLines(r.err, "Note: the retry from the marched guess converged"), 1) << r.err;
    const std::regex success("converged\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), success),
                            std::sregex_iterator()),
              1)
        << r.err;

    ReferenceCase ref{"h2o2.yaml", c.comp, c.T0, c.Patm, false};
    const double Tign = referenceIgnitionTemperature(ref);
    const double delay = referenceIgnitionDelay(ref, Tign, 1e-12, 1e-20);
    const double ivp = valueAfter(r.out, "\nIgnition Delay: ");
    const double bvp = valueAfter(r.out, "KinSOL Ignition Delay: ");
    EXPECT_NEAR(ivp, delay, 2e-3 * delay);
    // The default grid's first-order differences: 6 to 15 % short here.
    EXPECT_LT(bvp, delay);
    EXPECT_GT(bvp, 0.8 * delay);

    // The retry's note names the grid solved on, and so does the coarse-grid
    // note where there is one; the density has a row per interval.
    const std::string grid =
        "a sample every 10 solver steps from a thousandth of the delay on, ([0-9]+) points";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m,
                                  std::regex("retrying on the trajectory sampled again \\(" + grid +
                                             "\\) from a guess marched point by point\n")))
        << r.err;
    const int points = std::stoi(m[1]);
    EXPECT_EQ(splitLines(readFile(dir + "/sensitivityDensity.dat")).size(),
              static_cast<size_t>(points));
    if (std::fabs(bvp / ivp - 1) > 0.05) {
      EXPECT_NE(r.err.find("a smaller -g (the accepted solve's grid: a sample every 10 solver "
                           "steps from a thousandth of the delay on, " +
                           std::to_string(points) + " points) refines the grid\n"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err.find("a smaller -g"), std::string::npos) << r.err;
    }

    // The three leading S_k against central brute force: the default grid
    // puts the leading one 4 to 7 % off.
    auto ts = printedSensitivities(r.out);
    ASSERT_EQ(ts.size(), 29u);
    const auto rank = rankByMagnitude(ts);
    const double h = 1e-3;
    for (int i = 0; i < 3; i++) {
      const int k = rank[i];
      const double up = referenceIgnitionDelay(ref, Tign, 1e-12, 1e-20, k, 1 + h);
      const double down = referenceIgnitionDelay(ref, Tign, 1e-12, 1e-20, k, 1 - h);
      const double bf = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
      EXPECT_LT(std::fabs(ts[k] / bf - 1), i == 0 ? 0.12 : 0.35)
          << "reaction " << k << ": " << ts[k] << " against " << bf;
    }
  }
}

}  // namespace
