// What the adjoint of the reaction sensitivities gives besides S_k: the
// sensitivity density over the grid and the sensitivities to the species'
// enthalpies of formation; their files, options and agreement with brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>
#include <sunlinsol/sunlinsol_band.h>

#include "numerics/band_lu_solver.h"
#include "bvp/bvp_solve.h"
#include "bvp/residue_ks.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "sensitivity/band_jacobian.h"
#include "sensitivity/rate_sensitivities.h"
#include "sensitivity/sensitivity_density.h"
#include "sensitivity/thermo_sensitivities.h"
#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/prepared_run.h"
#include "support/reference_sensitivities.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

using json = nlohmann::json;

// H2/air on h2o2.yaml at 1000 K and 1 atm until 1e-2 s.
const RunCase h2At1000 = RunCase::h2Air().temperature(1000).endTime("1e-2");

// A run solved in-process, with the factored sensitivity Jacobian, the
// chemistry of every point and lambda = J^-T e_tau, as the sensitivity phase
// has them.
struct AdjointRun : PreparedRun {
  // The band Jacobian and its factors at the solved u; the transposed solve in the constructor
  // needs both the matrix and the solver that factored it.
  SensitivityWork w;
  PointChemistry chem;
  // One entry per unknown, NEQ in all: the weight with which a change in that residual equation
  // moves tau. One solve serves every reaction and every species, since only the residual's
  // derivative differs between them.
  std::vector<double> lambda;
  std::vector<double> S;  // the phase's S_k

  // The steps build on each other: the boundary value solve updates u, the Jacobian and the point
  // chemistry are taken at that solved u, and lambda needs the factored Jacobian. What they print
  // is captured and shown only if the solve has failed.
  explicit AdjointRun(const std::vector<std::string>& args) : PreparedRun(args) {
    Output o = captureOutput([&] {
      solveBoundaryValueProblem(data, &u);
      if (!data->gates.bvpSuccess) return;
      buildFactoredBandJacobian(data, u.get(), &w);
      evaluatePointChemistry(data, u.get(), &chem);
    });
    EXPECT_TRUE(data->gates.bvpSuccess) << o.out << o.err;
    // The right-hand side e_tau goes into lambda and the solve replaces it in place. Its single 1
    // sits at tauIndex, the tau unknown of grid point 0.
    lambda.assign(data->layout.NEQ, 0.0);
    lambda[data->layout.tauIndex] = 1.0;
    EXPECT_EQ(lapackBandSolveTransposed(w.sensLS.get(), w.sensJac.get(), lambda.data()), 0);
    S.assign(data->layout.nrxns, 0.0);
    // S_k from the same lambda and chemistry the tests pass on, so a density can be held against
    // it at round-off level instead of at a solver's tolerance.
    adjointSensitivities(data, chem, u.get(), lambda.data(), S.data());
  }
};

// The density splits each S_k over the npts - 1 grid intervals, so summing it over the intervals
// must give back the value of adjointSensitivities(). Constant volume is run too because its
// energy equation differs.
TEST(SensitivityDensity, TermsAddUpToEveryReactionsSensitivity) {
  for (bool cv : {false, true}) {
    SCOPED_TRACE(cv ? "-v" : "constant pressure");
    AdjointRun run(h2At1000.flags({"-s"}).flag("-v", cv));
    std::vector<int> all(run.data->layout.nrxns);
    // Column k is reaction k here, so the sums can be compared with S without a lookup.
    for (int k = 0; k < run.data->layout.nrxns; k++) all[k] = k;
    std::vector<double> d =
        sensitivityDensity(run.data, run.chem, run.u.get(), run.lambda.data(), all);
    ASSERT_EQ(d.size(), static_cast<size_t>(run.data->layout.npts - 1) * all.size());
    for (int k = 0; k < run.data->layout.nrxns; k++) {
      double sum = 0.0;
      // Rows are intervals, columns the chosen reactions; interval h, counted from 1, is row h -
      // 1. With 29 reactions, interval 3 of reaction 4 is entry 2 * 29 + 4 = 62.
      for (int h = 1; h < run.data->layout.npts; h++) sum += d[(h - 1) * all.size() + k];
      EXPECT_NEAR(sum, run.S[k], 1e-10 * std::fabs(run.S[k])) << "reaction " << k;
    }
  }
}

