// dPdt.dat read in-process and the evaluation rule of the history: the
// pressure floor alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/diagnostics.h"
#include "pressure/pressure_history.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// A SUNDIALS context for the histories' columns.
struct SundialsContext {
  SUNContext ctx = nullptr;
  SundialsContext() { SUNContext_Create(nullptr, &ctx); }
  ~SundialsContext() { SUNContext_Free(&ctx); }
};

// Reads `text` as dPdt.dat in-process.
struct History {
  // Declared before the history so that it is destroyed after it: members go in reverse order, and
  // the history's columns must be released while their context still exists.
  SundialsContext context;
  std::optional<PressureHistory> history;
  int result = 0;
  Output printed;
  // The scratch directory lasts only for this constructor; later evaluations work from the table
  // in memory. A refused file leaves the optional empty and the result at -1.
  explicit History(const std::string& text) {
    installDiagnostics();
    ScratchDirectory dir;
    writeFile(dir.file("dPdt.dat"), text);
    printed = dir.run([&] { history = readPressureHistory(context.ctx); });
    result = history ? 0 : -1;
  }
  // Needs a history that was read, so tests assert the result first. Returns Pa and Pa/s, the
  // file's atm times 101325.
  std::pair<double, double> at(double t) {
    double P, dPdt;
    imposedPressureAt(history->table, t, &P, &dPdt);
    return {P, dPdt};
  }
};

TEST(PressureHistory, SeparatorsAndExtraFieldsDoNotChangeARow) {
  // Commas, tabs and blanks separate fields alike, and whatever follows the third field is
  // ignored.
  History h("0.0, 1.0, 0.0\n1.0 2.0 3.0 extra\n2.0\t,\t4.0\t,\t5.0,9,9\n");
  ASSERT_EQ(h.result, 0);
  EXPECT_EQ(h.history->table.nData, 3);
  EXPECT_EQ(h.at(1.0), std::make_pair(2.0 * 101325, 3.0 * 101325));
  EXPECT_EQ(h.history->endTime, 2.0);
  EXPECT_EQ(h.history->firstPressure, 101325.0);
}

TEST(PressureHistory, SplinesUpToTheLastTimeThenTheLastRowHeld) {
  // The rates differ from the pressure's slopes on purpose: P climbs at 3 atm/s into t = 1 and at
  // 0.5 after it, while the row says 4, which is what must come back.
  History h("# t P dPdt\n0 1 0\n0.5 1.5 1\n1 3 4\n2 3.5 0.5\n");
  ASSERT_EQ(h.result, 0);
  for (auto row : {std::make_tuple(0.0, 1.0, 0.0), std::make_tuple(0.5, 1.5, 1.0),
                   std::make_tuple(1.0, 3.0, 4.0), std::make_tuple(2.0, 3.5, 0.5)}) {
    auto [t, p, r] = row;
    EXPECT_NEAR(h.at(t).first, p * 101325, 1e-9) << t;
    EXPECT_NEAR(h.at(t).second, r * 101325, 1e-9) << t;
  }
  // Monotone between points: no overshoot beyond the neighbours.
  for (double t = 0.0; t <= 2.0; t += 0.01) {
    EXPECT_LE(h.at(t).first, 3.5 * 101325 + 1e-6);
    EXPECT_GE(h.at(t).first, 1.0 * 101325 - 1e-6);
  }
  // Past the end the last rate is held as well, so it stays 0.5 atm/s although the pressure no
  // longer moves.
  EXPECT_EQ(h.at(2.5), std::make_pair(3.5 * 101325, 0.5 * 101325));
  EXPECT_EQ(h.at(1e9), std::make_pair(3.5 * 101325, 0.5 * 101325));
}

TEST(PressureHistory, EvaluationOutsideTheSplinesIsReportedNotAborted) {
  History h("0 1 0\n1 2 0\n2 3 0\n");
  ASSERT_EQ(h.result, 0);
  double P = 0.0;
  // GSL's default error handler aborts the process; here the call has to return, with NaN as the
  // pressure and the error on standard error.
  std::string err = captureOutput([&] { P = h.at(-1.0).first; }).err;
  EXPECT_TRUE(std::isnan(P));
  EXPECT_NE(err.find("GSL error"), std::string::npos) << err;
}

TEST(PressureHistory, ConstantHistoryIsConstantEverywhere) {
  History h("0 1 0\n1e-3 1 0\n2e-3 1 0\n3e-3 1 0\n");
  ASSERT_EQ(h.result, 0);
  for (double t : {0.0, 1e-4, 1.5e-3, 3e-3, 1.0}) {
    EXPECT_EQ(h.at(t), std::make_pair(101325.0, 0.0)) << t;
  }
}

TEST(PressureHistory, LongLinesAndCrlfLineEndsReadWhole) {
  std::string longComment = "#" + std::string(5000, 'c') + "\r\n";
  // A reader with a fixed buffer shorter than the line could take the trailing "7 8 9" for a row
  // of its own, which would upset the count and the order of times.
  std::string longRow = "1.0 2.0 3.0" + std::string(3000, ' ') + "7 8 9\r\n";
  History h(longComment + "0 1 0\r\n" + longRow + "2 3 4\r\n");
  ASSERT_EQ(h.result, 0) << h.printed.out << h.printed.err;
  EXPECT_EQ(h.history->table.nData, 3);
  EXPECT_EQ(h.at(1.0), std::make_pair(2.0 * 101325, 3.0 * 101325));
}

}  // namespace
