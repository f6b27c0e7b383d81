// The fast sensitivity phase against the straightforward one it replaces:
// the same S_k and reports, right-hand sides that are the residual's exact
// derivative, the same band Jacobian, and LAPACK's solves (OpenBLAS's and the
// reference ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <regex>

#include <sunlinsol/sunlinsol_band.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "numerics/band_block_solve.h"
#include "numerics/band_lapack.h"
#include "numerics/band_lu_solver.h"
#include "bvp/bvp_solve.h"
#include "bvp/residue_jacobian.h"
#include "bvp/residue_ks.h"
#include "numerics/dense_lu_solver.h"
#include "numerics/jacobian_solves.h"
#include "numerics/point_matrix.h"
#include "numerics/sparse_point_matrix.h"
#include "numerics/sparse_point_solver.h"
#include "bvp/jacobian_blocks.h"
#include "numerics/sparse_rank_one_matrix.h"
#include "reactor/ignition_jacobian.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/residue.h"
#include "reactor/run_reactor.h"
#include "core/ideal_gas_mix.h"
#include "core/constants.h"
#include "core/memory_need.h"
#include "core/user_data.h"
#include "sensitivity/band_jacobian.h"
#include "sensitivity/production_weights.h"
#include "sensitivity/rate_sensitivities.h"
#include "sensitivity/sensitivity_analysis.h"
#include "support/fields.h"
#include "support/prepared_run.h"
#include "support/reference_sensitivities.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

const RunCase h2To1e2 = RunCase::h2Air().endTime("1e-2");
const std::string history = "# t P dPdt\n0 1 0\n5e-3 1.5 100\n1e-2 2 100\n";

// A run solved in-process, ready for the sensitivity phase.
struct SolvedRun : PreparedRun {
  explicit SolvedRun(const RunCase& c, const std::string& dPdt = "") : PreparedRun(c, dPdt) {
    Output solve = captureOutput([&] { solveBoundaryValueProblem(data, &u); });
    out += solve.out;
    EXPECT_TRUE(data->gates.bvpSuccess) << out << solve.err;
  }
};

// A vector of the solution's size.
Vector solutionSized(UserData* d) { return newVector(d->layout.NEQ, d->sunctx.get()); }

// The numbers of every line of a report, and the lines without their numbers.
struct Report {
  std::vector<std::vector<double>> numbers;
  std::vector<std::string> text;
};

Report readReport(const std::string& path) {
  Report r;
  std::regex number(" *([-+]?[0-9]+\\.[0-9]+e[-+][0-9]+|[-+]?nan|[-+]?inf)");
  for (const std::string& line : splitLines(readFile(path))) {
    std::vector<double> v;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
         it != std::sregex_iterator(); ++it) {
      v.push_back(std::stod(it->str()));
    }
    r.numbers.push_back(v);
    r.text.push_back(std::regex_replace(line, number, "#"));
  }
  return r;
}

struct MethodRun {
  std::string out, dir;
};

MethodRun runMethod(const RunCase& c, const std::string& dPdt, bool perReaction) {
  SolvedRun run(c.flag("-S"), dPdt);
  std::string out = captureOutput([&] {
                      if (perReaction) {
                        runSensitivityAnalysisPerReaction(run.data, run.u.get());
                      } else {
                        runSensitivityAnalysis(run.data, run.u.get());
                      }
                    }).out;
  return {out, run.dir};
}

struct MethodCase {
  const char* name;
  RunCase run;
  std::string dPdt;
};

// The three closures of the reactor on h2o2.yaml.
const std::vector<MethodCase> closures = {
    {"constant pressure, 1000 K", h2To1e2.temperature(1000.0), ""},
    {"constant volume, 1200 K", h2To1e2.flag("-v"), ""},
    {"imposed pressure, 1000 K", h2To1e2.temperature(1000.0).flag("-d"), history},
};

TEST(SensitivityMethods, OneTransposedSolveGivesThePerReactionSensitivities) {
  for (const MethodCase& c : closures) {
    SCOPED_TRACE(c.name);
    MethodRun fast = runMethod(c.run, c.dPdt, false);
    MethodRun reference = runMethod(c.run, c.dPdt, true);

    auto a = printedSensitivities(fast.out), b = printedSensitivities(reference.out);
    ASSERT_EQ(a.size(), 29u);
    ASSERT_EQ(b.size(), 29u);
    double largest = 0.0;
    for (const auto& [k, v] : b) largest = std::max(largest, std::fabs(v));
    for (const auto& [k, v] : b) EXPECT_NEAR(a[k], v, 1e-4 * largest) << "reaction " << k;

    // The ignition report: the same lines, the same values.
    Report ia = readReport(fast.dir + "/ignitionSensitivities.dat");
    Report ib = readReport(reference.dir + "/ignitionSensitivities.dat");
    ASSERT_EQ(ia.text, ib.text);
    for (size_t i = 0; i < ia.numbers.size(); i++) {
      ASSERT_EQ(ia.numbers[i].size(), 1u);
      EXPECT_NEAR(ia.numbers[i][0], ib.numbers[i][0], 1e-4 * largest) << i;
    }

    // The species report: the same blocks, titles and times. Its values are
    // compared with the exact derivative below: the forward difference of
    // the per-reaction method carries rounding that x / Y magnifies where a
    // mass fraction is small.
    Report sa = readReport(fast.dir + "/speciesSensitivities.dat");
    Report sb = readReport(reference.dir + "/speciesSensitivities.dat");
    ASSERT_EQ(sa.text, sb.text);
    for (size_t i = 0; i < sa.numbers.size(); i++) {
      ASSERT_EQ(sa.numbers[i].size(), sb.numbers[i].size()) << i;
      if (!sa.numbers[i].empty()) {
        EXPECT_EQ(sa.numbers[i][0], sb.numbers[i][0]) << i;
      }
    }
  }
}