// h2o2.yaml has 29 reactions, which fixes the expected columns: 20 by default, all 29 for 0, 5 for
// 5, and 29 again for 100, which is more than there are. The option's value is given both as the
// next word and after an equals sign.
TEST(SensitivityDensity, FileHoldsTheTopReactionsAndAddsUpToTheirSensitivities) {
  struct Case {
    std::vector<std::string> option;
    size_t columns;
  };
  for (const Case& c : std::vector<Case>{{{}, 20},
                                         {{"--density-top", "0"}, 29},
                                         {{"--density-top=5"}, 5},
                                         {{"--density-top", "100"}, 29}}) {
    SCOPED_TRACE(c.option.empty() ? "default" : c.option[0]);
    std::string dir = scratchDir();
    std::vector<std::string> args = h2At1000.flag("-s");
    args.insert(args.end(), c.option.begin(), c.option.end());
    ToolResult r = runTool(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto S = csvSensitivities(dir);
    auto rows = csvRows(dir + "/sensitivities.csv");
    auto lines = splitLines(readFile(dir + "/sensitivityDensity.dat"));
    // The grid size comes from the tool's own output, so the file is checked against this run and
    // not against a fixed length.
    int npts = static_cast<int>(valueAfter(r.out, "No: of time-steps: "));
    ASSERT_EQ(lines.size(), static_cast<size_t>(npts));  // header + one row per interval

    auto header = tabFields(lines[0]);
    ASSERT_EQ(header.size(), 3 + c.columns);
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 3),
              (std::vector<std::string>{"#index", "time(s)", "Temp(K)"}));
    // Mechanism index of each column, read from sensitivities.csv, whose row 0 is the header. S is
    // indexed by mechanism order but the columns by rank, so the sums need this translation.
    std::vector<int> reactions;
    for (size_t j = 0; j < c.columns; j++) {
      // Rank order, each named "k: equation" as sensitivities.csv names it.
      EXPECT_EQ(header[3 + j], rows[1 + j][1] + ": " + rows[1 + j][2]);
      reactions.push_back(std::stoi(rows[1 + j][1]));
    }
    std::vector<double> sums(c.columns, 0.0);
    double lastTime = 0.0;
    for (int h = 1; h < npts; h++) {
      auto f = tabFields(lines[h]);
      ASSERT_EQ(f.size(), 3 + c.columns) << lines[h];
      EXPECT_EQ(std::stoi(f[0]), h);
      double t = std::stod(f[1]);
      // A row carries the time at the end of its interval, so the times start above zero and rise
      // strictly.
      EXPECT_GT(t, lastTime);
      lastTime = t;
      for (size_t j = 0; j < c.columns; j++) sums[j] += std::stod(f[3 + j]);
    }
    // The last row's time must be the delay itself. It is printed in the tool's own format and
    // looked up in the output, which compares the two to the seven digits shown.
    char delay[64];
    snprintf(delay, sizeof delay, "KinSOL Ignition Delay: %15.6es\n", lastTime);
    EXPECT_NE(r.out.find(delay), std::string::npos) << "the last row ends at tau";
    for (size_t j = 0; j < c.columns; j++) {
      // This also tests the precision of the file: columns rounded to a few digits would miss the
      // 1e-10 bound once summed.
      EXPECT_NEAR(sums[j], S[reactions[j]], 1e-10 * std::fabs(S[reactions[j]]))
          << "reaction " << reactions[j];
    }
  }
}

