// dPdt.dat: reading, validation and the evaluation rule of the history.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/diagnostics.h"

#include "pressure/pressure_history.h"
#include "core/input_limits.h"
#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// -P and -t are there to show that the history's values replace them.
const RunCase run = RunCase::h2Air().temperature(1000).pressure("7").endTime("5").flag("-d");

// A SUNDIALS context for the histories' columns.
struct SundialsContext {
  SUNContext ctx = nullptr;
  SundialsContext() { SUNContext_Create(nullptr, &ctx); }
  ~SundialsContext() { SUNContext_Free(&ctx); }
};

// Reads `text` as dPdt.dat in-process.
struct History {
  SundialsContext context;
  std::optional<PressureHistory> history;
  int result = 0;
  Output printed;
  explicit History(const std::string& text) {
    installDiagnostics();
    ScratchDirectory dir;
    writeFile(dir.file("dPdt.dat"), text);
    printed = dir.run([&] { history = readPressureHistory(context.ctx); });
    result = history ? 0 : -1;
  }
  std::pair<double, double> at(double t) {
    double P, dPdt;
    imposedPressureAt(history->table, t, &P, &dPdt);
    return {P, dPdt};
  }
};

TEST(PressureHistory, SeparatorsAndExtraFieldsDoNotChangeARow) {
  History h("0.0, 1.0, 0.0\n1.0 2.0 3.0 extra\n2.0\t,\t4.0\t,\t5.0,9,9\n");
  ASSERT_EQ(h.result, 0);
  EXPECT_EQ(h.history->table.nData, 3);
  EXPECT_EQ(h.at(1.0), std::make_pair(2.0 * 101325, 3.0 * 101325));
  EXPECT_EQ(h.history->endTime, 2.0);
  EXPECT_EQ(h.history->firstPressure, 101325.0);
}

TEST(PressureHistory, SplinesUpToTheLastTimeThenTheLastRowHeld) {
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
  EXPECT_EQ(h.at(2.5), std::make_pair(3.5 * 101325, 0.5 * 101325));
  EXPECT_EQ(h.at(1e9), std::make_pair(3.5 * 101325, 0.5 * 101325));
}

TEST(PressureHistory, EvaluationOutsideTheSplinesIsReportedNotAborted) {
  History h("0 1 0\n1 2 0\n2 3 0\n");
  ASSERT_EQ(h.result, 0);
  double P = 0.0;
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
  std::string longRow = "1.0 2.0 3.0" + std::string(3000, ' ') + "7 8 9\r\n";
  History h(longComment + "0 1 0\r\n" + longRow + "2 3 4\r\n");
  ASSERT_EQ(h.result, 0) << h.printed.out << h.printed.err;
  EXPECT_EQ(h.history->table.nData, 3);
  EXPECT_EQ(h.at(1.0), std::make_pair(2.0 * 101325, 3.0 * 101325));
}

TEST(PressureHistory, RowsAreCountedAndSkippedLinesAnnouncedThenTheRunUsesTheFile) {
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", "# history\n0 2 0\n\n1e-4 2 0\n2e-4 2 0\n3e-4 2 0\n4e-4 2 0\n");
  ToolResult r = runTool(run, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("No: of rows with numbers: 5\n"), 0u) << r.out;
  EXPECT_EQ(countLines(r.out, "Comment! Skip Line!"), 2);
  EXPECT_NE(r.out.find("\nP   :    2.026500e+05 Pa\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nt1  :    4.000000e-04 s\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nimposedPdt  : 1\n"), std::string::npos);
  EXPECT_NE(
      r.out.find("Grid for BVP deleted!\nP array deleted!\ndPdt array deleted!\nGas Deleted!\n"),
      std::string::npos)
      << r.out;
}

TEST(PressureHistory, MissingFileEndsTheRunWithoutUsageText) {
  std::string dir = scratchDir();
  ToolResult r = runTool(run, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "The dPdt.dat file wasn't found!\n");
  EXPECT_FALSE(fileExists(dir + "/output.dat"));
}