TEST(SensitivityMethods, RightHandSidesAreTheResidualsExactDerivative) {
  // The residual is linear in a rate multiplier, so a difference with a
  // large step gives its derivative exactly, up to rounding of the order of
  // 1e-16 of the residual's terms: a bound relative to the reaction's own
  // right-hand side, plus rounding of the largest of all reactions' (which
  // varies with the last digits of the solution, hence of the band LU).
  for (const MethodCase& c : closures) {
    SCOPED_TRACE(c.name);
    SolvedRun run(c.run, c.dPdt);
    UserData* d = run.data;
    PointChemistry chem;
    ASSERT_EQ(evaluatePointChemistry(d, run.u.get(), &chem), 0);
    Vector F0 = solutionSized(d), F1 = solutionSized(d), b = solutionSized(d);
    ASSERT_EQ(residueKS(run.u.get(), F0.get(), d), 0);
    const double step = 0.5;
    double overall = 0.0;
    for (int k = 0; k < d->layout.nrxns; k++) {
      reactionRightHandSide(d, chem, run.u.get(), k, values(b));
      for (long i = 0; i < d->layout.NEQ; i++) overall = std::max(overall, std::fabs(values(b)[i]));
    }
    for (int k = 0; k < d->layout.nrxns; k++) {
      d->gas->setMultiplier(k, 1.0 + step);
      ASSERT_EQ(residueKS(run.u.get(), F1.get(), d), 0);
      d->gas->setMultiplier(k, 1.0);
      reactionRightHandSide(d, chem, run.u.get(), k, values(b));
      double largest = 0.0, worst = 0.0;
      for (long i = 0; i < d->layout.NEQ; i++) largest = std::max(largest, std::fabs(values(b)[i]));
      for (long i = 0; i < d->layout.NEQ; i++) {
        double exact = -(values(F1)[i] - values(F0)[i]) / step;
        worst = std::max(worst, std::fabs(values(b)[i] - exact));
      }
      EXPECT_LE(worst, 1e-9 * largest + 1e-13 * overall)
          << "reaction " << k << ", largest " << largest << " (of all " << overall << ")";
    }
  }
}

TEST(SensitivityMethods, SpeciesResponsesAreThoseOfTheExactRightHandSides) {
  // x_k solved in blocks against x_k from one solve of the exact derivative.
  // They differ by the rounding of the solves (measured: 4e-8 of the largest
  // entry); the species report's x / Y magnifies it where Y is small, in
  // either method.
  SolvedRun run(h2To1e2.temperature(1000.0).flag("-S"));
  UserData* d = run.data;
  SensitivityWork w;
  buildFactoredBandJacobian(d, run.u.get(), &w);
  ASSERT_NE(w.sensLS, nullptr);
  PointChemistry chem;
  ASSERT_EQ(evaluatePointChemistry(d, run.u.get(), &chem), 0);
  const int n = 5;
  std::vector<double> block(static_cast<size_t>(d->layout.NEQ) * n);
  for (int i = 0; i < n; i++)
    reactionRightHandSide(d, chem, run.u.get(), i, block.data() + i * d->layout.NEQ);
  ASSERT_EQ(lapackBandSolveBlock(w.sensLS.get(), w.sensJac.get(), block.data(), n), 0);
  Vector F1 = solutionSized(d), x = solutionSized(d);
  for (int k = 0; k < n; k++) {
    d->gas->setMultiplier(k, 2.0);
    ASSERT_EQ(residueKS(run.u.get(), F1.get(), d), 0);
    d->gas->setMultiplier(k, 1.0);
    N_VLinearSum(-1.0, F1.get(), 1.0, w.F0.get(), x.get());
    ASSERT_EQ(lapackBandSolveBlock(w.sensLS.get(), w.sensJac.get(), values(x), 1), 0);
    const double* xk = block.data() + k * d->layout.NEQ;
    double largest = 0.0, worst = 0.0;
    for (long i = 0; i < d->layout.NEQ; i++) {
      largest = std::max(largest, std::fabs(values(x)[i]));
      worst = std::max(worst, std::fabs(values(x)[i] - xk[i]));
    }
    EXPECT_LE(worst, 1e-6 * largest) << "reaction " << k;
    // S_k = x_tau / tau: within 1e-6 relative, or 1e-10 for an S_k near zero.
    const double tau = N_VGetArrayPointer(run.u.get())[d->layout.tauIndex];
    EXPECT_NEAR(xk[d->layout.tauIndex], values(x)[d->layout.tauIndex],
                1e-6 * std::fabs(values(x)[d->layout.tauIndex]) + 1e-10 * tau);
  }
}