TEST(ThermoSensitivities, ResidualDerivativeIsTheOneOfTheShiftedThermo) {
  // The residual's response to each enthalpy of formation, by central
  // differences of residueKS with the species shifted through Cantera's
  // species-thermo API, priced with the same lambda: the analytic terms
  // (energy equation and reverse rates) must give the same values.
  for (bool cv : {false, true}) {
    SCOPED_TRACE(cv ? "-v" : "constant pressure");
    AdjointRun run(h2At1000.flags({"-s"}).flag("-v", cv));
    UserData* d = run.data;
    // Reverse rates of progress: a shifted enthalpy changes the equilibrium constants, and through
    // them the reverse rates alone.
    std::vector<double> qr;
    ASSERT_EQ(reverseRatesOfProgress(d, run.u.get(), &qr), 0);
    // The zeros, one per species, leave out the move of the ignition temperature: the differences
    // below change only the thermo that residueKS() reads, and Tlast stays as the run set it.
    std::vector<double> analytic = thermoSensitivities(
        d, run.chem, qr, run.u.get(), run.lambda.data(), std::vector<double>(d->layout.nsp, 0.0));
    const double dH = 1e4;  // J/kmol: (dH / RT)^2 / 6, the differences' error, is 2e-7
    N_Vector up = N_VClone(run.u.get()), down = N_VClone(run.u.get());
    double largest = 0.0;
    std::vector<double> differenced(d->layout.nsp);
    for (int i = 0; i < d->layout.nsp; i++) {
      // F at the shift up and at the shift down, each taken from the unshifted species. The
      // original object goes back before the next shift, or the shifts would add up over the loop.
      for (auto [F, shift] : {std::pair{up, dH}, std::pair{down, -dH}}) {
        auto original = d->gas->shiftEnthalpyOfFormation(i, shift);
        ASSERT_EQ(residueKS(run.u.get(), F, d), 0);
        d->gas->restoreSpecies(i, original);
      }
      double dot = 0.0;
      for (int n = 0; n < d->layout.NEQ; n++) {
        // With F(u, H) = 0 held, du = -J^-1 dF, so the change of tau is e_tau . du = -lambda . dF;
        // hence the minus sign. The quotient over 2 * dH is the central difference of F.
        dot -= run.lambda[n] * (NV_Ith_S(up, n) - NV_Ith_S(down, n)) / (2 * dH);
      }
      // From d tau per J/kmol to d ln tau per kJ/mol, the unit of the analytic values: divided by
      // tau, then scaled by kilojoulePerMole, 1 kJ/mol being 1e6 J/kmol.
      differenced[i] = dot / NV_Ith_S(run.u.get(), d->layout.tauIndex) * kilojoulePerMole;
      largest = std::max(largest, std::fabs(differenced[i]));
    }
    // Guards the comparison below, whose tolerance is a fraction of the largest value: with values
    // that all vanish it would prove nothing.
    ASSERT_GT(largest, 1e-3);
    for (int i = 0; i < d->layout.nsp; i++) {
      // Measured against the largest value and not the species' own, because a species that hardly
      // matters has a derivative near zero, where the error of the differences dominates.
      EXPECT_NEAR(analytic[i], differenced[i], 1e-5 * largest) << d->gas->speciesName(i);
    }
    N_VDestroy(up);
    N_VDestroy(down);
  }
}

