// --method adjoint: the sensitivities from the adjoint of the time
// integration against brute force in Cantera's reactor network (constant
// pressure, constant volume, an imposed pressure ramp), the run it leaves
// as it was, its reports and how the option is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include <random>

#include <nlohmann/json.hpp>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "core/ideal_gas_mix.h"
#include "numerics/sparse_rank_one_matrix.h"
#include "reactor/ignition_checkpoints.h"
#include "reactor/reactor_adjoint.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"
#include "support/prepared_run.h"
#include "run/run_lock.h"
#include "support/cantera_reference.h"
#include "support/fields.h"
#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

using json = nlohmann::json;

// H2/air on h2o2.yaml until 1e-2 s.
const RunCase h2To1e2 = RunCase::h2Air().endTime("1e-2");
const std::vector<std::string> adjoint = {"-s", "--method", "adjoint"};

json summary(const std::string& dir) {
  std::ifstream in(dir + "/summary.json");
  return json::parse(in);
}

// Standard output without the line of the processor time.
std::string withoutCpuTime(const std::string& out) {
  return out.substr(0, out.find("Elapsed cpu time"));
}

struct BruteForceCase {
  std::string name;
  RunCase run;
  ReferenceCase reference;
  std::string history;  // dPdt.dat, when not empty
};

TEST(IntegrationAdjoint, AgreesWithBruteForceInCanterasReactorNetwork) {
  // Brute force with multipliers 1 +- 1e-2 at rtol 1e-13: with 1 +- 1e-3 at
  // 1e-12 its own error reaches 4e-3 on the ramp's tenth (S = -3e-3).
  // Measured largest |relative difference| over the top ten: 5.4e-4 (the
  // ramp's tenth), 2.2e-4 over the top five.
  const std::vector<BruteForceCase> cases = {
      {"constant pressure 1000 K",
       h2To1e2.temperature(1000),
       {"h2o2.yaml", h2AirComposition, 1000.0, 1.0, false},
       ""},
      {"constant volume 1200 K",
       h2To1e2.temperature(1200).flag("-v"),
       {"h2o2.yaml", h2AirComposition, 1200.0, 1.0, true},
       ""},
      {"pressure ramp 1100 K", h2AirRamp().run, h2AirRamp().reference, h2AirRamp().history},
      // The backward pass on the sparse solver's transposed matrix with the
      // rank-one term, as on large mechanisms.
      {"constant pressure 1000 K, sparse solver",
       h2To1e2.temperature(1000).set("--linear-solver", "sparse"),
       {"h2o2.yaml", h2AirComposition, 1000.0, 1.0, false},
       ""},
      {"constant volume 1200 K, sparse solver",
       h2To1e2.temperature(1200).flag("-v").set("--linear-solver", "sparse"),
       {"h2o2.yaml", h2AirComposition, 1200.0, 1.0, true},
       ""},
  };
  for (const BruteForceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    if (!c.history.empty()) writeFile(dir + "/dPdt.dat", c.history);
    ToolResult r = runTool(c.run.flags(adjoint), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    expectTopAgree(printedSensitivities(r.out),
                   referenceSensitivities(c.reference, 29, 1e-2, 1e-13), 10, 1e-3);
    // The crossing the derivatives are of is brute force's delay.
    double tau = summary(dir)["adjoint"]["ignition_delay_s"];
    double Tign = referenceIgnitionTemperature(c.reference);
    // Measured within 5.2e-7.
    EXPECT_NEAR(tau / referenceIgnitionDelay(c.reference, Tign, 1e-12, 1e-20) - 1, 0.0, 5e-6);
  }
}

// A matrix of either kind whole: jac[i + j n] = A(i, j).
std::vector<double> wholeMatrix(SUNMatrix A, int n) {
  std::vector<double> jac(static_cast<size_t>(n) * n, 0.0);
  if (SUNMatGetID(A) == SUNMATRIX_DENSE) {
    std::copy_n(SUNDenseMatrix_Data(A), jac.size(), jac.begin());
    return jac;
  }
  const SparseRankOneContent* m = sparseRankOne(A);
  const sunindextype* start = SUNSparseMatrix_IndexPointers(m->sparse);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) jac[i + j * n] = m->c * m->u[i] * m->v[j];
    for (sunindextype at = start[j]; at < start[j + 1]; at++) {
      jac[SUNSparseMatrix_IndexValues(m->sparse)[at] + j * n] +=
          SUNSparseMatrix_Data(m->sparse)[at];
    }
  }
  return jac;
}

