// -h, --help, --version and --limits: they answer on standard output and end
// the run with 0, only where they stand as options; every other command line
// is as before.
#include <gtest/gtest.h>

#include <sundials/sundials_config.h>

#include "cantera/base/config.h"
#include "support/guarded_run.h"
#include "support/tool.h"

namespace {

// One command line and its expected outcome. "usage" and "rejected" both end with status 255: the
// first prints the general line about incomplete or wrong inputs, the second does not and names
// the bad value instead. An empty complaint leaves stderr unchecked for these two.
struct InfoCase {
  std::vector<std::string> args;
  std::string answer;     // "help", "version", "limits", or how the ordinary parse ends
  std::string complaint;  // ordinary parse: getopt's, on stderr
};

TEST(InfoOptions, AnswerOnlyWhereTheyStandAsOptions) {
  // Put together from the macros this test is compiled with and compared as a whole, so a tool
  // built against other library versions than the test fails here.
  const std::string version = std::string("tausens ") + TAUSENS_VERSION + "\nbuilt with Cantera " +
                              CANTERA_VERSION + " and SUNDIALS " + SUNDIALS_VERSION + "\n";
  // The first information option standing as an option wins, whatever comes before it: a stray
  // word or the unknown -x does not stop it. An option that takes a value swallows the next word,
  // so in "-m --help" the mechanism is called "--help" and the run fails for its missing inputs.
  const std::vector<InfoCase> cases = {
      {{"--help"}, "help", ""},
      {{"--version"}, "version", ""},
      {{"-T", "1000", "-P", "1", "--help", "-m", "h2o2.yaml", "-c", "H2:1"}, "help", ""},
      {{"word", "--version", "--help"}, "version", ""},
      {{"-x", "--help"}, "help", ""},
      // The value of an option, after "--", or a longer or shorter word: as before.
      {{"-m", "--help"}, "usage", ""},
      {{"-T", "1000", "-P", "1", "-c", "H2:1", "-m", "--version"},
       "rejected",
       "Input file --version not found"},
      {{"--", "--help"}, "usage", ""},
      // Every option with a value takes the next word, whatever it is.
      {{"--fuel", "--help"}, "usage", ""},
      {{"--method", "--help"}, "rejected", "Error: --method must be bvp"},
      {{"--error-estimate", "--help"}, "rejected",
       "Error: --error-estimate must be auto or none, not '--help'"},
      {{"--linear-solver", "--version"}, "rejected",
       "Error: --linear-solver must be dense, sparse, gmres or auto, not '--version'"},
      {{"--density-top", "--limits"}, "rejected",
       "Error: --density-top must be a whole number of reactions (0 for all), not '--limits'"},
      {{"--phi", "--version"}, "rejected",
       "Error: --phi must be a positive finite equivalence ratio, not '--version'"},
      {{"--he"}, "usage", "unrecognized option '--he'"},
      {{"--helpme"}, "usage", "unrecognized option '--helpme'"},
      {{"--version=1"}, "usage", "unrecognized option '--version=1'"},
      // -h is --help, in a cluster too; as an option's value it is that value.
      {{"-h"}, "help", ""},
      {{"-T", "1000", "-vh", "-P", "1"}, "help", ""},
      {{"-h", "--version"}, "help", ""},
      {{"-m", "-h"}, "usage", ""},
      {{"-o", "-h", "-T", "1000"}, "usage", ""},
      {{"--limits", "--help"}, "limits", ""},
      {{"-T", "1000", "--limits", "-o", "out"}, "limits", ""},
      {{"--limit"}, "usage", "unrecognized option '--limit'"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    // A new directory for each case, so that the listing at the end shows what this run alone has
    // written.
    std::string dir = scratchDir();
    ToolResult r = runTool(c.args, dir);
    if (c.answer == "help") {
      EXPECT_EQ(r.status, 0);
      // rfind from position 0 can match only at the start, so this tests that the output begins
      // with the usage line.
      EXPECT_EQ(r.out.rfind("Usage: tausens -T K -P atm -m MECHANISM -c COMPOSITION", 0), 0u);
      for (const char* option : {"-a ",           "-r ",
                                 "-f ",           "-T ",
                                 "-P ",           "-m ",
                                 "-c ",           "-t ",
                                 "-v ",           "-s ",
                                 "-S ",           "-d ",
                                 "-g ",           "--thermo ",
                                 "--density-top", "-h, --help\n",
                                 "--version ",    "--phi ",
                                 "--fuel ",       "--oxidizer ",
                                 "-o ",           "-q, --quiet\n",
                                 "--force ",      "--limits ",
                                 "--method ",     "--linear-solver "}) {
        // The newline and two blanks tie the option to the start of its own line in the list; a
        // mention inside another option's description does not count.
        EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
      }
      EXPECT_NE(r.out.find("README.md"), std::string::npos);
      // This holds after the unknown -x too: once help is asked for, getopt's complaint about it
      // is not printed.
      EXPECT_EQ(r.err, "");
    } else if (c.answer == "version") {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, version);
      EXPECT_EQ(r.err, "");
    } else if (c.answer == "limits") {
      EXPECT_EQ(r.status, 0);
      // The temperature is null even in the case that gives -T 1000 before --limits, so options on
      // the same command line do not fill in the answer.
      EXPECT_EQ(r.out.rfind("{\n  \"T0_K\": null,\n", 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out.find("Usage: tausens"), std::string::npos);
      // Both sides are truth values: the general line must appear for "usage" and must be absent
      // for "rejected".
      EXPECT_EQ(r.out.find("\nInputs either incomplete or wrong!\n") != std::string::npos,
                c.answer == "usage");
      if (!c.complaint.empty()) {
        EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
      }
    }
    // A file that does not exist reads as an empty string, as the cases with an empty directory
    // show, so this accepts a missing history as well as an empty one.
    EXPECT_EQ(readFile(dir + "/output.dat"), "");
    EXPECT_FALSE(fileExists(dir + "/summary.json"));
    if (c.answer == "help" || c.answer == "version" || c.answer == "limits") {
      // Stricter than the two checks above: an answered request leaves nothing at all in the
      // directory, even where -o names an output.
      EXPECT_EQ(listDir(dir), std::vector<std::string>{}) << "not even the run lock";
    }
  }
}

}  // namespace