// The end condition's temperature depends on the equilibrium temperature, so a formation enthalpy
// also moves tau that way. The test compares this derivative with two other ways of getting it,
// then checks that the gas is left as it was.
TEST(ThermoSensitivities, EquilibriumPartMatchesCanterasAndRestoresTheThermo) {
  for (bool cv : {false, true}) {
    SCOPED_TRACE(cv ? "-v" : "constant pressure");
    AdjointRun run(h2At1000.flags({"-s"}).flag("-v", cv));
    UserData* d = run.data;
    // Holding the shared pointers keeps the objects alive, so a species rebuilt with equal
    // contents cannot pass for the original by landing at the same address.
    std::vector<std::shared_ptr<Cantera::Species>> before;
    for (int i = 0; i < d->layout.nsp; i++) before.push_back(d->gas->species(i));
    N_Vector F0 = N_VClone(run.u.get()), F1 = N_VClone(run.u.get());
    // Taken before anything is shifted, for the exact comparison at the end.
    ASSERT_EQ(residueKS(run.u.get(), F0, d), 0);

    // The linearised equilibrium, Cantera's own with the shifted thermo, and
    // an independent reference: the same derivatives.
    std::vector<double> dTeq = equilibriumTemperatureDerivatives(d);
    std::vector<double> differenced = equilibriumTemperatureDifferences(d);
    ReferenceCase c{"h2o2.yaml", h2AirComposition, 1000.0, 1.0, cv};
    double largest = 0.0;
    for (double v : dTeq) largest = std::max(largest, std::fabs(v));
    // The bounds below scale with this value, so it has to be well off zero.
    ASSERT_GT(largest, 1e-7);  // K per J/kmol
    for (int i = 0; i < d->layout.nsp; i++) {
      EXPECT_NEAR(dTeq[i], differenced[i], 1e-4 * largest) << d->gas->speciesName(i);
    }
    // Tign follows the equilibrium temperature with the factor 0.2, the initial temperature being
    // fixed. A species with dTeq = 1e-5 K per J/kmol would move Tign by 2 K for a shift of 1e6
    // J/kmol; up and down then lie 4 K apart, and 4 / 2e6 = 2e-6 = 0.2 * 1e-5.
    for (const char* name : {"H2", "O2", "H2O", "OH"}) {
      int i = static_cast<int>(d->gas->speciesIndex(name));
      double up = referenceShiftedIgnition(c, name, 1e6, 1e-8, 1e-16).Tign;
      double down = referenceShiftedIgnition(c, name, -1e6, 1e-8, 1e-16).Tign;
      EXPECT_NEAR(0.2 * dTeq[i], (up - down) / 2e6, 1e-3 * std::fabs(0.2 * dTeq[i])) << name;
    }
    EXPECT_EQ(differenced[d->gas->speciesIndex("AR")], 0.0) << "not in the mixture, cannot form";
    EXPECT_EQ(dTeq[d->gas->speciesIndex("AR")], 0.0);
    // N2 is in the mixture but its amount does not change, so its shift cancels between the two
    // sides of the energy balance. Round-off may remain, hence a bound and not the exact zero
    // asked of AR.
    EXPECT_NEAR(dTeq[d->gas->speciesIndex("N2")], 0.0, 1e-6 * largest) << "inert";

    // The very objects are back, and the residual is bit for bit what it was.
    for (int i = 0; i < d->layout.nsp; i++) EXPECT_EQ(d->gas->species(i), before[i]) << i;
    ASSERT_EQ(residueKS(run.u.get(), F1, d), 0);
    // Compared with == and not a tolerance: even a last-bit change in the thermo that reaches the
    // residual would show here.
    for (int n = 0; n < d->layout.NEQ; n++) ASSERT_EQ(NV_Ith_S(F0, n), NV_Ith_S(F1, n)) << n;
    N_VDestroy(F0);
    N_VDestroy(F1);
  }
}