// The backward problem at a state of the run halfway through ignition: its
// right-hand side is -J^T lambda for J from central differences of the
// reactor rates (an oracle of its own), and its Newton matrix, dense or
// sparse with the rank-one term, the negated transpose of the forward run's
// Jacobian of that kind (the sparse one without the third bodies).
TEST(ReactorAdjoint, RightHandSideAndNewtonMatrixAreTheNegatedTransposedJacobian) {
  struct Case {
    std::string name;
    RunCase run;
    LinearSolverKind kind;
  };
  const RunCase gri = RunCase::griUsageExample().without("-S");
  const std::vector<Case> cases = {
      {"h2o2.yaml, dense", h2To1e2.temperature(1000).flag("-s"), LinearSolverKind::dense},
      {"gri30.yaml, sparse", gri.flag("-s"), LinearSolverKind::sparse},
      {"gri30.yaml at constant volume, sparse", gri.flag("-v").flag("-s"),
       LinearSolverKind::sparse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedRun run(c.run);
    UserData* data = run.data;
    ASSERT_TRUE(data->gates.ivpSuccess) << run.err;
    const int n = data->layout.nvar, h = data->layout.npts / 2;
    const double* point = data->layout.points(values(run.u)).point(h);
    const double t = data->layout.points(values(run.u)).tau(h);
    SUNContext ctx = data->sunctx.get();
    Vector y = newVector(n, ctx), lambda = newVector(n, ctx), out = newVector(n, ctx);
    std::copy_n(point, n, values(y));
    std::mt19937 g(3);
    std::uniform_real_distribution<double> r(-1.0, 1.0);
    for (int i = 0; i < n; i++) values(lambda)[i] = r(g);

    ReactorLinearisation lin;
    lin.data = data;
    lin.kind = c.kind;
    lin.nu = data->gas->netStoichCoeffs();
    lin.nu.makeCompressed();
    ASSERT_EQ(reactorAdjointRhs(t, y.get(), lambda.get(), out.get(), &lin), 0);
    const double P = reactorPressureAt(data, t);
    std::vector<double> up(n), down(n), u(point, point + n);
    for (int m = 0; m < n; m++) {
      const double inc = 1e-6 * std::max(std::fabs(point[m]), 1e-3);
      u[m] = point[m] + inc;
      reactorRates(reactorOf(data), u[0], u.data() + 1, P, data->scratch.dPdt, up.data());
      u[m] = point[m] - inc;
      reactorRates(reactorOf(data), u[0], u.data() + 1, P, data->scratch.dPdt, down.data());
      u[m] = point[m];
      double product = 0.0, scale = 0.0;
      for (int i = 0; i < n; i++) {
        const double term = (up[i] - down[i]) / (2 * inc) * values(lambda)[i];
        product += term;
        scale += std::fabs(term);
      }
      EXPECT_NEAR(values(out)[m], -product, 1e-5 * scale) << "slot " << m;
    }

    Matrix JB(c.kind == LinearSolverKind::dense ? SUNDenseMatrix(n, n, ctx)
                                                : sparseRankOneMatrix(n, 1, ctx));
    ASSERT_EQ(reactorAdjointJacobian(t, y.get(), lambda.get(), out.get(), JB.get(), &lin, nullptr,
                                     nullptr, nullptr),
              0);
    std::vector<double> forward(static_cast<size_t>(n) * n), rates(n);
    {
      ThirdBodyDerivativesSetting exact(data->gas.get(), c.kind == LinearSolverKind::dense);
      reactorRates(reactorOf(data), point[0], point + 1, P, data->scratch.dPdt, rates.data());
      reactorRateJacobian(reactorOf(data), point[0], point + 1, P, data->scratch.dPdt, rates.data(),
                          forward.data());
    }
    const std::vector<double> got = wholeMatrix(JB.get(), n);
    double largest = 0.0;
    for (double x : forward) largest = std::max(largest, std::fabs(x));
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        EXPECT_NEAR(got[i + j * n], -forward[j + i * n], 1e-12 * largest) << i << ", " << j;
      }
    }
  }
}

