// Reaction sensitivities: agreement with brute force in Cantera's reactor
// network, the two reports, and how the phase ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

#include "core/memory_need.h"

#include "bvp/bvp_solve.h"
#include "core/output_commit.h"
#include "core/user_data.h"
#include "sensitivity/sensitivity_analysis.h"
#include "sensitivity/sensitivity_reports.h"
#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/guarded_run.h"
#include "support/prepared_run.h"
#include "support/result_set.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// H2/air on h2o2.yaml at 1200 K and 1 atm until 1e-2 s.
const RunCase h2To1e2 = RunCase::h2Air().endTime("1e-2");

TEST(Sensitivities, AgreeWithBruteForceInCanterasReactorNetwork) {
  // Measured |relative difference|: at 1000 K at most 0.113 over the top five;
  // at 1200 K at most 0.069 over the top three, 0.345 for the fourth and fifth,
  // whose magnitudes are close enough that the coarse grid swaps them with the
  // sixth (H + HO2 <=> H2 + O2).
  for (double T0 : {1000.0, 1200.0}) {
    for (bool cv : {false, true}) {
      SCOPED_TRACE(std::to_string(T0) + (cv ? " -v" : ""));
      ToolResult r = runTool(h2To1e2.temperature(T0).flag("-s").flag("-v", cv), scratchDir());
      ASSERT_EQ(r.status, 0) << r.err;
      auto ts = printedSensitivities(r.out);
      ASSERT_EQ(ts.size(), 29u);
      auto bf = referenceSensitivities({"h2o2.yaml", h2AirComposition, T0, 1.0, cv}, 29);
      auto tsRank = rankByMagnitude(ts), bfRank = rankByMagnitude(bf);
      int strict = T0 < 1100 ? 5 : 3;
      for (int i = 0; i < 5; i++) {
        int k = bfRank[i];
        double rel = std::fabs(ts[k] / bf[k] - 1);
        EXPECT_GT(ts[k] * bf[k], 0.0) << "sign of reaction " << k;
        if (i < strict) {
          EXPECT_EQ(tsRank[i], k);
          EXPECT_LT(rel, T0 < 1100 ? 0.15 : 0.10) << "reaction " << k;
        } else {
          auto pos = std::find(tsRank.begin(), tsRank.end(), k) - tsRank.begin();
          EXPECT_LT(pos, 6) << "reaction " << k;
          EXPECT_LT(rel, 0.45) << "reaction " << k;
        }
      }
    }
  }
}