TEST(SensitivityMethods, ColumnByColumnJacobianIsTheGroupedOne) {
  // In the sensitivity phase's band and in the wider one of the solve.
  for (bool imposed : {false, true}) {
    SolvedRun run(h2To1e2.temperature(1000.0).flag("-d", imposed), imposed ? history : "");
    UserData* d = run.data;
    for (int band : {sensitivityHalfBandwidth(d), solverHalfBandwidth(d)}) {
      SCOPED_TRACE(std::to_string(band) + (imposed ? " -d" : ""));
      SensitivityWork w;
      w.sensJac.reset(SUNBandMatrixStorage(d->layout.NEQ, band, band, 2 * band, d->sunctx.get()));
      Matrix byColumns(SUNBandMatrixStorage(d->layout.NEQ, band, band, 2 * band, d->sunctx.get()));
      w.F0 = solutionSized(d);
      w.Ftemp = solutionSized(d);
      w.utemp = solutionSized(d);
      w.scale = solutionSized(d);
      N_VConst(1.0, w.scale.get());
      ASSERT_EQ(residueKS(run.u.get(), w.F0.get(), d), 0);
      fillBandJacobian(d, run.u.get(), &w);
      ASSERT_EQ(
          fillBandJacobianByColumns(d, run.u.get(), w.F0.get(), w.scale.get(), byColumns.get()), 0);
      long differing = 0;
      for (sunindextype j = 0; j < d->layout.NEQ; j++) {
        for (sunindextype i = std::max<sunindextype>(0, j - band);
             i <= std::min<sunindextype>(d->layout.NEQ - 1, j + band); i++) {
          double a = SM_ELEMENT_B(w.sensJac.get(), i, j), b = SM_ELEMENT_B(byColumns.get(), i, j);
          if (std::fabs(a - b) > 1e-12 * std::max(1.0, std::fabs(a))) differing++;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

// The worst entry of jac (nv x nv, by columns) against central differences
// of `rates` about the state u: entries weighed by the size of their state
// variable, against the largest so weighed entry of their row, to keep the
// units of T and Y apart.
double worstAgainstDifferences(const std::vector<double>& u, const std::vector<double>& jac,
                               const std::function<void(const double*, double*)>& rates) {
  const int nv = static_cast<int>(u.size());
  auto typical = [&](int l) { return std::max(std::fabs(u[l]), 1e-8); };
  std::vector<double> rowScale(nv, 1e-300), up(nv), down(nv);
  for (int i = 0; i < nv; i++) {
    for (int l = 0; l < nv; l++) {
      rowScale[i] =
          std::max(rowScale[i], std::fabs(jac[i + static_cast<size_t>(l) * nv]) * typical(l));
    }
  }
  double worst = 0.0;
  for (int m = 0; m < nv; m++) {
    const double inc = 1e-5 * typical(m);
    std::vector<double> v = u;
    v[m] = u[m] + inc;
    rates(v.data(), up.data());
    v[m] = u[m] - inc;
    rates(v.data(), down.data());
    for (int i = 0; i < nv; i++) {
      double difference = (up[i] - down[i]) / (2 * inc);
      double error = std::fabs(jac[i + static_cast<size_t>(m) * nv] - difference);
      worst = std::max(worst, error * typical(m) / rowScale[i]);
    }
  }
  return worst;
}

// CVODE's right-hand side at (t, y).
void rightHandSide(UserData* d, double t, const double* y, double* ydot) {
  N_Vector yv = N_VMake_Serial(d->layout.neq, const_cast<double*>(y), d->sunctx.get());
  N_Vector dv = N_VMake_Serial(d->layout.neq, ydot, d->sunctx.get());
  ASSERT_EQ(residue(t, yv, dv, d), 0);
  N_VDestroy_Serial(yv);
  N_VDestroy_Serial(dv);
}

// The ignition run's sparse Jacobian at (t, y), whole: its sparse part
// plus its rank-one term.
std::vector<double> sparseIgnitionJacobian(UserData* d, double t, const std::vector<double>& y) {
  const int n = d->layout.neq;
  std::vector<double> rates(n), whole(static_cast<size_t>(n) * n, 0.0);
  rightHandSide(d, t, y.data(), rates.data());
  SUNMatrix J = sparseRankOneMatrix(n, 1, d->sunctx.get());
  N_Vector yv = N_VMake_Serial(n, const_cast<double*>(y.data()), d->sunctx.get());
  N_Vector fv = N_VMake_Serial(n, rates.data(), d->sunctx.get());
  EXPECT_EQ(ignitionJacobian(t, yv, fv, J, d, nullptr, nullptr, nullptr), 0);
  const SparseRankOneContent* m = sparseRankOne(J);
  const sunindextype* start = SUNSparseMatrix_IndexPointers(m->sparse);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) whole[i + static_cast<size_t>(j) * n] = m->c * m->u[i] * m->v[j];
    for (sunindextype at = start[j]; at < start[j + 1]; at++) {
      whole[SUNSparseMatrix_IndexValues(m->sparse)[at] + static_cast<size_t>(j) * n] +=
          SUNSparseMatrix_Data(m->sparse)[at];
    }
  }
  N_VDestroy_Serial(yv);
  N_VDestroy_Serial(fv);
  SUNMatDestroy(J);
  return whole;
}

// The analytic rate Jacobian against central differences of the rates, at
// states along the induction, for the three closures, a mechanism with
// falloff and three-body reactions, and rates at fixed pressures and a
// Chebyshev fit (which depend on the pressure itself, and so on T and Y at
// constant volume). Away from 1000 K, where the species' thermo polynomials
// meet and the rates have no derivative in T. Both forms: the whole matrix
// of the boundary value problem, and the ignition run's sparse matrix with
// its rank-one term against CVODE's right-hand side at the point's time.
TEST(RateJacobian, IsTheDerivativeOfTheReactorRates) {
  const std::vector<MethodCase> cases = {
      {"h2o2 constant pressure", h2To1e2.temperature(1050.0), ""},
      {"h2o2 constant volume", h2To1e2.flag("-v"), ""},
      {"h2o2 imposed pressure", h2To1e2.temperature(1050.0).flag("-d"), history},
      {"gri30 constant pressure", RunCase::griUsageExample(), ""},
      {"pressure-dependent rates, constant volume",
       h2To1e2.temperature(1050.0).mechanism(fixture("h2o2_pdep.yaml")).flag("-v"), ""},
      {"pressure-dependent rates, imposed pressure",
       h2To1e2.temperature(1050.0).mechanism(fixture("h2o2_pdep.yaml")).flag("-d"), history},
  };
  for (const MethodCase& c : cases) {
    PreparedRun run(c.run, c.dPdt);
    UserData* d = run.data;
    const int nv = d->layout.nvar, s = nv + 1;
    for (int h : {1, d->layout.npts / 2, d->layout.npts - 2}) {
      SCOPED_TRACE(std::string(c.name) + ", point " + std::to_string(h));
      // The point (its state and tau, whose time sets an imposed pressure) and its state.
      const std::vector<double> point(
          N_VGetArrayPointer(run.u.get()) + static_cast<long>(h) * s,
          N_VGetArrayPointer(run.u.get()) + static_cast<long>(h + 1) * s);
      const std::vector<double> u(point.begin(), point.begin() + nv);
      std::vector<double> rates(nv), jac(static_cast<size_t>(nv) * nv);
      const double P = pointPressure(d, h, point.data());
      pointRates(d, h, point.data(), rates.data());
      reactorRateJacobian(reactorOf(d), u[Layout::Tindex], u.data() + Layout::Yindex, P,
                          d->scratch.dPdt, rates.data(), jac.data());
      auto atPoint = [&](const double* v, double* r) {
        std::vector<double> at = point;
        std::copy(v, v + nv, at.begin());
        pointRates(d, h, at.data(), r);
      };
      EXPECT_LE(worstAgainstDifferences(u, jac, atPoint), 1e-5);  // measured: 5e-7 at most

      const double t = values(d->bvp.grid)[h] * d->bvp.tau;
      auto atTime = [&](const double* v, double* r) { rightHandSide(d, t, v, r); };
      EXPECT_LE(worstAgainstDifferences(u, sparseIgnitionJacobian(d, t, u), atTime), 1e-5);
    }
  }
}

// Newton's solution is the residual's: solved with the analytic rate
// derivatives or with differences of the rates, the same delay and the same
// sensitivities to the solve's tolerance (measured: KinSOL delays within
// 1e-15 relative, S_k within 4e-8 of the largest).
TEST(RateJacobian, SolvesAsTheDifferencesDo) {
  std::vector<MethodCase> cases = closures;
  cases.push_back(
      {"pressure-dependent rates", h2To1e2.mechanism(fixture("h2o2_pdep.yaml")).flag("-v"), ""});
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<bool, double> delay;
    std::map<bool, std::map<int, double>> S;  // by reaction, unrounded
    for (bool differences : {false, true}) {
      PreparedRun run(c.run, c.dPdt);
      run.data->scratch.rateDerivativesUnavailable = differences;
      Output out = captureOutput([&] {
        solveBoundaryValueProblem(run.data, &run.u);
        if (run.data->gates.bvpSuccess) runSensitivityAnalysis(run.data, run.u.get());
      });
      ASSERT_TRUE(run.data->gates.bvpSuccess) << out.out;
      EXPECT_EQ(run.data->scratch.rateDerivativesUnavailable, differences);
      delay[differences] = run.data->results.kinsolDelay.value();
      ASSERT_TRUE(run.data->results.ranked.has_value());
      for (const RankedSensitivity& r : *run.data->results.ranked) S[differences][r.reaction] = r.S;
    }
    EXPECT_NEAR(delay[false], delay[true], 1e-10 * delay[true]);
    double largest = 0.0;
    for (const auto& [k, v] : S[true]) largest = std::max(largest, std::fabs(v));
    ASSERT_EQ(S[false].size(), S[true].size());
    for (const auto& [k, v] : S[true]) EXPECT_NEAR(S[false][k], v, 1e-6 * largest) << k;
  }
}

// A diagonally dominant band matrix with random entries, and a copy.
void fillBand(SUNMatrix A, int band, std::mt19937* g) {
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  const sunindextype n = SM_COLUMNS_B(A);
  for (sunindextype j = 0; j < n; j++) {
    for (sunindextype i = std::max<sunindextype>(0, j - band);
         i <= std::min<sunindextype>(n - 1, j + band); i++) {
      SM_ELEMENT_B(A, i, j) = i == j ? 2.0 * band + 2.0 : r(*g);
    }
  }
}

void checkLapackBandSolves(const BandLapack& routines, const int n, const int band) {
  SUNContext ctx;
  ASSERT_EQ(SUNContext_Create(nullptr, &ctx), 0);
  std::mt19937 g(7);
  const int nrhs = 3;
  SUNMatrix A = SUNBandMatrixStorage(n, band, band, 2 * band, ctx);
  SUNMatrix copy = SUNBandMatrixStorage(n, band, band, 2 * band, ctx);
  fillBand(A, band, &g);
  SUNMatCopy(A, copy);
  N_Vector b = N_VNew_Serial(n, ctx), x = N_VNew_Serial(n, ctx), y = N_VNew_Serial(n, ctx);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  for (int i = 0; i < n; i++) NV_Ith_S(b, i) = r(g);

  SUNLinearSolver lapack = lapackBandSolver(b, A, ctx, routines);
  SUNLinearSolver sundials = SUNLinSol_Band(b, copy, ctx);
  ASSERT_EQ(SUNLinSolSetup(lapack, A), 0);
  ASSERT_EQ(SUNLinSolSetup(sundials, copy), 0);
  ASSERT_EQ(SUNLinSolSolve(lapack, A, x, b, 0.0), 0);
  ASSERT_EQ(SUNLinSolSolve(sundials, copy, y, b, 0.0), 0);
  for (int i = 0; i < n; i++) EXPECT_NEAR(NV_Ith_S(x, i), NV_Ith_S(y, i), 1e-14);

  // The transpose and a block, checked against a fresh copy of the matrix.
  SUNMatrix M = SUNBandMatrixStorage(n, band, band, 2 * band, ctx);
  std::mt19937 again(7);
  fillBand(M, band, &again);
  std::vector<double> t(N_VGetArrayPointer(b), N_VGetArrayPointer(b) + n);
  ASSERT_EQ(lapackBandSolveTransposed(lapack, A, t.data()), 0);
  std::vector<double> B(static_cast<size_t>(n) * nrhs);
  for (double& v : B) v = r(g);
  std::vector<double> X = B;
  ASSERT_EQ(lapackBandSolveBlock(lapack, A, X.data(), nrhs), 0);
  for (int i = 0; i < n; i++) {
    double mt = 0.0;  // (M^T t)_i
    for (int j = std::max(0, i - band); j <= std::min(n - 1, i + band); j++) {
      mt += SM_ELEMENT_B(M, j, i) * t[j];
    }
    EXPECT_NEAR(mt, NV_Ith_S(b, i), 1e-13);
    for (int c = 0; c < nrhs; c++) {
      double mx = 0.0;
      for (int j = std::max(0, i - band); j <= std::min(n - 1, i + band); j++) {
        mx += SM_ELEMENT_B(M, i, j) * X[c * n + j];
      }
      EXPECT_NEAR(mx, B[c * n + i], 1e-13);
    }
  }

  // A zero column: a recoverable factorisation failure, as SUNDIALS reports it.
  for (int i = 0; i < n; i++) {
    if (std::abs(i - 10) <= band) SM_ELEMENT_B(M, i, 10) = 0.0;
  }
  EXPECT_EQ(SUNLinSolSetup(lapack, M), SUNLS_LUFACT_FAIL);
  EXPECT_EQ(SUNLinSolLastFlag(lapack), 11);

  // Too little storage for LAPACK's factors: no solver.
  SUNMatrix narrow = SUNBandMatrixStorage(n, band, band, band, ctx);
  EXPECT_EQ(lapackBandSolver(b, narrow, ctx, routines), nullptr);

  SUNLinSolFree(lapack);
  SUNLinSolFree(sundials);
  for (SUNMatrix m : {A, copy, M, narrow}) SUNMatDestroy(m);
  for (N_Vector v : {b, x, y}) N_VDestroy_Serial(v);
  SUNContext_Free(&ctx);
}

// Both sets of band routines: the reference ones and this process's choice
// (OpenBLAS when installed); a band wider than LAPACK's block size (32) takes
// the blocked factorisation, on dgemm.
TEST(SensitivityMethods, LapackSolvesAgreeWithSundialsAndWithTheMatrix) {
  struct Shape {
    int n, band;
  };
  for (const BandLapack& routines : {referenceBandLapack(), bandLapack()}) {
    for (Shape shape : {Shape{60, 4}, Shape{400, 45}}) {
      SCOPED_TRACE((routines.library.empty() ? "reference LAPACK" : routines.library) + ", n " +
                   std::to_string(shape.n) + ", band " + std::to_string(shape.band));
      checkLapackBandSolves(routines, shape.n, shape.band);
    }
  }
}

// Many right-hand sides in blocks against dgbtrs one at a time, on factors
// with row interchanges: block heights that divide n or leave a remainder, a
// band wider than the matrix, unequal bands (no L, a diagonal) and one
// right-hand side.
TEST(BandBlockSolve, GivesTheSolutionsOfDgbtrs) {
  struct Shape {
    int n, kl, ku, nrhs;
  };
  for (const BandLapack& blas : {referenceBandLapack(), bandLapack()}) {
    for (Shape s :
         {Shape{60, 4, 4, 3}, Shape{64, 4, 4, 5}, Shape{400, 45, 45, 32}, Shape{7, 5, 5, 4},
          Shape{200, 3, 11, 9}, Shape{200, 11, 2, 9}, Shape{50, 1, 0, 2}, Shape{50, 0, 3, 2},
          Shape{20, 0, 0, 3}, Shape{90, 6, 6, 1}}) {
      SCOPED_TRACE((blas.library.empty() ? "reference" : blas.library) + ", n " +
                   std::to_string(s.n) + ", kl " + std::to_string(s.kl) + ", ku " +
                   std::to_string(s.ku) + ", nrhs " + std::to_string(s.nrhs));
      std::mt19937 g(11);
      std::uniform_real_distribution<double> r(-1.0, 1.0);
      const int ldab = 2 * s.kl + s.ku + 1;
      std::vector<double> ab(static_cast<size_t>(ldab) * s.n, 0.0);
      for (int j = 0; j < s.n; j++) {
        for (int i = std::max(0, j - s.ku); i <= std::min(s.n - 1, j + s.kl); i++) {
          // Small diagonal: the factorisation swaps rows.
          ab[s.kl + s.ku + i - j + static_cast<size_t>(j) * ldab] = i == j ? 0.1 * r(g) : r(g);
        }
      }
      std::vector<int> ipiv(s.n);
      int info = 0;
      blas.dgbtrf(&s.n, &s.n, &s.kl, &s.ku, ab.data(), &ldab, ipiv.data(), &info);
      ASSERT_EQ(info, 0);
      int swaps = 0;
      for (int j = 0; j < s.n; j++) swaps += ipiv[j] != j + 1;
      if (s.kl > 0) {
        EXPECT_GT(swaps, 0);
      }

      std::vector<double> B(static_cast<size_t>(s.n) * s.nrhs);
      for (double& v : B) v = r(g);
      std::vector<double> X = B, Y = B, work;
      bandBlockSolve(blas, s.n, s.kl, s.ku, ab.data(), ldab, ipiv.data(), X.data(), s.n, s.nrhs,
                     work);
      for (int c = 0; c < s.nrhs; c++) {
        const int one = 1;
        blas.dgbtrs("N", &s.n, &s.kl, &s.ku, &one, ab.data(), &ldab, ipiv.data(),
                    Y.data() + static_cast<size_t>(c) * s.n, &s.n, &info, 1);
        ASSERT_EQ(info, 0);
      }
      double largest = 0.0, worst = 0.0;
      for (size_t i = 0; i < X.size(); i++) {
        largest = std::max(largest, std::fabs(Y[i]));
        worst = std::max(worst, std::fabs(X[i] - Y[i]));
      }
      EXPECT_LE(worst, 1e-11 * largest);
    }
  }
}

// Which band routines this process uses, said in the test's output: OpenBLAS
// whenever Debian's serial build is installed, the sanitizer builds included
// (they load it without RTLD_DEEPBIND, which their runtime refuses).
TEST(BandLapack, ThisProcessUsesOpenBlasWhenInstalled) {
  const BandLapack& chosen = bandLapack();
  std::string which = chosen.library.empty() ? "reference LAPACK (" + chosen.why + ")"
                                             : "OpenBLAS, " + chosen.library;
  std::cout << "[ band LU  ] " << which << "\n";
  RecordProperty("band_lu", which);
  if (std::getenv("TAUSENS_REFERENCE_BAND_LU") != nullptr) {
    GTEST_SKIP() << "TAUSENS_REFERENCE_BAND_LU asks for the reference routines";
  }
  if (!fileExists(openBlasSerialLibrary())) {
    GTEST_SKIP() << openBlasSerialLibrary() << " is not installed: nothing to choose";
  }
  EXPECT_EQ(chosen.library, openBlasSerialLibrary()) << chosen.why;
  EXPECT_NE(chosen.dgbtrf, referenceBandLapack().dgbtrf);
}

TEST(BandLapack, FallsBackToTheReferenceRoutines) {
  const BandLapack reference = referenceBandLapack();
  struct Case {
    std::string path, why;
    double headroom = std::numeric_limits<double>::infinity();  // bytes the process can get
  };
  for (const Case& c :
       {Case{"", "no library named"},
        Case{"/nonexistent/libopenblas.so.0", "/nonexistent/libopenblas.so.0"},
        Case{"libm.so.6",
             "libm.so.6 lacks one of dgbtrf_, dgbtrs_, dswap_, dgemm_, dtrsm_, dtrmm_, dgetrf_, "
             "dgetrs_"},
        // OpenBLAS would wait for ever for its buffer.
        Case{openBlasSerialLibrary(), "less memory can be had than the 144 MB", 100e6}}) {
    SCOPED_TRACE(c.path);
    BandLapack r = loadBandLapack(c.path, c.headroom);
    EXPECT_EQ(r.dgbtrf, reference.dgbtrf);
    EXPECT_EQ(r.dgbtrs, reference.dgbtrs);
    EXPECT_EQ(r.library, "");
    EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
  }
}

// The whole program with OpenBLAS and with the reference routines chosen (by
// any value of the switch, a path included: it names no library): the same
// delays and S_k.
TEST(BandLapack, ProgramResultsDoNotDependOnTheBandRoutines) {
  if (bandLapack().library.empty()) {
    GTEST_SKIP() << "this process runs the reference routines (" << bandLapack().why
                 << "): there is no other set to compare them with";
  }
  const std::vector<std::string> args = RunCase::h2Air().endTime("1e-2").flag("-s");
  ToolResult openblas = runTool(args, scratchDir());
  ASSERT_EQ(openblas.status, 0) << openblas.err;
  std::map<int, double> s = printedSensitivities(openblas.out);
  ASSERT_FALSE(s.empty());
  double largest = 0.0;
  for (const auto& [k, v] : s) largest = std::max(largest, std::abs(v));
  for (const std::string library : {"", "/nonexistent/libopenblas.so.0"}) {
    SCOPED_TRACE("TAUSENS_REFERENCE_BAND_LU=" + library);
    ToolResult other = runTool(args, scratchDir(), {"TAUSENS_REFERENCE_BAND_LU=" + library});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, openblas.err);
    EXPECT_EQ(valueAfter(other.out, "\nIgnition Delay:"),
              valueAfter(openblas.out, "\nIgnition Delay:"));
    double tau = valueAfter(openblas.out, "KinSOL Ignition Delay:");
    EXPECT_NEAR(valueAfter(other.out, "KinSOL Ignition Delay:"), tau, 1e-5 * tau);
    std::map<int, double> t = printedSensitivities(other.out);
    ASSERT_EQ(t.size(), s.size());
    for (const auto& [k, v] : s) EXPECT_NEAR(t[k], v, 1e-4 * largest) << "reaction " << k;
  }
}

TEST(SensitivityMethods, DenseLuSolvesAsSundialsDoes) {
  SUNContext ctx;
  ASSERT_EQ(SUNContext_Create(nullptr, &ctx), 0);
  std::mt19937 g(3);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  const int n = 70;
  SUNMatrix A = SUNDenseMatrix(n, n, ctx), copy = SUNDenseMatrix(n, n, ctx);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) SM_ELEMENT_D(A, i, j) = r(g);
  }
  SUNMatCopy(A, copy);
  N_Vector b = N_VNew_Serial(n, ctx), x = N_VNew_Serial(n, ctx), y = N_VNew_Serial(n, ctx);
  for (int i = 0; i < n; i++) NV_Ith_S(b, i) = r(g);
  SUNLinearSolver lu = denseLuSolver(b, A, ctx), own = SUNLinSol_Dense(b, copy, ctx);
  ASSERT_EQ(SUNLinSolSetup(lu, A), 0);
  ASSERT_EQ(SUNLinSolSetup(own, copy), 0);
  ASSERT_EQ(SUNLinSolSolve(lu, A, x, b, 0.0), 0);
  ASSERT_EQ(SUNLinSolSolve(own, copy, y, b, 0.0), 0);
  for (int i = 0; i < n; i++) EXPECT_NEAR(NV_Ith_S(x, i), NV_Ith_S(y, i), 1e-11);

  for (int i = 0; i < n; i++) SM_ELEMENT_D(A, i, 5) = 0.0;
  EXPECT_EQ(SUNLinSolSetup(lu, A), SUNLS_LUFACT_FAIL);
  EXPECT_EQ(SUNLinSolLastFlag(lu), 6);

  SUNMatrix rectangular = SUNDenseMatrix(n, n - 1, ctx);
  EXPECT_EQ(denseLuSolver(b, rectangular, ctx), nullptr);

  SUNLinSolFree(lu);
  SUNLinSolFree(own);
  for (SUNMatrix m : {A, copy, rectangular}) SUNMatDestroy(m);
  for (N_Vector v : {b, x, y}) N_VDestroy_Serial(v);
  SUNContext_Free(&ctx);
}

