// dPdt.dat as the program meets it: counted and announced, refused with its
// line's problem before the echo, or refused at once when it is no regular
// file of a bounded size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/input_limits.h"
#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// -P and -t are there to show that the history's values replace them.
const RunCase run = RunCase::h2Air().temperature(1000).pressure("7").endTime("5").flag("-d");

TEST(PressureHistory, RowsAreCountedAndSkippedLinesAnnouncedThenTheRunUsesTheFile) {
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", "# history\n0 2 0\n\n1e-4 2 0\n2e-4 2 0\n3e-4 2 0\n4e-4 2 0\n");
  ToolResult r = runTool(run, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Position 0 means the count comes before anything else on standard output.
  EXPECT_EQ(r.out.find("No: of rows with numbers: 5\n"), 0u) << r.out;
  EXPECT_EQ(countLines(r.out, "Comment! Skip Line!"), 2);
  EXPECT_NE(r.out.find("\nP   :    2.026500e+05 Pa\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nt1  :    4.000000e-04 s\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nimposedPdt  : 1\n"), std::string::npos);
  // One search string over four lines fixes their order and lets nothing come between them.
  EXPECT_NE(
      r.out.find("Grid for BVP deleted!\nP array deleted!\ndPdt array deleted!\nGas Deleted!\n"),
      std::string::npos)
      << r.out;
}

TEST(PressureHistory, MissingFileEndsTheRunWithoutUsageText) {
  std::string dir = scratchDir();
  ToolResult r = runTool(run, dir);
  EXPECT_EQ(r.status, 255);
  // Equality with the whole output, not a search in it, is what rules out usage text and the echo
  // of the inputs.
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
    // Signal 0 separates a refusal by ordinary exit from a crash.
    EXPECT_EQ(r.signal, 0);
    // The accepted case leaves the loop body here, since the checks below expect a failed run and
    // a search for an empty complaint would match any text.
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
    // Creates the object at the given path. An ASSERT failing inside one of these lambdas returns
    // from the lambda alone, so the loop body still goes on to run the tool.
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
         // Starts with valid rows, then truncate extends the file to one byte past the limit; the
         // added range reads as zeros and need not be written out.
         writeFile(p, "0 1 0\n1 1 0\n2 1 0\n");
         ASSERT_EQ(truncate(p.c_str(), maxPressureHistoryBytes + 1), 0);
       },
       "Error: dPdt.dat: larger than the limit of 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    c.make(dir + "/dPdt.dat");
    // Bounds the damage if a file is opened and read after all: a pipe without a writer would
    // block until the 60 s run out, and an endless device would fill memory up to 2 GiB (2 << 30
    // bytes).
    Guard guard;
    guard.timeoutSeconds = 60;
    guard.addressSpaceBytes = 2L << 30;
    ToolResult r = runGuarded(run, dir, guard);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.complaint + "\n");
    // Nothing at all on standard output, so the refusal comes even before the rows are counted.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
  // The limit itself is accepted.
  std::string dir = scratchDir();
  std::string rows = "0 1 0\n1e-4 1 0\n2e-4 1 0\n";
  // Pads the three rows with newlines to exactly the limit. The padding reads as blank lines, so
  // the file stays valid in format and its size is the one thing put to the test.
  writeFile(dir + "/dPdt.dat", rows + std::string(maxPressureHistoryBytes - rows.size(), '\n'));
  ToolResult r = runTool(run, dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