TEST(PressureHistory, FilesOutsideTheFormatAreRejectedBeforeTheEcho) {
  struct Case {
    std::string text, complaint;
  };
  const std::vector<Case> cases = {
      {"", "at least three data rows"},
      {"# only\n# comments\n", "at least three data rows"},
      {"0 1 0\n1 1 0\n", "at least three data rows"},
      {"0 1 0\n1 1 0\n1 1 0\n", "line 3: times must increase"},
      {"0 1 0\n2 1 0\n1 1 0\n", "line 3: times must increase"},
      {"# c\n0.5 1 0\n1 1 0\n2 1 0\n", "line 2: the first time is after 0 s"},
      {"0 1 0\n1 1\n2 1 0\n", "line 2: a data row needs three fields"},
      {"0 1 0\n\r\n1 1 0\n2 1 0\n", ""},  // a CRLF blank line is blank
      {"0 1 0\nabc def ghi\n2 1 0\n", "line 2: times must increase"},
      {std::string("0 1 0\n1 1 0\n2 1\0 0\n", 20), "line 3: a data row needs three fields"},
      // Values no reactor can follow.
      {"0 0 0\n1 1 0\n2 1 0\n", "line 1: the pressure must be a positive finite number of atm"},
      {"0 1 0\n1 -2 0\n2 1 0\n", "line 2: the pressure must be a positive"},
      {"0 1 0\n1 nan 0\n2 1 0\n", "line 2: the pressure must be a positive"},
      {"0 1 0\n1 inf 0\n2 1 0\n", "line 2: the pressure must be a positive"},
      {"0 1 0\n1 1e305 0\n2 1 0\n", "line 2: the pressure must be a positive"},
      {"-inf 1 0\n1 1 0\n2 1 0\n", "line 1: the time must be a finite number of seconds"},
      {"nan 1 0\n1 1 0\n2 1 0\n", "line 1: the time must be a finite"},
      {"0 1 0\n1 1 0\ninf 1 0\n", "line 3: the time must be a finite"},
      {"0 1 0\n1 1 nan\n2 1 0\n", "line 2: the pressure-rise rate must be a finite number"},
      {"0 1 0\n1 1 -inf\n2 1 0\n", "line 2: the pressure-rise rate must be a finite"},
      {"0 1 0\n1 1 1e305\n2 1 0\n", "line 2: the pressure-rise rate must be a finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string dir = scratchDir();
    writeFile(dir + "/dPdt.dat", c.text);
    ToolResult r = runTool(run, dir);
    EXPECT_EQ(r.signal, 0);
    if (c.complaint.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error: dPdt.dat"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Required inputs provided"), std::string::npos);
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

TEST(PressureHistory, FilesThatAreNotRegularOrTooLargeAreRejectedAtOnce) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string complaint;
  };
  const std::string notRegular = "Error: dPdt.dat: not a regular file";
  const std::vector<Case> cases = {
      {"endless device", [](auto& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       notRegular},
      {"random device", [](auto& p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); },
       notRegular},
      {"pipe without a writer", [](auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, notRegular},
      {"directory", [](auto& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, notRegular},
      {"one byte over the limit",
       [](auto& p) {
         writeFile(p, "0 1 0\n1 1 0\n2 1 0\n");
         ASSERT_EQ(truncate(p.c_str(), maxPressureHistoryBytes + 1), 0);
       },
       "Error: dPdt.dat: larger than the limit of 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    c.make(dir + "/dPdt.dat");
    Guard guard;
    guard.timeoutSeconds = 60;
    guard.addressSpaceBytes = 2L << 30;
    ToolResult r = runGuarded(run, dir, guard);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.complaint + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
  // The limit itself is accepted.
  std::string dir = scratchDir();
  std::string rows = "0 1 0\n1e-4 1 0\n2e-4 1 0\n";
  writeFile(dir + "/dPdt.dat", rows + std::string(maxPressureHistoryBytes - rows.size(), '\n'));
  ToolResult r = runTool(run, dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