TEST(SensitivityMethods, NanStopIsTheSameForBothMethods) {
  for (bool perReaction : {false, true}) {
    SCOPED_TRACE(perReaction ? "per reaction" : "transposed solve");
    SolvedRun run(h2To1e2.flag("-S"));
    NV_Ith_S(run.u.get(), run.data->layout.tauIndex) = NAN;
    std::string out = captureOutput([&] {
                        if (perReaction) {
                          runSensitivityAnalysisPerReaction(run.data, run.u.get());
                        } else {
                          runSensitivityAnalysis(run.data, run.u.get());
                        }
                      }).out;
    EXPECT_EQ(out,
              "\nRunning Sensitivity Analysis...\n\nNaN! Quitting Program! Try different "
              "tolerances!\n");
    EXPECT_FALSE(run.data->gates.sensSuccess);
    EXPECT_EQ(readFile(run.dir + "/ignitionSensitivities.dat"), "");
    EXPECT_EQ(readFile(run.dir + "/speciesSensitivities.dat"), "");
  }
}

// The sensitivity phase's S_k through the point-by-point factors against the
// band LU of the same Jacobian, on a converged solution of each reactor mode:
// as accurate, and the same to the band LU's rounding.
TEST(SensitivityMethods, PointFactorsGiveTheBandLusSensitivities) {
  for (const char* mode : {"", "-v", "-d"}) {
    SCOPED_TRACE(mode);
    const bool imposed = std::string(mode) == "-d";
    SolvedRun run(h2To1e2.temperature(1000.0).flag(mode, *mode != '\0'), imposed ? history : "");
    UserData* d = run.data;
    ASSERT_TRUE(d->gates.bvpSuccess);
    // The band LU, the point factors in the band's storage, the point matrix.
    enum { bandLu, pointsInBand, pointMatrix, methods };
    std::vector<double> S[methods];
    double residual[methods] = {0.0, 0.0, 0.0};
    Matrix J0;  // the band Jacobian itself, unfactored
    for (int m = 0; m < methods; m++) {
      SensitivityWork w;
      ASSERT_TRUE(createSensitivityWork(
          d, run.u.get(), &w, m == pointMatrix ? JacobianStorage::points : JacobianStorage::band));
      ASSERT_EQ(
          fillBandJacobianByColumns(d, run.u.get(), w.F0.get(), w.scale.get(), w.sensJac.get()), 0);
      if (m == bandLu) {
        J0.reset(SUNMatClone(w.sensJac.get()));
        SUNMatCopy(w.sensJac.get(), J0.get());
      }
      w.sensLS.reset(lapackBandSolver(w.F0.get(), w.sensJac.get(), d->sunctx.get(), bandLapack(),
                                      m == pointsInBand ? d->layout.pointSize() : 0));
      factorSensitivityWork(&w);
      EXPECT_EQ(lapackBandSolverByPoints(w.sensLS.get()), m != bandLu);
      PointChemistry chem;
      ASSERT_EQ(evaluatePointChemistry(d, run.u.get(), &chem), 0);
      std::vector<double> lambda(d->layout.NEQ, 0.0);
      d->layout.points(lambda.data()).tau(0) = 1.0;
      ASSERT_EQ(lapackBandSolveTransposed(w.sensLS.get(), w.sensJac.get(), lambda.data()), 0);
      // How far lambda is from solving J0^T lambda = e_tau.
      std::vector<double> r(d->layout.NEQ, 0.0);
      r[d->layout.tauIndex] = 1.0;
      const int band = static_cast<int>(SM_UBAND_B(J0.get()));
      for (long j = 0; j < d->layout.NEQ; j++) {
        for (long i = std::max<long>(0, j - band); i <= std::min<long>(d->layout.NEQ - 1, j + band);
             i++) {
          r[j] -= SM_ELEMENT_B(J0.get(), i, j) * lambda[i];
        }
        residual[m] = std::max(residual[m], std::fabs(r[j]));
      }
      S[m].assign(d->layout.nrxns, 0.0);
      adjointSensitivities(d, chem, run.u.get(), lambda.data(), S[m].data());
    }
    double largest = 0.0, worst = 0.0;
    for (int k = 0; k < d->layout.nrxns; k++) {
      largest = std::max(largest, std::fabs(S[bandLu][k]));
      worst = std::max(worst, std::fabs(S[pointsInBand][k] - S[bandLu][k]));
    }
    EXPECT_GT(largest, 0.1);
    // They differ by the band LU's rounding: its lambda leaves a residual 35
    // to 60 times the point factors' (measured).
    EXPECT_LE(residual[pointsInBand], residual[bandLu]);
    EXPECT_LE(worst, 2e-8 * largest);
    // The point matrix holds the same entries and takes the same factors.
    EXPECT_EQ(S[pointMatrix], S[pointsInBand]);
  }
}

