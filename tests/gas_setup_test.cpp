// Building the gas: mechanisms and their formats, the ignition temperature,
// the output files, and the failures a user can cause.
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "cantera/base/Solution.h"
#include "cantera/thermo/ThermoPhase.h"
#include "support/tool.h"

namespace {

const std::vector<std::string> h2air = {"-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST(GasSetup, IgnitionTemperatureIsOneFifthOfTheWayToCanterasEquilibrium) {
  for (const char* mode : {"HP", "UV"}) {
    auto gas = Cantera::newSolution("h2o2.yaml")->thermo();
    gas->setState_TPX(1200.0, 101325.0, "H2:2,O2:1,N2:3.76");
    gas->equilibrate(mode);
    double expected = 1200.0 + 0.2 * (gas->temperature() - 1200.0);

    std::string dir = scratchDir();
    auto args = with(h2air, {"-T", "1200", "-t", "-1"});
    if (std::string(mode) == "UV") args.push_back("-v");
    ToolResult r = runTool(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    double printed = valueAfter(r.out, "Ignition Temperature: ");
    EXPECT_NEAR(printed, expected, 1e-6 * expected) << mode;
    char line[64];
    snprintf(line, sizeof line, "Ignition Temperature: %15.6e K", expected);
    EXPECT_EQ(countLines(r.out, line), 1) << r.out;
  }
}

TEST(GasSetup, OutputFilesAreCreatedOrEmptiedInEveryRunThatGetsThisFar) {
  std::string dir = scratchDir();
  writeFile(dir + "/ignitionSensitivities.dat", "old contents\n");
  ToolResult r = runTool(with(h2air, {"-T", "1000", "-t", "-1"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
  EXPECT_TRUE(fileExists(dir + "/output.dat"));
}

TEST(GasSetup, OneSpeciesMechanismGivesPointsOfThreeValues) {
  std::string dir = scratchDir();
  ToolResult r = runTool(
      {"-T", "1000", "-P", "1", "-m", fixture("argon.yaml"), "-c", "AR:1", "-t", "1e-3"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = splitLines(readFile(dir + "/output.dat"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "             #1\t              2\t              3\t              4\t");
  EXPECT_EQ(lines[1], "       #time(s)\t        Temp(K)\t   Pressure(Pa)\t             AR\t");
  EXPECT_EQ(lines[2], "   0.000000e+00\t   1.000000e+03\t   1.013250e+05\t   1.000000e+00\t");
}

TEST(GasSetup, FirstIdealGasPhaseIsTakenWhenTheFirstPhaseIsNotOne) {
  std::string dir = scratchDir();
  ToolResult r = runTool(
      {"-T", "1000", "-P", "1", "-m", fixture("ideal_gas_second.yaml"), "-c", "AR:1", "-t", "-1"},
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("first phase of '" + fixture("ideal_gas_second.yaml") +
                       "', 'graphite', is of type 'fixed-stoichiometry'; using 'argon'"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Ignition Temperature:"), std::string::npos);
}

TEST(GasSetup, LegacyCtiAndXmlMechanismsAreConvertedPrivatelyAndQuietly) {
  for (const char* file : {"onestep.cti", "onestep.xml"}) {
    std::string dir = scratchDir();
    std::string tmp = scratchDir();
    ToolResult r =
        runTool({"-T", "1500", "-P", "1", "-m", fixture(file), "-c", "H2:2,O2:1,AR:7", "-t", "-1"},
                dir, {"TMPDIR=" + tmp});
    EXPECT_EQ(r.status, 0) << file << r.err;
    EXPECT_NE(r.out.find("Ignition Temperature:"), std::string::npos) << file;
    EXPECT_EQ(r.out.find("PASSED"), std::string::npos) << file;
    EXPECT_EQ(r.out.find("Mechanism contains"), std::string::npos) << file;
    EXPECT_EQ(system(("test -z \"$(ls -A '" + tmp + "')\"").c_str()), 0) << "temporary files left";
  }
}

struct SetupFailure {
  std::string name;
  std::vector<std::string> args;
  std::string complaint;  // must appear on standard error
  std::vector<std::string> env = {};
  bool ranCti = false;  // a CTI file was run, which a note before the error says
};

TEST(GasSetup, FailuresEndWithAClearMessageAndStatus255) {
  std::string garbage = scratchDir() + "/garbage.yaml";
  writeFile(garbage, std::string("\x89PNG\r\n\x1a\n\x00\x01\xff{[:", 14));
  std::string empty = scratchDir() + "/empty.yaml";
  writeFile(empty, "");
  std::string badCti = scratchDir() + "/bad.cti";
  writeFile(badCti, "this is not a mechanism(\n");
  std::string aDir = scratchDir() + "/mech.yaml";
  mkdir(aDir.c_str(), 0755);

  const std::vector<SetupFailure> cases = {
      {"unknown species", {"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:1,XY:1"}, "XY"},
      {"missing mechanism",
       {"-T", "1000", "-P", "1", "-m", "nosuch.yaml", "-c", "H2:1"},
       "nosuch.yaml"},
      {"directory", {"-T", "1000", "-P", "1", "-m", aDir, "-c", "H2:1"}, "mech.yaml"},
      {"zero pressure", {"-T", "1000", "-P", "0", "-m", "h2o2.yaml", "-c", "H2:1"}, "positive"},
      {"negative temperature",
       {"-T", "-5", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:1"},
       "emperature"},
      {"random bytes", {"-T", "1000", "-P", "1", "-m", garbage, "-c", "H2:1"}, "garbage.yaml"},
      {"empty file", {"-T", "1000", "-P", "1", "-m", empty, "-c", "H2:1"}, "empty.yaml"},
      {"no phases",
       {"-T", "1000", "-P", "1", "-m", fixture("no_phases.yaml"), "-c", "H2:1"},
       "phase"},
      {"not an ideal gas",
       {"-T", "1000", "-P", "1", "-m", fixture("not_ideal.yaml"), "-c", "C(gr):1"},
       "not an ideal gas"},
      {"cti that fails to convert",
       {"-T", "1000", "-P", "1", "-m", badCti, "-c", "H2:1"},
       "bad.cti",
       {},
       true},
      {"missing cti", {"-T", "1000", "-P", "1", "-m", "nosuch.cti", "-c", "H2:1"}, "nosuch.cti"},
      {"missing converter",
       {"-T", "1000", "-P", "1", "-m", fixture("onestep.cti"), "-c", "H2:1"},
       "cti2yaml",
       {"PATH=/nonexistent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    ToolResult r = runTool(c.args, dir, c.env);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.signal, 0);
    std::string err = r.err;
    if (c.ranCti) {
      std::string note = "Note: running '" + c.args[5] + "' as a Python program (cti2yaml)";
      EXPECT_EQ(err.rfind(note, 0), 0u) << err;
      err = err.substr(err.find('\n') + 1);
    }
    EXPECT_EQ(err.rfind("Error:", 0), 0u) << r.err;
    EXPECT_NE(err.find(c.complaint), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
    EXPECT_EQ(r.out.find("Deleted"), std::string::npos);
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

TEST(GasSetup, AnOutputFileThatCannotBeCreatedIsNamed) {
  for (const char* name : {"output.dat", "speciesSensitivities.dat"}) {
    std::string dir = scratchDir();
    mkdir((dir + "/" + name).c_str(), 0755);
    ToolResult r = runTool(with(h2air, {"-T", "1000"}), dir);
    EXPECT_EQ(r.status, 255) << name;
    EXPECT_NE(r.err.find(std::string("cannot create output file '") + name + "'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
  }
}

}  // namespace