TEST(IntegrationAdjoint, SensitivitiesToEveryRateAddUpToMinusOne) {
  // All rates m times faster run the same reactor m times faster, so
  // tau ~ 1 / m and the S_k add up to -1 (not under an imposed history, which
  // keeps its own clock). Measured within 3e-5 of it.
  for (bool cv : {false, true}) {
    SCOPED_TRACE(cv ? "-v" : "constant pressure");
    ToolResult r = runTool(h2To1e2.temperature(1000).flag("-v", cv).flags(adjoint), scratchDir());
    ASSERT_EQ(r.status, 0) << r.err;
    double sum = 0.0;
    for (const auto& [k, S] : printedSensitivities(r.out)) sum += S;
    EXPECT_NEAR(sum, -1.0, 1e-4);
  }
}

// The rows of output.dat after its two header lines, as numbers.
std::vector<std::vector<double>> timeHistory(const std::string& dir) {
  std::vector<std::vector<double>> rows;
  auto table = readTable(dir + "/output.dat");
  for (size_t i = 2; i < table.size(); i++) rows.push_back(toNumbers(table[i]));
  return rows;
}

void expectTheIntegrationAsItWas(const RunCase& c);

TEST(IntegrationAdjoint, LeavesTheIntegrationAsItWas) {
  // With the checkpoints the run takes the steps it takes without them,
  // whether it keeps them itself (the crossing comes within the first
  // checkpoint interval) or a second integration does (the store allows 40
  // steps: the run goes on without, and the second integration needs many
  // intervals, each integrated again by the backward pass). With either
  // linear solver: the sparse one's pattern (without the third bodies) holds
  // when the backward pass integrates again, after the run has given the gas
  // back its exact derivatives; GMRES's products and preconditioners are
  // taken again as the run took them.
  for (const char* solver : {"dense", "sparse", "gmres"}) {
    SCOPED_TRACE(solver);
    expectTheIntegrationAsItWas(h2To1e2.temperature(1000).set("--linear-solver", solver));
  }
}

void expectTheIntegrationAsItWas(const RunCase& c) {
  std::string plain = scratchDir(), kept = scratchDir(), rerun = scratchDir();
  ToolResult a = runTool(c.flag("-s"), plain);
  ToolResult b = runTool(c.flags(adjoint), kept);
  RunHooks small;
  small.limits.checkpointStoreBytes = 40 * 2 * (11 * sizeof(double) + checkpointVectorOverhead);
  ToolResult d = runInChild(
      c.flags(adjoint), rerun, [] {}, small);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string head = withoutCpuTime(a.out).substr(0, a.out.find("No: of time-steps"));
  for (const auto& [dir, r] : {std::pair{kept, b}, std::pair{rerun, d}}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(readFile(dir + "/output.dat"), readFile(plain + "/output.dat"));
    // The echo's last line, before it proceeds.
    std::string withMethod = head;
    withMethod.insert(withMethod.find("Proceeding...\n"), "\nmethod  : adjoint\n");
    EXPECT_EQ(r.out.substr(0, withMethod.size()), withMethod);
    EXPECT_EQ(r.err, "");
  }
  // The crossing lies in the step that reached Tign, which ends at the
  // printed delay (output.dat's times have six digits).
  const double delay = summary(kept)["ignition_delay_s"], Tign = summary(kept)["Tign_K"];
  const double crossing = summary(kept)["adjoint"]["ignition_delay_s"];
  auto rows = timeHistory(kept);
  size_t i = 0;
  while (i < rows.size() && rows[i][1] < Tign) i++;
  ASSERT_TRUE(i > 0 && i < rows.size());
  EXPECT_EQ(e15(rows[i][0]), e15(delay));
  EXPECT_GT(crossing, rows[i - 1][0]);
  EXPECT_LE(crossing, delay);
  // The second integration's steps differ after each checkpoint (a fresh
  // Jacobian there), and the results move within the backward tolerance.
  // Measured: S_k within 1e-5 of the largest |S_k| (2.2), the crossing 1.2e-8.
  auto S = printedSensitivities(b.out), S2 = printedSensitivities(d.out);
  ASSERT_EQ(S2.size(), S.size());
  for (const auto& [k, v] : S) EXPECT_NEAR(S2[k], v, 1e-4 * 2.2) << "reaction " << k;
  EXPECT_NEAR(summary(rerun)["adjoint"]["ignition_delay_s"].get<double>() / crossing, 1.0, 1e-7);
}

