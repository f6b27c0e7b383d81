// Bad input and a hostile environment: every case ends with a defined status,
// a message naming the problem, no crash, and no silently cut output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cantera/base/global.h"
#include "core/output_commit.h"
#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/tool.h"
#include "support/user_directory.h"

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
  const std::string range =
      "Error: the total simulation time (-t) must be a number of seconds from 1e-12 to 1e+06 (or "
      "0 or less, for no integration), not ";
  const std::string absolute =
      "Error: the absolute tolerance (-a) must be a number from 1e-30 "
      "to 1e-06, not ";
  const std::string relative =
      "Error: the relative tolerance (-r) must be a number from 1e-15 "
      "to 0.001, not ";
  const std::string function =
      "Error: the function tolerance (-f) must be a number from 1e-30 "
      "to 0.001, not ";
  const std::vector<Fault> cases = {
      {"-T", "0", 255, temperature},
      {"-T", "-300", 255, temperature},
      {"-T", "nan", 255, temperature},
      {"-T", "inf", 255, temperature},
      {"-T", "hot", 255, "Error: -T takes a number of K (the initial temperature), not 'hot'\n"},
      {"-P", "0", 255, pressure},
      {"-P", "-1", 255, pressure},
      {"-P", "nan", 255, pressure},
      {"-P", "inf", 255, pressure},
      {"-P", "high", 255, "Error: -P takes a number of atm (the initial pressure), not 'high'\n"},
      {"-t", "nan", 255, time},
      {"-t", "inf", 255, time},
      {"-t", "-1", 0, ""},
      {"-t", "0", 0, "CVode() failed"},
      {"-c", "", 255, "Error: composition '': no species has a positive amount"},
      {"-c", "H2:-1,O2:1", 255, "(species 'H2'): amounts must be non-negative numbers"},
      {"-c", "H2,O2", 255, "expected species:amount pairs"},
      {"-c", ":", 255, "expected species:amount pairs"},
      // Documented ranges: CVODE and KINSOL take some of these and then fail, fall back to
      // their defaults, step for ever or accept any initial guess.
      {"-a", "0", 255, absolute},
      {"-a", "-1e-12", 255, absolute},
      {"-a", "1e-2", 255, absolute},
      {"-a", "1e-300", 255, absolute},
      {"-a", "nan", 255, absolute},
      {"-a", "1e-6", 0, ""},
      {"-r", "0", 255, relative},
      {"-r", "-1", 255, relative},
      {"-r", "1e-17", 255, relative},
      {"-r", "1", 255, relative},
      {"-r", "1e-3", 0, ""},
      {"-f", "-1", 255, function},
      {"-f", "0", 255, function},
      {"-f", "1e300", 255, function},
      {"-f", "inf", 255, function},
      {"-f", "1e-30", 0, ""},
      {"-t", "1e16", 255, range},
      {"-t", "1e50", 255, range},
      {"-t", "1e-300", 255, range},
      {"-t", "1e-12", 0, "Note: the mixture did not ignite before the end time (-t 1e-12 s)"},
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
  // Not even the lock: the run is refused before it computes anything.
  ToolResult r = runTool(RunCase::h2Air(), "/proc");
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err,
            "Error: cannot lock the working directory: cannot open '.tausens.lock': No such file "
            "or directory\n");
  EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);

  // A lock of this user's from earlier, in a directory that no longer takes
  // new files: the outputs cannot be created.
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  UserDirectory dir(nobodyUid);
  // The mechanism beside it: the user cannot read the library's data directory.
  writeFile(dir.path + "/h2o2.yaml", readFile(Cantera::findInputFile("h2o2.yaml")));
  writeFile(dir.path + "/.tausens.lock", "");
  ASSERT_EQ(chown((dir.path + "/.tausens.lock").c_str(), nobodyUid, nobodyUid), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
  Guard guard;
  guard.uid = nobodyUid;
  r = runGuarded(RunCase::h2Air(), dir.path, guard);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error: cannot create output file 'output.dat'"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{".tausens.lock", "h2o2.yaml"}));
}

TEST(Faults, FullDiskIsReportedWithStatus74AndLeavesTheEarlierResults) {
  const std::vector<std::string> files = {"ignitionSensitivities.dat", "output.dat",
                                          "speciesSensitivities.dat"};
  for (const auto& full : files) {
    SCOPED_TRACE(full);
    std::string dir = scratchDir();
    for (const auto& name : files) writeFile(dir + "/" + name, "earlier " + name + "\n");
    ToolResult r = runInChild(
        RunCase::h2Air().flags({"-s", "-S"}), dir, [] {}, outputOnFullDevice(full));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 74);
    EXPECT_NE(r.err.find("Error: writing '" + full + "' failed: No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Error: the results of this run are not kept, as not all of them could "
                         "be written; the earlier results in this directory are left as they "
                         "were\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Elapsed cpu time"), std::string::npos);
    // Nothing of the run replaces them, and nothing of it is left.
    for (const auto& name : files) {
      EXPECT_EQ(readFile(dir + "/" + name), "earlier " + name + "\n") << name;
    }
    EXPECT_EQ(listDir(dir), files);
  }
}

}  // namespace