TEST(ThermoSensitivities, AgreeWithBruteForceInCanterasReactorNetwork) {
  // Measured on this case: within 2.5 % with -g 1, 8 % with -g 3 and 30 %
  // on the default grid, whose KinSOL delay is itself 23 % short.
  std::string dir = scratchDir();
  // Finer than the default of 10 steps per sample, since the agreement depends mainly on the grid.
  ToolResult r = runTool(h2At1000.set("-g", "3").flags({"-s", "--thermo"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csvRows(dir + "/thermo-sensitivities.csv");
  ASSERT_EQ(rows.size(), 11u);
  ReferenceCase c{"h2o2.yaml", h2AirComposition, 1000.0, 1.0, false};
  const double dH = 1e6;  // 1 kJ/mol
  // The bound below is relative, so the comparison keeps to the five strongest species, whose
  // values are furthest from zero.
  for (int rank = 1; rank <= 5; rank++) {
    const std::string& name = rows[rank][2];
    double value = std::stod(rows[rank][3]);
    // The integration tolerances are tight because subtracting two close delays magnifies the
    // error of each.
    auto up = referenceShiftedIgnition(c, name, dH, 1e-12, 1e-20);
    auto down = referenceShiftedIgnition(c, name, -dH, 1e-12, 1e-20);
    // The shifts are +1 and -1 kJ/mol, so half the difference of the logarithms is d ln tau per
    // kJ/mol, the unit of the file. Delays of 1.01 ms and 0.99 ms would give ln(1.01 / 0.99) / 2 =
    // 0.0100.
    double bf = (std::log(up.delay) - std::log(down.delay)) / 2.0;
    // A positive product means equal signs; the next line then bounds the size, with 0.12 leaving
    // room over the 8 % measured at -g 3.
    EXPECT_GT(value * bf, 0.0) << name;
    EXPECT_LT(std::fabs(value / bf - 1), 0.12) << name << ": " << value << " against " << bf;
  }
}

// Runs one case with and without --thermo. Anything the extra phase left changed, in the gas or in
// the solution, would show in a file or line written after it, so the files must match byte for
// byte.
TEST(ThermoSensitivities, LeaveTheReactionResultsAsTheyWere) {
  std::string plain = scratchDir(), thermo = scratchDir();
  ToolResult a = runTool(h2At1000.flags({"-s", "-S"}), plain);
  ToolResult b = runTool(h2At1000.flags({"-s", "-S", "--thermo"}), thermo);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  for (const char* file : {"ignitionSensitivities.dat", "speciesSensitivities.dat",
                           "sensitivities.csv", "sensitivityDensity.dat", "output.dat"}) {
    EXPECT_EQ(readFile(plain + "/" + file), readFile(thermo + "/" + file)) << file;
  }
  // Standard output: the same but for the echo line and the new block, which
  // follows the ranked reactions; the processor time differs.
  auto cut = [](std::string out, const std::string& from, const std::string& to) {
    // Erases from the first match of from up to, but not including, the next match of to. Text
    // without from comes back unchanged; if to does not follow, the rest of the text goes.
    size_t a = out.find(from);
    if (a == std::string::npos) return out;
    size_t b = out.find(to, a);
    return out.erase(a, b - a);
  };
  // The inner cut takes the echo line with the newline before it, so that Proceeding follows
  // writeSpeciesSensitivities directly, as in the plain run. The outer one takes the species block
  // up to the first teardown message.
  std::string thermoOut = cut(cut(b.out, "\nthermoSensitivities  : 1\n", "Proceeding"),
                              "\nTop 10 of 10 species", "BVP Solution Vector Deleted!");
  EXPECT_EQ(cut(thermoOut, "Elapsed cpu time", "\n"), cut(a.out, "Elapsed cpu time", "\n"));
}

TEST(ThermoSensitivities, ReportsAreWrittenInTheirFormats) {
  std::string dir = scratchDir();
  ToolResult r = runTool(h2At1000.flags({"-s", "--thermo"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;

  // The block: after the ranked reactions, before the teardown.
  size_t reactions = r.out.find("\nTop 10 of 29 reactions by |S_k|");
  size_t block = r.out.find(
      "\n\nTop 10 of 10 species by |d ln tau / d Hf| (rank, species, name, d ln tau / d Hf per "
      "kJ/mol):\n");
  ASSERT_NE(reactions, std::string::npos);
  ASSERT_NE(block, std::string::npos) << r.out;
  EXPECT_LT(reactions, block);
  // Skips the two newlines that begin the match, so lines[0] is the title and lines[rank] the row
  // of that rank.
  auto lines = splitLines(r.out.substr(block + 2));
  // The value is 12 or 13 characters wide: %.6e gives 1.234567e-02, which is 12, and a minus sign
  // adds one.
  std::regex blockLine(" +([0-9]+) +([0-9]+)  ([A-Z0-9]+) +([-0-9.e+]{12,13})");
  auto rows = csvRows(dir + "/thermo-sensitivities.csv");
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"rank", "species", "name", "dlntau_dHf"}));
  for (int rank = 1; rank <= 10; rank++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[rank], m, blockLine)) << lines[rank];
    EXPECT_EQ(std::stoi(m[1]), rank);
    EXPECT_EQ(m[2], rows[rank][1]);
    EXPECT_EQ(m[3], rows[rank][2]);
    char value[32];
    // The block shows the CSV file's number with fewer digits, so that number is rounded to the
    // block's format and the two are compared as text.
    snprintf(value, sizeof value, "%.6e", std::stod(rows[rank][3]));
    EXPECT_EQ(m[4], value);
    if (rank > 1) {
      // Ranks go by absolute value, so a large negative sensitivity precedes a small positive one;
      // ties may stand in either order.
      EXPECT_GE(std::fabs(std::stod(rows[rank - 1][3])), std::fabs(std::stod(rows[rank][3])));
    }
  }
  EXPECT_EQ(lines[11].rfind("BVP Solution Vector Deleted!", 0), 0u);
  // Searches the raw text, since csvRows() hands back the name without its quotes. H2 leads with a
  // negative value: raising its enthalpy of formation shortens the delay.
  EXPECT_NE(readFile(dir + "/thermo-sensitivities.csv").find("\n1,0,\"H2\",-0.00"),
            std::string::npos);

  // thermoSensitivities.dat: mechanism order, the ignition report's fields.
  auto table = splitLines(readFile(dir + "/thermoSensitivities.dat"));
  ASSERT_EQ(table.size(), 10u);
  // The first 20 characters are the index, a tab, the name right-aligned to 15 characters in
  // quotes, and a tab.
  EXPECT_EQ(table[0].substr(0, 20), "0\t\"             H2\"\t");
  // Keyed by name, because the CSV file is in rank order and the table in mechanism order.
  std::map<std::string, std::string> csvValue;
  for (size_t i = 1; i < rows.size(); i++) csvValue[rows[i][2]] = rows[i][3];
  for (int i = 0; i < 10; i++) {
    std::smatch m;
    std::regex line("([0-9]+)\t\" *([A-Z0-9]+)\"\t(.{15})");
    ASSERT_TRUE(std::regex_match(table[i], m, line)) << table[i];
    EXPECT_EQ(std::stoi(m[1]), i);
    char value[32];
    snprintf(value, sizeof value, "%15.6e", std::stod(csvValue.at(m[2])));
    EXPECT_EQ(m[3], value);
  }

  std::ifstream in(dir + "/summary.json");
  json j = json::parse(in);
  EXPECT_EQ(j["inputs"]["thermo_sensitivities"], true);
  // The default is recorded although the option was not given.
  EXPECT_EQ(j["inputs"]["density_top"], 20);
  const json& t = j["thermo_sensitivities"];
  ASSERT_EQ(t.size(), 10u);
  for (int rank = 1; rank <= 10; rank++) {
    EXPECT_EQ(t[rank - 1]["rank"], rank);
    EXPECT_EQ(std::to_string(t[rank - 1]["species"].get<int>()), rows[rank][1]);
    EXPECT_EQ(t[rank - 1]["name"], rows[rank][2]);
    // Exact equality: both files must carry enough digits to read back as the same double.
    EXPECT_EQ(t[rank - 1]["dlntau_dHf"].get<double>(), std::stod(rows[rank][3]));
  }
}

// Each case appends its words to a complete H2/air command line. The cases are malformed
// --density-top values, words getopt does not know, valid options whose effect shows in the echo,
// and places where an option's name is not read as an option.
TEST(AdjointOptions, ValuesAndWordsOfTheLongOptions) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;   // on standard error
    std::string echo;  // a line of the input echo, or the mechanism complaint
  };
  // Refused as values are a minus sign, blanks, an exponent, trailing letters, the empty word and
  // a number too large. The next word is taken as the value even if it looks like an option, which
  // is why --help is quoted back here.
  const std::string bad = "Error: --density-top must be a whole number of reactions (0 for all), ";
  const std::vector<Case> cases = {
      {{"--density-top", "-1"}, 255, bad + "not '-1'\n", ""},
      {{"--density-top", "abc"}, 255, bad + "not 'abc'\n", ""},
      {{"--density-top", ""}, 255, bad + "not ''\n", ""},
      {{"--density-top", "5x"}, 255, bad + "not '5x'\n", ""},
      {{"--density-top", "1e3"}, 255, bad + "not '1e3'\n", ""},
      {{"--density-top", "99999999999"}, 255, bad + "not '99999999999'\n", ""},
      {{"--density-top", " 3"}, 255, bad + "not ' 3'\n", ""},
      {{"--density-top", "3 "}, 255, bad + "not '3 '\n", ""},
      {{"--density-top=x"}, 255, bad + "not 'x'\n", ""},
      {{"--density-top", "--help"}, 255, bad + "not '--help'\n", ""},
      {{"--density-top"},
       255,
       "Error: --density-top needs a number of reactions (0 for all)\n",
       ""},
      // Abbreviations and a value for --thermo are unknown words, as before.
      {{"--ther"}, 255, "unrecognized option '--ther'", "\nInputs either incomplete or wrong!\n"},
      {{"--thermo=1"},
       255,
       "unrecognized option '--thermo=1'",
       "\nInputs either incomplete or wrong!\n"},
      {{"--density-top", "7", "--thermo"}, 0, "", "\ndensityTop  : 7\n"},
      {{"--density-top=0", "--thermo"}, 0, "", "\nthermoSensitivities  : 1\n"},
      // Where an option's value or a plain word stands, the words are not options.
      {{"-m", "--thermo"}, 255, "Input file --thermo not found", ""},
      {{"--", "--thermo"}, 0, "", "\nwriteSpeciesSensitivities  : 0\nProceeding"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    std::string dir = scratchDir();
    std::vector<std::string> args = RunCase::h2Air();
    args.insert(args.end(), c.words.begin(), c.words.end());
    ToolResult r = runTool(args, dir);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // A bad --density-top stops the run before anything is written: the message is the whole of
    // standard error, and standard output is empty. The other rejections are matched by a piece of
    // their text.
    if (c.status == 255 && c.echo.empty() && c.err.rfind("Error: --density-top", 0) == 0) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fileExists(dir + "/summary.json"));
    } else if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (!c.echo.empty()) {
      // The complaint of a failed run may be on either stream, so both are searched.
      EXPECT_NE((c.status == 0 ? r.out : r.out + r.err).find(c.echo), std::string::npos) << r.out;
    }
    if (c.status == 0) {
      // Without -s neither option writes anything of its own.
      EXPECT_FALSE(fileExists(dir + "/sensitivityDensity.dat"));
      EXPECT_FALSE(fileExists(dir + "/thermoSensitivities.dat"));
      EXPECT_FALSE(fileExists(dir + "/thermo-sensitivities.csv"));
      EXPECT_EQ(r.out.find("species by"), std::string::npos);
      // After -- the word --thermo is a plain argument, so the echo line must be missing in just
      // the case that contains --. The other successful cases all give --thermo as an option.
      EXPECT_EQ(r.out.find("\nthermoSensitivities  : 1\n") != std::string::npos,
                std::find(c.words.begin(), c.words.end(), "--") == c.words.end());
    }
  }
}