TEST(IntegrationAdjoint, SparseSolversRunIsIntegratedAgainFromItsCheckpoints) {
  // The backward pass integrates each checkpoint interval of the run again,
  // with room for the steps the run took there: the sparse solver's
  // Jacobians (third bodies left out) must be the run's then too, or the
  // steps differ and overrun that room; so must GMRES's. On gri30.yaml with
  // a store of 40 steps, against the dense solver's S_k (exact Jacobians
  // throughout). Measured: within 2.2e-6 of the largest |S_k|.
  const RunCase c = RunCase::griUsageExample().without("-S").flags(adjoint);
  std::map<std::string, std::map<int, double>> S;
  for (const char* solver : {"sparse", "gmres", "dense"}) {
    SCOPED_TRACE(solver);
    RunHooks small;
    small.limits.checkpointStoreBytes = 40 * 2 * (54 * sizeof(double) + checkpointVectorOverhead);
    ToolResult r = runInChild(
        c.set("--linear-solver", solver), scratchDir(), [] {}, small);
    ASSERT_EQ(r.status, 0) << r.err;
    S[solver] = printedSensitivities(r.out);
  }
  double largest = 0.0;
  for (const auto& [k, v] : S["dense"]) largest = std::max(largest, std::fabs(v));
  for (const char* solver : {"sparse", "gmres"}) {
    SCOPED_TRACE(solver);
    ASSERT_EQ(S[solver].size(), S["dense"].size());
    for (const auto& [k, v] : S["dense"]) {
      EXPECT_NEAR(S[solver][k], v, 2e-5 * largest) << "reaction " << k;
    }
  }
}

// The keys of a JSON object.
std::set<std::string> keys(const json& j) {
  std::set<std::string> k;
  for (const auto& [key, value] : j.items()) k.insert(key);
  return k;
}

// The line of ignitionSensitivities.dat without its value.
std::string withoutValue(const std::string& line) { return line.substr(0, line.rfind('\t')); }

