// Building the gas: mechanisms and their formats, the ignition temperature,
// the output files, and the failures a user can cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "cantera/base/Solution.h"
#include "cantera/thermo/ThermoPhase.h"
#include "mechanism/benchmark_mechanisms.h"
#include "support/cantera_reference.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// Runs the tool on small cases and checks its exit status, its two output streams and the files it
// leaves. Each run gets a scratch directory, so no case sees another's files. Expected numbers
// come from Cantera called in the test itself, and broken mechanisms are written on the spot or
// taken from fixtures. Many runs pass an end time of -1, which asks for no integration, as only
// the setup matters there.
TEST(GasSetup, IgnitionTemperatureIsOneFifthOfTheWayToCanterasEquilibrium) {
  for (const char* mode : {"HP", "UV"}) {
    auto gas = Cantera::newSolution("h2o2.yaml")->thermo();
    // The run below sets neither temperature nor pressure, so 1200 K and 101325 Pa (1 atm) must
    // stay equal to what RunCase::h2Air supplies.
    gas->setState_TPX(1200.0, 101325.0, h2AirComposition);
    // HP holds enthalpy and pressure, UV internal energy and volume; the run gets -v for UV only,
    // so that both sides hold the same quantities.
    gas->equilibrate(mode);
    // With an equilibrium at 3000 K this would be 1200 + 0.2 * 1800 = 1560 K.
    double expected = 1200.0 + 0.2 * (gas->temperature() - 1200.0);

    std::string dir = scratchDir();
    ToolResult r =
        runTool(RunCase::h2Air().endTime("-1").flag("-v", std::string(mode) == "UV"), dir);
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
  // The stale file tests emptying; speciesSensitivities.dat does not exist beforehand and tests
  // creation.
  writeFile(dir + "/ignitionSensitivities.dat", "old contents\n");
  ToolResult r = runTool(RunCase::h2Air().temperature(1000).endTime("-1"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  EXPECT_EQ(readFile(dir + "/speciesSensitivities.dat"), "");
  EXPECT_TRUE(fileExists(dir + "/output.dat"));
}

TEST(GasSetup, OneSpeciesMechanismGivesPointsOfThreeValues) {
  std::string dir = scratchDir();
  ToolResult r = runTool(
      RunCase::h2Air().temperature(1000).mechanism(fixture("argon.yaml")).composition("AR:1"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = splitLines(readFile(dir + "/output.dat"));
  // Stops the test here if lines are missing, as the indexing below would run past the end.
  ASSERT_GE(lines.size(), 3u);
  // Each column is 15 characters wide and ends in a tab. The three values of a point are
  // temperature, pressure and one species, with time in front, hence four columns.
  EXPECT_EQ(lines[0], "             #1\t              2\t              3\t              4\t");
  EXPECT_EQ(lines[1], "       #time(s)\t        Temp(K)\t   Pressure(Pa)\t             AR\t");
  EXPECT_EQ(lines[2], "   0.000000e+00\t   1.000000e+03\t   1.013250e+05\t   1.000000e+00\t");
}

TEST(GasSetup, FirstIdealGasPhaseIsTakenWhenTheFirstPhaseIsNotOne) {
  std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::h2Air()
                             .temperature(1000)
                             .mechanism(fixture("ideal_gas_second.yaml"))
                             .composition("AR:1")
                             .endTime("-1"),
                         dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // Falling back to a later phase is not an error: the status stays 0, but standard error must
  // name the phase passed over and the one used.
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
    // TMPDIR points at an empty directory of this run's own, so whatever the conversion leaves
    // behind shows up there.
    ToolResult r = runTool(RunCase::h2Air()
                               .temperature(1500)
                               .mechanism(fixture(file))
                               .composition("H2:2,O2:1,AR:7")
                               .endTime("-1"),
                           dir, {"TMPDIR=" + tmp});
    EXPECT_EQ(r.status, 0) << file << r.err;
    EXPECT_NE(r.out.find("Ignition Temperature:"), std::string::npos) << file;
    EXPECT_EQ(r.out.find("PASSED"), std::string::npos) << file;
    EXPECT_EQ(r.out.find("Mechanism contains"), std::string::npos) << file;
    // ls -A also lists hidden files, and test -z exits with 0 only if nothing was listed.
    EXPECT_EQ(system(("test -z \"$(ls -A '" + tmp + "')\"").c_str()), 0) << "temporary files left";
  }
}

// Rows fill the members in declared order, so one that sets ranCti must give env first, if only as
// {}.
struct SetupFailure {
  std::string name;
  RunCase run;
  std::string complaint;  // must appear on standard error
  std::vector<std::string> env = {};
  bool ranCti = false;  // a CTI file was run, which a note before the error says
};

TEST(GasSetup, FailuresEndWithAClearMessageAndStatus255) {
  std::string garbage = scratchDir() + "/garbage.yaml";
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after 8 of the 14 bytes.
  writeFile(garbage, std::string("\x89PNG\r\n\x1a\n\x00\x01\xff{[:", 14));
  std::string empty = scratchDir() + "/empty.yaml";
  writeFile(empty, "");
  std::string badCti = scratchDir() + "/bad.cti";
  writeFile(badCti, "this is not a mechanism(\n");
  std::string aDir = scratchDir() + "/mech.yaml";
  mkdir(aDir.c_str(), 0755);
  // CHEMKIN, which Cantera's YAML reader takes for a YAML scalar.
  std::string chemkin = scratchDir() + "/chem.inp";
  writeFile(chemkin, "! a comment first\n\nelements\nH O N\nend\nspecies\nH2 O2 N2\nend\n");
  // A species listed without thermodynamic data.
  std::string noThermo = scratchDir() + "/nothermo.yaml";
  std::string argon = readFile(fixture("argon.yaml"));
  // 13 is the length of "species: [AR]". If the fixture no longer held that text, find would
  // return npos and replace would throw.
  argon.replace(argon.find("species: [AR]"), 13, "species: [AR, AR2]");
  // The added entry has to continue the species list, so this relies on that list being the last
  // section of argon.yaml.
  writeFile(noThermo, argon + "- name: AR2\n  composition: {Ar: 2}\n");

  // Hydrogen on h2o2.yaml at 1000 K and 1 atm, without an end time.
  const RunCase h2 = RunCase::h2Air().temperature(1000).composition("H2:1").without("-t");
  // h2 is const, so a change made for one row cannot reach another. "emperature" lacks its first
  // letter to match either case.
  const std::vector<SetupFailure> cases = {
      {"unknown species", h2.composition("H2:1,XY:1"), "XY"},
      {"missing mechanism", h2.mechanism("nosuch.yaml"), "nosuch.yaml"},
      {"directory", h2.mechanism(aDir), "mech.yaml"},
      {"zero pressure", h2.pressure("0"), "positive"},
      {"negative temperature", h2.temperature("-5"), "emperature"},
      {"random bytes", h2.mechanism(garbage), "garbage.yaml"},
      {"empty file", h2.mechanism(empty), "empty.yaml"},
      {"no phases", h2.mechanism(fixture("no_phases.yaml")), "phase"},
      {"a CHEMKIN file", h2.mechanism(chemkin),
       "'" + chemkin +
           "' is a mechanism in CHEMKIN format, which tausens does not read: convert it to YAML "
           "with Cantera's ck2yaml"},
      {"a species without thermodynamic data", h2.mechanism(noThermo),
       "the species 'AR2' of '" + noThermo + "' has no thermodynamic data (no 'thermo' entry)"},
      {"not an ideal gas", h2.mechanism(fixture("not_ideal.yaml")).composition("C(gr):1"),
       "not an ideal gas"},
      {"cti that fails to convert", h2.mechanism(badCti), "bad.cti", {}, true},
      {"missing cti", h2.mechanism("nosuch.cti"), "nosuch.cti"},
      {"missing converter",
       h2.mechanism(fixture("onestep.cti")),
       "cti2yaml",
       {"PATH=/nonexistent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    ToolResult r = runTool(c.run, dir, c.env);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.signal, 0);
    std::string err = r.err;
    if (c.ranCti) {
      std::string note = "Note: running '" + badCti + "' as a Python program (cti2yaml)";
      // rfind with position 0 can match only at the start, so this is a starts-with test.
      EXPECT_EQ(err.rfind(note, 0), 0u) << err;
      // Drops the note's line so that the check for "Error:" applies to what follows. Without a
      // newline, npos + 1 wraps to 0 and the text stays whole.
      err = err.substr(err.find('\n') + 1);
    }
    EXPECT_EQ(err.rfind("Error:", 0), 0u) << r.err;
    EXPECT_NE(err.find(c.complaint), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
    EXPECT_EQ(r.out.find("Deleted"), std::string::npos);
    // The run must fail before it opens its outputs, so a bad mechanism leaves no output.dat
    // behind.
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

// The benchmarks' mechanisms (the cantera-adaptive-testing package) answer
// to their bare names, after the working directory and Cantera's data
// directory; a name with a directory part is a path only.
TEST(GasSetup, BenchmarkMechanismsAreFoundByNameLastOnTheSearchPath) {
  const std::string name = "gri-mech-55.yaml";
  const std::string& directory = benchmarkMechanismDirectory();
  ASSERT_FALSE(directory.empty()) << "deps/bootstrap.sh installs cantera-adaptive-testing";
  const std::string path = directory + "/" + name;
  ASSERT_TRUE(fileExists(path));
  const RunCase run = RunCase::h2Air().temperature(1000).mechanism(name).endTime("-1");

  std::string dir = scratchDir();
  ToolResult r = runTool(run, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The reference loads the mechanism by full path, so a bare name resolved to a different
  // mechanism would show as a different temperature.
  double expected = referenceIgnitionTemperature({path, h2AirComposition, 1000.0, 1.0, false});
  EXPECT_NEAR(valueAfter(r.out, "Ignition Temperature: "), expected, 1e-6 * expected);
  auto lines = splitLines(readFile(dir + "/output.dat"));
  ASSERT_GE(lines.size(), 1u);
  const size_t species = Cantera::newSolution(path, "", "none")->thermo()->nSpecies();
  // Time, temperature and pressure plus one column per species, each closed by a tab; for argon
  // alone that makes 4.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 3 + static_cast<long>(species));

  std::string here = scratchDir();
  // A different mechanism under the same name: the AR column below proves that the working
  // directory is searched first.
  writeFile(here + "/" + name, readFile(fixture("argon.yaml")));
  r = runTool(run.composition("AR:1"), here);
  ASSERT_EQ(r.status, 0) << r.err;
  lines = splitLines(readFile(here + "/output.dat"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "       #time(s)\t        Temp(K)\t   Pressure(Pa)\t             AR\t");

  // The new scratch directory holds no such file, so success here would mean the search path had
  // been used despite the "./".
  r = runTool(run.mechanism("./" + name), scratchDir());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("./" + name), std::string::npos) << r.err;
}

TEST(GasSetup, AnOutputFileThatCannotBeCreatedIsNamed) {
  for (const char* name : {"output.dat", "speciesSensitivities.dat"}) {
    std::string dir = scratchDir();
    // A directory in the file's place makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    mkdir((dir + "/" + name).c_str(), 0755);
    ToolResult r = runTool(RunCase::h2Air().temperature(1000).without("-t"), dir);
    EXPECT_EQ(r.status, 255) << name;
    EXPECT_NE(r.err.find(std::string("cannot create output file '") + name + "'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
  }
}

}  // namespace