// The sum rule as the run's own check: at constant pressure or volume the
// S_k add up to -1. With -a 1e-8 on H2/air at 1000 K the radicals' early
// mass fractions lie below the tolerance: the sum misses -1 by about 1e-3,
// and the delay Cantera's (at tight tolerances) by as much; a warning names
// -a. At the default tolerances, and under an imposed pressure (where the
// rule does not hold), nothing is said.
TEST(Adjoint, TheSumRuleIsCheckedAtConstantPressureOrVolume) {
  struct Case {
    std::string name;
    std::vector<std::string> more;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"default tolerances", {}, false},
      {"-a 1e-8", {"-a", "1e-8"}, true},
      {"-a 1e-8, constant volume", {"-a", "1e-8", "-v"}, true},
      {"-a 1e-8, imposed pressure", {"-a", "1e-8", "-d"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratchDir();
    writeFile(dir + "/dPdt.dat", "# t P dPdt\n0 1 0\n5e-3 1.5 100\n1e-2 2 100\n");
    std::vector<std::string> args = {
        "-T", "1000", "-P", "1",        "-m",     "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76",
        "-t", "1e-2", "-s", "--method", "adjoint"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    ToolResult r = runTool(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Added up as the run does, in rank order.
    const auto summary = nlohmann::json::parse(readFile(dir + "/summary.json"));
    double sum = 0.0;
    for (const auto& e : summary["sensitivities"]) sum += e["S"].get<double>();
    const std::string warning = "Warning: the adjoint's S_k add up to ";
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warned) << r.err;
    if (c.warned) {
      char expected[400];
      snprintf(expected, sizeof expected,
               "Warning: the adjoint's S_k add up to %.6f, not -1 within 0.0001 as every rate "
               "made m times faster makes the run m times faster at constant %s: the "
               "integration is not converged (its delay is off too); tighten -a (now 1e-08), or "
               "-r (now 1e-14)\n",
               sum, c.name.find("volume") != std::string::npos ? "volume" : "pressure");
      EXPECT_EQ(r.err, expected);
    }
    if (c.name.find("imposed") != std::string::npos) continue;
    EXPECT_EQ(std::fabs(sum + 1) > 1e-4, c.warned) << sum;
    // What the warning stands for: the delay off Cantera's as far.
    const ReferenceCase ref{"h2o2.yaml", "H2:2,O2:1,N2:3.76", 1000, 1,
                            c.name.find("volume") != std::string::npos};
    const double delay =
        referenceIgnitionDelay(ref, referenceIgnitionTemperature(ref), 1e-12, 1e-20);
    const double off = std::fabs(valueAfter(r.out, "\nIgnition Delay: ") / delay - 1);
    if (c.warned) {
      EXPECT_GT(off, 1e-4);
    } else {
      EXPECT_LT(off, 1e-4);
    }
  }
}

}  // namespace