TEST(IntegrationAdjoint, ReportsHaveTheFormatsOfTheBoundaryValueMethod) {
  const RunCase c = h2To1e2.temperature(1000).flag("--thermo");
  std::string bvp = scratchDir(), dir = scratchDir();
  ToolResult b = runTool(c.flag("-s"), bvp);
  ToolResult r = runTool(c.flags(adjoint), dir);
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(r.status, 0) << r.err;
  auto printed = printedSensitivities(r.out);
  ASSERT_EQ(printed.size(), 29u);

  // ignitionSensitivities.dat: the same lines but for the values, printed ones.
  auto lines = splitLines(readFile(dir + "/ignitionSensitivities.dat"));
  auto bvpLines = splitLines(readFile(bvp + "/ignitionSensitivities.dat"));
  ASSERT_EQ(lines.size(), 29u);
  for (int k = 0; k < 29; k++) {
    EXPECT_EQ(withoutValue(lines[k]), withoutValue(bvpLines[k]));
    EXPECT_EQ(lines[k].substr(lines[k].rfind('\t') + 1), e15(printed[k]));
  }
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");

  // sensitivities.csv and the ranked block: every reaction by |S_k|, exact.
  auto rows = csvRows(dir + "/sensitivities.csv");
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0], csvRows(bvp + "/sensitivities.csv")[0]);
  auto S = csvSensitivities(dir);
  for (size_t i = 1; i < rows.size(); i++) {
    int k = std::stoi(rows[i][1]);
    EXPECT_EQ(e15(S[k]), e15(printed[k]));
    if (i > 1) {
      EXPECT_GE(std::fabs(std::stod(rows[i - 1][3])), std::fabs(S[k]));
    }
  }
  // The ranked block: the header of the boundary value method's, then the
  // largest S_k first, in the format of the reaction lines.
  const std::string block = "\nTop 10 of 29 reactions by |S_k|";
  const size_t at = r.out.find(block), bvpAt = b.out.find(block);
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_NE(bvpAt, std::string::npos) << b.out;
  const size_t lineEnd = r.out.find('\n', at + 1);
  EXPECT_EQ(r.out.substr(at, lineEnd - at),
            b.out.substr(bvpAt, b.out.find('\n', bvpAt + 1) - bvpAt));
  const int top = rankByMagnitude(S)[0];
  const std::string first = r.out.substr(lineEnd + 1, r.out.find('\n', lineEnd + 1) - lineEnd - 1);
  EXPECT_EQ(first.rfind("   1 ", 0), 0u) << first;
  EXPECT_NE(first.find(" " + std::to_string(top) + " "), std::string::npos) << first;
  // S_k, then its error estimate (10 characters).
  ASSERT_GT(first.size(), 27u) << first;
  EXPECT_EQ(first.substr(first.size() - 27, 15), e15(printed[top])) << first;

  // summary.json: the same keys; the method, the crossing and its counts.
  json j = summary(dir), jb = summary(bvp);
  for (const char* part : {"", "inputs", "bvp", "adjoint", "statistics"}) {
    EXPECT_EQ(keys(*part ? j[part] : j), keys(*part ? jb[part] : jb)) << part;
  }
  EXPECT_EQ(j["inputs"]["method"], "adjoint");
  EXPECT_EQ(jb["inputs"]["method"], "bvp");
  EXPECT_EQ(j["bvp"]["attempted"], false);
  EXPECT_EQ(jb["adjoint"]["attempted"], false);
  EXPECT_TRUE(jb["adjoint"]["statistics"].is_null());
  EXPECT_EQ(j["adjoint"]["attempted"], true);
  EXPECT_EQ(j["adjoint"]["solved"], true);
  EXPECT_GT(j["adjoint"]["statistics"]["nst"].get<long>(), 0);
  ASSERT_EQ(j["sensitivities"].size(), 29u);
  EXPECT_EQ(j["sensitivities"][0]["S"].get<double>(), S[top]);

  // sensitivityDensity.dat: the windows of the backward steps, earliest
  // first, up to the crossing; each column adds up to its S_k.
  auto density = splitLines(readFile(dir + "/sensitivityDensity.dat"));
  ASSERT_GT(density.size(), 10u);
  auto header = tabFields(density[0]);
  ASSERT_EQ(header.size(), 23u);
  for (size_t i = 0; i < 3; i++)
    EXPECT_EQ(header[i], tabFields(splitLines(readFile(bvp + "/sensitivityDensity.dat"))[0])[i]);
  std::vector<double> sums(20, 0.0);
  double last = 0.0, lastT = 0.0;
  for (size_t w = 1; w < density.size(); w++) {
    auto f = toNumbers(tabFields(density[w]));
    ASSERT_EQ(f.size(), 23u) << density[w];
    EXPECT_EQ(f[0], static_cast<double>(w));
    EXPECT_GT(f[1], last);
    last = f[1];
    lastT = f[2];
    for (size_t i = 0; i < 20; i++) sums[i] += f[3 + i];
  }
  EXPECT_EQ(last, j["adjoint"]["ignition_delay_s"].get<double>());
  EXPECT_NEAR(lastT, j["Tign_K"].get<double>(), 1e-6);
  for (size_t i = 0; i < 20; i++) {
    EXPECT_EQ(header[3 + i], rows[1 + i][1] + ": " + rows[1 + i][2]);
    double Sk = S[std::stoi(rows[1 + i][1])];
    EXPECT_NEAR(sums[i], Sk, 1e-10 * std::fabs(Sk) + 1e-15) << header[3 + i];
  }

  // The thermochemistry reports: the same species in the same layout.
  EXPECT_EQ(csvRows(dir + "/thermo-sensitivities.csv")[0],
            csvRows(bvp + "/thermo-sensitivities.csv")[0]);
  auto thermo = splitLines(readFile(dir + "/thermoSensitivities.dat"));
  auto bvpThermo = splitLines(readFile(bvp + "/thermoSensitivities.dat"));
  ASSERT_EQ(thermo.size(), bvpThermo.size());
  for (size_t i = 0; i < thermo.size(); i++)
    EXPECT_EQ(withoutValue(thermo[i]), withoutValue(bvpThermo[i]));
}