// What the factors of J give: every S_k (one transposed solve) and the
// responses x_k of the first few reactions (-S's solve of a block).
struct Solved {
  std::vector<double> S, x;
};
constexpr int responses = 5;

Solved solveWith(SolvedRun& run, SUNLinearSolver LS, SUNMatrix J) {
  UserData* d = run.data;
  const Layout& L = d->layout;
  PointChemistry chem;
  EXPECT_EQ(evaluatePointChemistry(d, run.u.get(), &chem), 0);
  Solved r;
  std::vector<double> lambda(L.NEQ, 0.0);
  r.S.assign(L.nrxns, 0.0);
  L.points(lambda.data()).tau(0) = 1.0;
  EXPECT_EQ(jacobianSolveTransposed(LS, J, lambda.data()), 0);
  adjointSensitivities(d, chem, run.u.get(), lambda.data(), r.S.data());
  r.x.assign(static_cast<size_t>(L.NEQ) * responses, 0.0);
  for (int k = 0; k < responses; k++) {
    reactionRightHandSide(d, chem, run.u.get(), k, r.x.data() + static_cast<long>(k) * L.NEQ);
  }
  EXPECT_EQ(jacobianSolveBlock(LS, J, r.x.data(), responses), 0);
  return r;
}

// S_k through the Jacobian held as `choice` holds it: dense point blocks
// of differences, or sparse point blocks from the rate derivatives.
Solved sensitivitiesThroughBlocks(SolvedRun& run, LinearSolverChoice choice) {
  UserData* d = run.data;
  d->options.linearSolver = choice;
  SensitivityWork w;
  buildFactoredBandJacobian(d, run.u.get(), &w);
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(isSparsePointMatrix(w.sensJac.get()), choice == LinearSolverChoice::sparse);
  if (choice == LinearSolverChoice::sparse) {
    // The estimate the phase weighs beforehand holds the matrix and KLU's
    // factors, and not twice over.
    long length = 0, entries = 0;
    SUNMatSpace(w.sensJac.get(), &length, &entries);
    const double held =
        sizeof(double) * length + sizeof(int) * entries + sparsePointFactorBytes(w.sensLS.get());
    const double estimate = jacobianBlocksBytes(d, d->layout.npts, BlockUse::sensitivities);
    EXPECT_GE(estimate, held);
    EXPECT_LE(estimate, 2 * held);
  }
  return solveWith(run, w.sensLS.get(), w.sensJac.get());
}

