// Bad input and a hostile environment: every case ends with a defined status,
// a message naming the problem, no crash, and no silently cut output.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/run_case.h"
#include "support/tool.h"

namespace {

struct Fault {
  std::string option, value;  // in place of the option's value in the H2/air case
  int status;
  std::string complaint;  // on standard error; empty: nothing there
};

TEST(Faults, CommandLineValuesOutOfRange) {
  const std::string temperature = "Error: the initial temperature must be a positive number of K";
  const std::string pressure = "Error: the initial pressure must be a positive number of atm";
  const std::string time = "Error: the total simulation time (-t) must be a finite number";
  const std::vector<Fault> cases = {
      {"-T", "0", 255, temperature},
      {"-T", "-300", 255, temperature},
      {"-T", "nan", 255, temperature},
      {"-T", "inf", 255, temperature},
      {"-T", "hot", 255, temperature},
      {"-P", "0", 255, pressure},
      {"-P", "-1", 255, pressure},
      {"-P", "nan", 255, pressure},
      {"-P", "inf", 255, pressure},
      {"-P", "high", 255, pressure},
      {"-t", "nan", 255, time},
      {"-t", "inf", 255, time},
      {"-t", "-1", 0, ""},
      {"-t", "0", 0, "CVode() failed"},
      {"-c", "", 255, "Error: composition '': no species has a positive amount"},
      {"-c", "H2:-1,O2:1", 255, "(species 'H2'): amounts must be non-negative numbers"},
      {"-c", "H2,O2", 255, "expected species:amount pairs"},
      {"-c", ":", 255, "expected species:amount pairs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " '" + c.value + "'");
    std::string dir = scratchDir();
    ToolResult r = runTool(RunCase::h2Air().set(c.option, c.value), dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.complaint.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
    }
    if (c.status == 255) {
      EXPECT_FALSE(fileExists(dir + "/output.dat"));
      EXPECT_EQ(r.out.find("Deleted"), std::string::npos);
    } else {
      EXPECT_EQ(readFile(dir + "/output.dat").back(), '\n');
      EXPECT_NE(r.out.find("Elapsed cpu time"), std::string::npos);
    }
  }
}

TEST(Faults, WorkingDirectoryWhereNothingCanBeCreated) {
  ToolResult r = runTool(RunCase::h2Air(), "/proc");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: cannot create output file 'output.dat'"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
}

TEST(Faults, FullDiskIsReportedWithStatus74AndTheOtherFilesStayComplete) {
  const std::vector<std::string> files = {"output.dat", "ignitionSensitivities.dat",
                                          "speciesSensitivities.dat"};
  for (const auto& full : files) {
    SCOPED_TRACE(full);
    std::string dir = scratchDir();
    ASSERT_EQ(symlink("/dev/full", (dir + "/" + full).c_str()), 0);
    ToolResult r = runTool(RunCase::h2Air().flags({"-s", "-S"}), dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 74);
    EXPECT_NE(r.err.find("Error: writing '" + full + "' failed: No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Elapsed cpu time"), std::string::npos);
    for (const auto& other : files) {
      if (other != full) {
        EXPECT_EQ(readFile(dir + "/" + other).back(), '\n') << other;
      }
    }
  }
}

}  // namespace