TEST(Sensitivities, ImposedPressureAgreesWithBruteForceOnADenseGrid) {
  // Under an imposed history a point's pressure is the history's at the
  // point's own time, tau times its grid position, so that it moves with tau
  // in the solve and in the sensitivities. With the pressure held at the
  // sample times the top five stayed 2.6 % off however fine the grid; now
  // 0.25 % (measured; the grid's own first-order error, 2.0 % at the
  // default tolerances with -g 1).
  RampCase c = h2AirRamp();
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", c.history);
  ToolResult r =
      runTool(c.run.set("-g", "1").set("-a", "1e-20").set("-r", "1e-15").flag("-s"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  expectTopAgree(printedSensitivities(r.out), referenceSensitivities(c.reference, 29, 1e-2, 1e-13),
                 5, 0.005);
}

TEST(Sensitivities, ReportsAreWrittenInTheirFormats) {
  std::string dir = scratchDir();
  ToolResult r = runTool(h2To1e2.flags({"-s", "-S"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n\nRunning Sensitivity Analysis...\nReaction     0: "), std::string::npos);
  auto ts = printedSensitivities(r.out);
  ASSERT_EQ(ts.size(), 29u);
  int npts = static_cast<int>(valueAfter(r.out, "No: of time-steps: "));

  auto ign = splitLines(readFile(dir + "/ignitionSensitivities.dat"));
  ASSERT_EQ(ign.size(), 29u);
  EXPECT_EQ(ign[0].substr(0, 40), "0\t\"                 2 O + M <=> O2 + M\"\t");
  std::regex ignLine("([0-9]+)\t\" *[^\"]{1,35}\"\t +[-0-9.e+]{12,13}");
  for (int k = 0; k < 29; k++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ign[k], m, ignLine)) << ign[k];
    EXPECT_EQ(std::stoi(m[1]), k);
    char value[32];
    snprintf(value, sizeof value, "%15.6e", ts[k]);
    EXPECT_EQ(ign[k].substr(ign[k].size() - 15), value);
  }

  auto sp = splitLines(readFile(dir + "/speciesSensitivities.dat"));
  const size_t block = 3 + npts + 2;
  ASSERT_EQ(sp.size(), 29 * block);
  for (int k = 0; k < 29; k++) {
    const size_t b = k * block;
    EXPECT_EQ(sp[b].rfind("#" + std::to_string(k) + ": ", 0), 0u) << sp[b];
    EXPECT_EQ(sp[b + 1],
              "             #1\t              2\t              3\t              4\t"
              "              5\t              6\t              7\t              8\t"
              "              9\t             10\t             11\t             12\t");
    EXPECT_EQ(sp[b + 2].substr(0, 32), "       #time(s)\t        Temp(K)\t");
    for (size_t i = b; i < b + 3 + npts; i++) {
      ASSERT_EQ(sp[i].back(), '\t') << i;
    }
    EXPECT_EQ(sp[b + 3].substr(0, 15), "   0.000000e+00");
    EXPECT_EQ(sp[b + 3 + npts], "");
    EXPECT_EQ(sp[b + 4 + npts], "");
  }
  EXPECT_EQ(sp[0], "#0:                     2 O + M <=> O2 + M\t");
}

TEST(Sensitivities, SpeciesFlagWithoutSensitivitiesLeavesTheFileEmpty) {
  std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::h2Air().flag("-S"), dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nwriteSpeciesSensitivities  : 1\n"), std::string::npos);
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
  EXPECT_EQ(r.out.find("Sensitivity Analysis"), std::string::npos);
}

// The blocks of a species report by reaction, each with its header lines.
std::map<int, std::string> speciesBlocks(const std::string& report) {
  std::map<int, std::string> blocks;
  static const std::regex header(R"(^#(\d+): )");
  int k = -1;
  for (const std::string& line : splitLines(report)) {
    std::smatch m;
    if (std::regex_search(line, m, header)) k = std::stoi(m[1]);
    if (k >= 0) blocks[k] += line + "\n";
  }
  return blocks;
}

// speciesSensitivities.dat is weighed before it is written, its size known to
// the byte: one byte less free space than it takes leaves it empty, with both
// figures and how to bound it, the rest of the run kept and status 74; a
// report above the size noted says so; --species-top N holds exactly the
// blocks of the N reactions of largest |S_k| (by ignitionSensitivities.dat)
// as the whole report has them.
TEST(Sensitivities, TheSpeciesReportIsWeighedAndBoundedBeforeItIsWritten) {
  const RunCase run = RunCase::h2Air().flags({"-s", "-S"});
  struct Written {
    ToolResult r;
    ResultSet files;
    std::string dir;
  };
  auto runWith = [](const RunCase& c, double free, double note) {
    Written w;
    w.dir = scratchDir();
    RunHooks hooks;
    hooks.limits.freeSpace = [free](const std::string&) { return free; };
    hooks.limits.speciesReportNoteBytes = note;
    w.r = runInChild(c, w.dir, [] {}, hooks);
    w.files = readResultSet(w.dir);
    return w;
  };
  const double unlimited = INFINITY;
  const Written whole = runWith(run, unlimited, unlimited);
  ASSERT_EQ(whole.r.status, 0) << whole.r.err;
  const std::string report = whole.files.at("speciesSensitivities.dat");
  const double bytes = static_cast<double>(report.size());
  EXPECT_EQ(whole.r.err.find("speciesSensitivities.dat"), std::string::npos) << whole.r.err;

  // One byte short.
  Written refused = runWith(run, bytes - 1, unlimited);
  EXPECT_EQ(refused.r.status, 74);
  const std::string start = "Error: speciesSensitivities.dat would take " + byteText(bytes) +
                            " (29 reactions of ";
  const size_t at = refused.r.err.find(start);
  ASSERT_NE(at, std::string::npos) << refused.r.err;
  char* real = realpath(refused.dir.c_str(), nullptr);
  const std::string tail = " points of 12 values), more than the " + byteText(bytes - 1) +
                           " free in '" + std::string(real) +
                           "': it is left empty, and the run ends with status 74; --species-top "
                           "N keeps the blocks of the N reactions of largest |S_k| only\n";
  free(real);
  EXPECT_NE(refused.r.err.find(tail, at), std::string::npos) << refused.r.err;
  // Weighed before the solve and again before the report: said once.
  EXPECT_EQ(refused.r.err.find(start, at + 1), std::string::npos) << refused.r.err;
  EXPECT_EQ(refused.files.at("speciesSensitivities.dat"), "");
  EXPECT_EQ(refused.files.at("ignitionSensitivities.dat"),
            whole.files.at("ignitionSensitivities.dat"));
  EXPECT_EQ(refused.files.at("output.dat"), whole.files.at("output.dat"));
  EXPECT_EQ(readJson(refused.dir + "/summary.json")["status"], 74);
  EXPECT_EQ(setProblem(refused.files), "");

  // Just enough, and above the size that is noted.
  Written fits = runWith(run, bytes, bytes - 1);
  EXPECT_EQ(fits.r.status, 0) << fits.r.err;
  EXPECT_EQ(fits.files.at("speciesSensitivities.dat"), report);
  EXPECT_NE(fits.r.err.find("Note: speciesSensitivities.dat takes " + byteText(bytes) +
                            " (29 reactions of "),
            std::string::npos)
      << fits.r.err;
  EXPECT_EQ(fits.r.err.find("Note: speciesSensitivities.dat takes "),
            fits.r.err.rfind("Note: speciesSensitivities.dat takes "))
      << fits.r.err;

  // The three largest |S_k|.
  std::vector<std::pair<double, int>> bySize;
  for (const std::string& line : splitLines(whole.files.at("ignitionSensitivities.dat"))) {
    bySize.push_back({-std::fabs(std::stod(line.substr(line.rfind('\t') + 1))), std::stoi(line)});
  }
  std::sort(bySize.begin(), bySize.end());
  std::map<int, std::string> all = speciesBlocks(report), expected;
  ASSERT_EQ(all.size(), 29u);
  for (int i = 0; i < 3; i++) expected[bySize[i].second] = all[bySize[i].second];
  Written top = runWith(run.set("--species-top", "3"), unlimited, unlimited);
  EXPECT_EQ(top.r.status, 0) << top.r.err;
  // Solved three at a time rather than 29: the same to round-off.
  const std::map<int, std::string> kept = speciesBlocks(top.files.at("speciesSensitivities.dat"));
  ASSERT_EQ(kept.size(), expected.size());
  for (const auto& [k, block] : expected) {
    SCOPED_TRACE(k);
    ASSERT_EQ(kept.count(k), 1u);
    const std::vector<std::string> want = splitLines(block), got = splitLines(kept.at(k));
    ASSERT_EQ(got.size(), want.size());
    double largest = 0.0, worst = 0.0;
    for (size_t i = 0; i < want.size(); i++) {
      if (i < 3) {
        EXPECT_EQ(got[i], want[i]);  // the headers
        continue;
      }
      std::istringstream a(want[i]), b(got[i]);
      double x = 0.0, y = 0.0;
      while (a >> x && b >> y) {
        largest = std::max(largest, std::fabs(x));
        worst = std::max(worst, std::fabs(x - y));
      }
    }
    EXPECT_LE(worst, 1e-9 * largest);
  }
  EXPECT_EQ(top.files.at("ignitionSensitivities.dat"), whole.files.at("ignitionSensitivities.dat"));
  EXPECT_EQ(readJson(top.dir + "/summary.json")["inputs"]["species_top"], 3);
}

// The same on a file system that is nearly full (a tmpfs, for root): what
// the species report needs is the free space measured there.
TEST(Sensitivities, ASpeciesReportBeyondTheFreeSpaceOfTheDiskIsLeftEmpty) {
  std::string dir = scratchDir() + "/disk";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // output.dat's 600 kB fit, the report's 440 kB beside it do not.
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=900k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  ToolResult r = runTool(RunCase::h2Air().flags({"-s", "-S"}), dir);
  EXPECT_EQ(r.status, 74);
  EXPECT_NE(r.err.find("Error: speciesSensitivities.dat would take "), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
  EXPECT_EQ(setProblem(readResultSet(dir)), "");
  EXPECT_EQ(umount(dir.c_str()), 0);
}

TEST(Sensitivities, MechanismWithoutReactionsGivesTheHeaderAndNoReport) {
  // An oscillating imposed pressure keeps the solver stepping, so that the
  // trajectory has a grid although nothing reacts, and its rise from 1 to 4 atm
  // heats the gas past Tign: an ignition without chemistry.
  std::string dir = scratchDir();
  std::string history;
  for (int i = 0; i <= 100; i++) {
    double t = i * 1e-5, w = 2 * M_PI / 2e-4;
    char row[96];
    snprintf(row, sizeof row, "%.6e %.9f %.6f\n", t, 1 + 3e3 * t + 0.3 * sin(w * t),
             3e3 + 0.3 * w * cos(w * t));
    history += row;
  }
  writeFile(dir + "/dPdt.dat", history);
  ToolResult r = runTool(RunCase::h2Air()
                             .temperature(1000)
                             .mechanism(fixture("no_reactions.yaml"))
                             .composition("H2:2,O2:1,AR:5")
                             .without("-t")
                             .flags({"-d", "-s", "-S"}),
                         dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nRunning Sensitivity Analysis...\nBVP Solution Vector Deleted!\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
}

// A run solved in-process, ready for the sensitivity phase.
struct SolvedRun : PreparedRun {
  explicit SolvedRun(const std::vector<std::string>& args) : PreparedRun(args) {
    Output solve = captureOutput([&] { solveBoundaryValueProblem(data, &u); });
    out += solve.out;
    err += solve.err;
    EXPECT_TRUE(data->gates.bvpSuccess) << out << err;
  }
};

TEST(Sensitivities, NanStopsThePhaseAndSkipsTheIgnitionReport) {
  SolvedRun run(h2To1e2.flag("-S"));
  run.data->options.writeSpeciesSensitivities = true;
  NV_Ith_S(run.u.get(), run.data->layout.tauIndex) = NAN;
  std::string out = captureOutput([&] { runSensitivityAnalysis(run.data, run.u.get()); }).out;
  EXPECT_EQ(
      out,
      "\nRunning Sensitivity Analysis...\n\nNaN! Quitting Program! Try different tolerances!\n");
  EXPECT_FALSE(run.data->gates.sensSuccess);
  EXPECT_EQ(run.data->outputs.ignSensFile.get(), nullptr);
  EXPECT_EQ(run.data->outputs.speciesSensFile.get(), nullptr);
  commitOutputs(run.data);  // what teardown would leave
  EXPECT_TRUE(fileExists(run.dir + "/ignitionSensitivities.dat"));
  EXPECT_EQ(readFile(run.dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(run.dir + "/speciesSensitivities.dat"), "");
}

TEST(Sensitivities, SpeciesReportFloorsMassFractionsBelowAtol) {
  PreparedRun run(h2To1e2);
  UserData* d = run.data;
  N_Vector x = N_VNew_Serial(d->layout.NEQ, d->sunctx.get());
  N_VConst(2e-15, x);
  double* u = N_VGetArrayPointer(run.u.get());
  const int s = d->layout.nvar + 1;
  u[s + d->layout.Yindex + 0] = 1e-14;    // kept: ratio 2e-15 / 1e-14
  u[s + d->layout.Yindex + 1] = 9.9e-15;  // floored
  u[s + d->layout.Yindex + 2] = NAN;      // fails the comparison
  writeSpeciesSensitivityBlock(d, 0, run.u.get(), x);
  fflush(d->outputs.speciesSensFile.get());
  // Until teardown the report is a temporary file.
  auto table =
      readTable("/proc/self/fd/" + std::to_string(fileno(d->outputs.speciesSensFile.get())));
  ASSERT_GE(table.size(), 5u);
  const std::vector<std::string>& fields = table[4];
  ASSERT_EQ(fields.size(), 2u + d->layout.nsp);
  EXPECT_EQ(fields[2], "   2.000000e-01");
  EXPECT_EQ(fields[3], "   0.000000e+00");
  EXPECT_EQ(fields[4], "   0.000000e+00");
  char temp[32];
  snprintf(temp, sizeof temp, "%15.6e", 2e-15 / u[s + d->layout.Tindex]);
  EXPECT_EQ(fields[1], temp) << "no floor on the temperature";
  N_VDestroy_Serial(x);
}

}  // namespace