// The Jacobian with every block D_h of point h >= 1 by central differences
// of point h's residual (steps of cbrt(eps) |u_m|, 1e-6 cbrt(eps) for a
// mass fraction at zero) and the rest exact, into a dense point matrix J.
void centralDifferenceJacobian(UserData* d, N_Vector u, SUNMatrix J) {
  const Layout& L = d->layout;
  const int s = L.pointSize();
  PointBlocks& b = pointBlocks(J);
  const auto state = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  const double* grid = values(d->bvp.grid);
  SUNMatZero(J);
  for (int r = 0; r < L.nvar; r++) b.factor(0)[r + r * s] = 1.0;
  b.factor(0)[L.tauIndex + L.tauIndex * s] = -1.0;
  // The point and the next one, whose tau its tau equation reads.
  std::vector<double> at(2 * s, 0.0), up(s), down(s);
  for (int h = 0; h < L.npts; h++) b.above[h] = h < L.npts - 1 ? 1.0 : 0.0;
  for (int h = 1; h < L.npts; h++) {
    for (int r = 0; r < L.nvar; r++) b.below[h * s + r] = -1.0 / (grid[h] - grid[h - 1]);
    auto residual = [&](double* f) {
      pointRates(d, h, at.data(), f);
      pointResidualFromRates(d, h, at.data(), state.point(h - 1), f, f);
      // The next tau's share is the coupling's, not the block's.
      if (h < L.npts - 1) f[L.tauIndex] = -at[L.tauIndex];
    };
    for (int m = 0; m < s; m++) {
      const double* point = state.point(h);
      const double inc = std::cbrt(machineEps) * (point[m] != 0.0 ? std::fabs(point[m]) : 1e-6);
      std::copy(point, point + (h < L.npts - 1 ? 2 * s : s), at.begin());
      at[m] = point[m] + inc;
      residual(up.data());
      at[m] = point[m] - inc;
      residual(down.data());
      for (int r = 0; r < s; r++) b.factor(h)[r + m * s] = (up[r] - down[r]) / (2 * inc);
    }
  }
}