TEST(IntegrationAdjoint, ThermochemistryAgreesWithBruteForce) {
  // Brute force with shifts of +-0.1 kJ/mol (1 kJ/mol leaves a curvature
  // error of 1e-3). Measured within 6e-5 over the top five.
  std::string dir = scratchDir();
  ToolResult r = runTool(h2To1e2.temperature(1000).flags(adjoint).flag("--thermo"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csvRows(dir + "/thermo-sensitivities.csv");
  ASSERT_EQ(rows.size(), 11u);
  ReferenceCase c{"h2o2.yaml", h2AirComposition, 1000.0, 1.0, false};
  const double dH = 1e5;  // J/kmol
  for (int rank = 1; rank <= 5; rank++) {
    const std::string& name = rows[rank][2];
    double value = std::stod(rows[rank][3]);
    auto up = referenceShiftedIgnition(c, name, dH, 1e-13, 1e-20);
    auto down = referenceShiftedIgnition(c, name, -dH, 1e-13, 1e-20);
    double bf = (std::log(up.delay) - std::log(down.delay)) / 0.2;  // per kJ/mol
    EXPECT_LT(std::fabs(value / bf - 1), 1e-3) << name << ": " << value << " against " << bf;
  }
}

TEST(IntegrationAdjoint, RunsWithoutACrossingSayWhy) {
  struct Case {
    RunCase run;
    std::string line, skipped;
  };
  const std::vector<Case> cases = {
      {h2To1e2.endTime("1e-5"), "No ignition within the simulated time", "no ignition"},
      {h2To1e2.composition("N2:1,O2:1"), "The mixture releases no heat and cannot ignite",
       "no heat release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skipped);
    std::string dir = scratchDir();
    ToolResult r = runTool(c.run.flags(adjoint), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("\n" + c.line + ": skipping the adjoint integration and the sensitivities\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Running Sensitivity Analysis"), std::string::npos);
    json j = summary(dir);
    EXPECT_EQ(j["adjoint"]["attempted"], false);
    EXPECT_EQ(j["adjoint"]["skipped"], c.skipped);
    EXPECT_TRUE(j["sensitivities"].is_null());
    EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
    EXPECT_FALSE(fileExists(dir + "/sensitivities.csv"));
  }
}

TEST(MethodOption, NamesTheMethodOrIsRejectedBeforeAnyOutput) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;  // the whole of standard error for a rejection, else a part of stdout
  };
  const std::string needsBvp =
      "Error: -S (species sensitivities) needs the boundary value method: it cannot be combined "
      "with --method adjoint\n";
  const std::vector<Case> cases = {
      {{"-s", "-S", "--method", "adjoint"}, 255, needsBvp},
      {{"--method=adjoint", "-S"}, 255, needsBvp},
      {{"--method", "newton", "-s"},
       255,
       "Error: --method must be bvp (the boundary value problem, the default) or adjoint (the "
       "adjoint of the time integration), not 'newton'\n"},
      {{"--method="},
       255,
       "Error: --method must be bvp (the boundary value problem, the default) or adjoint (the "
       "adjoint of the time integration), not ''\n"},
      {{"--method"}, 255, "Error: --method needs a method: bvp or adjoint\n"},
      {{"--method=adjoint"}, 0, "\nmethod  : adjoint\nProceeding"},
      {{"--method", "bvp", "-S"}, 0, "\nwriteSpeciesSensitivities  : 1\nProceeding"},
  };
  for (const Case& c : cases) {
    const RunCase run = RunCase::h2Air().flags(c.words);
    SCOPED_TRACE(run.text());
    std::string dir = scratchDir();
    ToolResult r = runTool(run, dir);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 255) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(listDir(dir), std::vector<std::string>{runLockName});
    } else {
      EXPECT_NE(r.out.find(c.err), std::string::npos) << r.out;
    }
  }
  // An abbreviation is an unknown word, as for the other long options.
  ToolResult r = runTool(RunCase::h2Air().flags({"--meth", "adjoint"}), scratchDir());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("unrecognized option '--meth'"), std::string::npos) << r.err;
}

TEST(MethodOption, BoundaryValueMethodIsTheDefault) {
  std::string plain = scratchDir(), named = scratchDir();
  ToolResult a = runTool(h2To1e2.flags({"-s", "-S", "--thermo"}), plain);
  ToolResult b = runTool(h2To1e2.flags({"-s", "-S", "--thermo", "--method", "bvp"}), named);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(withoutCpuTime(b.out), withoutCpuTime(a.out));
  EXPECT_EQ(b.err, a.err);
  EXPECT_EQ(listDir(named), listDir(plain));
  for (const std::string& name : listDir(plain)) {
    if (name == "summary.json") continue;
    EXPECT_EQ(readFile(named + "/" + name), readFile(plain + "/" + name)) << name;
  }
  json ja = summary(plain), jb = summary(named);
  for (json* j : {&ja, &jb}) {
    EXPECT_EQ((*j)["inputs"]["method"], "bvp");
    for (const char* key : {"wall_time_s", "cpu_time_s", "run_id"}) j->erase(key);
  }
  EXPECT_EQ(ja, jb);
}

}  // namespace