// What J gives factored as dense point blocks.
Solved sensitivitiesThrough(SolvedRun& run, SUNMatrix J) {
  LinearSolver LS(lapackBandSolver(run.u.get(), J, run.data->sunctx.get()));
  EXPECT_EQ(SUNLinSolSetup(LS.get(), J), 0);
  return solveWith(run, LS.get(), J);
}

// The S_k of the sparse blocks against those of the residual's central
// differences, an oracle independent of the rate derivatives, on the same
// converged solution: for the three closures, falloff and three-body
// reactions (gri30.yaml) and rates that depend on the pressure itself.
// Measured: within 1.8e-10 of the largest S_k. The dense blocks' forward
// differences (the small mechanisms' path) are farther from it, by 1e-7 to
// 7e-5 of the largest (gri30 CH4/air): their increment of sqrt(eps) on a
// mass fraction far below it.
TEST(SparseBlocks, GiveTheResidualsSensitivities) {
  const RunCase gri = RunCase::griUsageExample();
  const std::vector<MethodCase> cases = {
      closures[0],
      closures[1],
      closures[2],
      {"gri30 constant pressure", gri, ""},
      {"gri30 constant volume", gri.flag("-v"), ""},
      {"gri30 imposed pressure", gri.endTime("1e-2").flag("-d"), history},
      {"gri30 CH4/air", gri.temperature(1400.0).composition("CH4:1,O2:2,N2:7.52").endTime("1e-2"),
       ""},
      {"pressure-dependent rates, constant volume",
       h2To1e2.temperature(1050.0).mechanism(fixture("h2o2_pdep.yaml")).flag("-v"), ""},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    SolvedRun run(c.run, c.dPdt);
    ASSERT_TRUE(run.data->gates.bvpSuccess);
    const Solved dense = sensitivitiesThroughBlocks(run, LinearSolverChoice::dense);
    const Solved sparse = sensitivitiesThroughBlocks(run, LinearSolverChoice::sparse);
    Matrix J(
        pointMatrix(run.data->layout.npts, run.data->layout.pointSize(), run.data->sunctx.get()));
    centralDifferenceJacobian(run.data, run.u.get(), J.get());
    const Solved central = sensitivitiesThrough(run, J.get());
    double largest = 0.0, worst = 0.0, worstDense = 0.0;
    for (size_t k = 0; k < central.S.size(); k++) {
      largest = std::max(largest, std::fabs(central.S[k]));
      worst = std::max(worst, std::fabs(sparse.S[k] - central.S[k]));
      worstDense = std::max(worstDense, std::fabs(sparse.S[k] - dense.S[k]));
    }
    EXPECT_GT(largest, 0.1);
    EXPECT_LE(worst, 1e-8 * largest);
    EXPECT_LE(worstDense, 1e-4 * largest);
    // -S's responses through the same factors (measured: within 5e-9 of the
    // largest entry).
    double largestX = 0.0, worstX = 0.0;
    for (size_t i = 0; i < central.x.size(); i++) {
      largestX = std::max(largestX, std::fabs(central.x[i]));
      worstX = std::max(worstX, std::fabs(sparse.x[i] - central.x[i]));
    }
    EXPECT_GT(largestX, 0.0);
    EXPECT_LE(worstX, 2e-8 * largestX);
  }
}

// A state that is not all numbers stops the phase through the sparse blocks
// as through the dense ones: one message, no sensitivity files.
TEST(SparseBlocks, NanStopsThePhaseAsTheDenseBlocksDo) {
  for (LinearSolverChoice choice : {LinearSolverChoice::dense, LinearSolverChoice::sparse}) {
    SCOPED_TRACE(linearSolverName(choice));
    SolvedRun run(h2To1e2.flag("-S"));
    run.data->options.linearSolver = choice;
    NV_Ith_S(run.u.get(), run.data->layout.tauIndex + run.data->layout.pointSize()) = NAN;
    std::string out = captureOutput([&] { runSensitivityAnalysis(run.data, run.u.get()); }).out;
    EXPECT_EQ(out,
              "\nRunning Sensitivity Analysis...\n\nNaN! Quitting Program! Try different "
              "tolerances!\n");
    EXPECT_FALSE(run.data->gates.sensSuccess);
    EXPECT_EQ(readFile(run.dir + "/ignitionSensitivities.dat"), "");
  }
}

// The S_k through the production weights are adjointSensitivities's, to
// rounding, for any lambda.
TEST(SparseBlocks, WeightsGiveTheAdjointsSensitivities) {
  for (const MethodCase& c : {closures[0], MethodCase{"gri30", RunCase::griUsageExample(), ""}}) {
    SCOPED_TRACE(c.name);
    PreparedRun run(c.run, c.dPdt);
    UserData* d = run.data;
    PointChemistry chem;
    ASSERT_EQ(evaluatePointChemistry(d, run.u.get(), &chem), 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(-1.0, 1.0);
    std::vector<double> lambda(d->layout.NEQ), S(d->layout.nrxns), byWeights(d->layout.nrxns);
    for (double& v : lambda) v = x(rng);
    adjointSensitivities(d, chem, run.u.get(), lambda.data(), S.data());
    adjointSensitivitiesByWeights(d, chem, run.u.get(), lambda.data(), byWeights.data());
    double largest = 0.0, worst = 0.0;
    for (int k = 0; k < d->layout.nrxns; k++) {
      largest = std::max(largest, std::fabs(S[k]));
      worst = std::max(worst, std::fabs(S[k] - byWeights[k]));
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(worst, 1e-12 * largest);
  }
}

}  // namespace
