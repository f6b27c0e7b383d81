// The command line as a user meets it: rejections, the echo, option rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "run/parse_input.h"
#include "core/user_data.h"
#include "support/argv.h"
#include "support/run_case.h"
#include "support/scratch.h"
#include "support/fields.h"
#include "support/tool.h"

namespace {

// The whole text, compared for equality with standard output in the rejection tests below, so a
// new or reworded option in the tool has to be copied here character for character. Adjacent
// literals join without a separator, so a line split over several literals keeps its own blanks.
const std::string usage =
    "\nInputs either incomplete or wrong!\n"
    "\n-a <absolute tolerance for IVP>\n"
    "\n-r <relative tolerance for IVP>\n"
    "\n-f <function tolerance for BVP>\n"
    "\n-T <Initial Temperature in Kelvin>\n"
    "\n-P <Initial Pressure in atm>\n"
    "\n-m <mechanism file (YAML, or legacy CTI/XML)>\n"
    "\n-c <composition in mole fractions>\n"
    "\n--phi, --fuel, --oxidizer <instead of -c: equivalence ratio, fuel, oxidizer>\n"
    "\n-t <Total simulation time in seconds>\n"
    "\n-v :Enables constant volume simulation\n"
    "\n-s :Enables ignition delay sensitivity output\n"
    "\n-S :Enables species mass fraction sensitivity output (works only with -s)\n"
    "\n-d :Enables the pressure history of dPdt.dat (in the working directory)\n"
    "\n-g <solver steps between grid samples of the BVP (default 10)>\n"
    "\n--thermo :Enables sensitivities to the enthalpies of formation (works only with -s)\n"
    "\n--density-top <reactions in the sensitivity density file (default 20, 0 for all)>\n"
    "\n--method <bvp or adjoint: how -s finds the sensitivities (default bvp)>\n"
    "\n--linear-solver <dense, sparse, gmres or auto: the integration's linear solver and the "
    "boundary "
    "value Jacobian's blocks (default auto)>\n"
    "\nexample: <executable> -T 1200.0 -P 1.0 -m gri30.yaml -c H2:1.0,N2:3.76,O2:1.0 -t 1e-03\n"
    "\nRun 'tausens --help' for all options.\n";

// A case fills one of the two texts and leaves the other empty: message is expected on standard
// output ahead of the usage text, getoptComplaint on standard error.
struct Rejection {
  std::vector<std::string> args;
  std::string message;  // the line before the usage text; empty for getopt's own errors
  std::string getoptComplaint;
};

// The cases with missing options also fix the order of the checks: temperature, pressure,
// mechanism, composition, with the first one missing reported alone. With -T and -m only, both
// pressure and composition are absent and the message is the one about pressure.
TEST(CommandLine, RejectedCommandLinesPrintTheReasonAndTheUsageAndExit255) {
  const std::vector<Rejection> cases = {
      {{}, "Not specified initial Temperature! Exiting...\n", ""},
      {{"-t", "1e-3", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:1"},
       "Not specified initial Temperature! Exiting...\n",
       ""},
      {{"-T", "1000", "-m", "h2o2.yaml"}, "Not specified Pressure! Exiting...\n", ""},
      {{"-T", "1000", "-P", "1", "-c", "H2:1"}, "Not specified Mechanism! Exiting...\n", ""},
      {{"-T", "1000", "-P", "1", "-m", "h2o2.yaml"}, "Not specified Composition! Exiting...\n", ""},
      {{"-x", "-T", "1000"}, "", "invalid option -- 'x'"},
      {{"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c"},
       "",
       "option requires an argument -- 'c'"},
      {{"--sens", "-T", "1000"}, "", "unrecognized option '--sens'"},
  };
  for (const auto& c : cases) {
    std::string dir = scratchDir();
    ToolResult r = runTool(c.args, dir);
    SCOPED_TRACE(c.message + c.getoptComplaint);
    EXPECT_EQ(r.status, 255);
    // Equality, not a search: nothing may come before the reason or after the usage text, so no
    // part of the input echo either. For getopt's own errors message is empty and the usage text
    // stands alone.
    EXPECT_EQ(r.out, c.message + usage);
    if (c.getoptComplaint.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // Searched for rather than compared, because getopt puts the program's name in front of its
      // complaint.
      EXPECT_NE(r.err.find(c.getoptComplaint), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

// Keeps the printed example runnable: the command line is cut out of the usage text itself, not
// repeated here, so an example that goes stale fails this test.
TEST(CommandLine, TheUsageTextsExampleRunsAsPrinted) {
  ToolResult usageText = runTool({}, scratchDir());
  const std::string lead = "\nexample: <executable> ";
  size_t at = usageText.out.find(lead);
  ASSERT_NE(at, std::string::npos) << usageText.out;
  // Moves past the placeholder for the executable to the first option; the rest up to the line's
  // end is the argument list.
  at += lead.size();
  std::vector<std::string> args;
  // The words are split at blanks only, with no shell quoting, so the example must not contain a
  // quoted value or one with a blank in it.
  std::istringstream words(usageText.out.substr(at, usageText.out.find('\n', at) - at));
  for (std::string w; words >> w;) args.push_back(w);
  ToolResult r = runTool(args, scratchDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nIgnition Delay: "), std::string::npos);
}

// Builds the expected input echo from its first character to the blank line after "Proceeding...".
// The relative and function tolerances are fixed at their defaults, so it suits only runs without
// -r and -f, and it has no lines for --thermo or --density-top. P is in Pa although -P takes atm:
// -P 3 is 3 * 101325 = 303975 here.
std::string echo(double atol, double T0, double P, const std::string& mech, const std::string& comp,
                 double t1, int cv, int dpdt, int species) {
  // The two literal tolerances are padded by hand to 15 characters: after the blank that follows
  // the colon come three more, then the twelve of 1.000000e-14.
  return "Required inputs provided:\n\natol: " + e15(atol) + "\n\nrtol:    1.000000e-14\n" +
         "\nftol:    1.000000e-13\n\nT0  : " + e15(T0) + " K\n\nP   : " + e15(P) + " Pa\n" +
         "\nmech: " + mech + "\n\ncomp: " + comp + "\n\nt1  : " + e15(t1) + " s\n" +
         "\nconstantVolume  : " + std::to_string(cv) + "\n\nimposedPdt  : " + std::to_string(dpdt) +
         "\n\nwriteSpeciesSensitivities  : " + std::to_string(species) + "\nProceeding...\n\n";
}

TEST(CommandLine, UsageExampleIsEchoedWithDefaults) {
  std::string dir = scratchDir();
  ToolResult r = runTool(RunCase::griUsageExample(), dir);
  EXPECT_EQ(r.status, 0);
  std::string expected =
      echo(1e-14, 1200, 101325, "gri30.yaml", "H2:1.0,N2:3.76,O2:1.0", 1e-3, 0, 0, 0);
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  // The results must follow the echo directly, with no line in between; 22 is the length of
  // "Ignition Temperature: ".
  EXPECT_EQ(r.out.substr(expected.size(), 22), "Ignition Temperature: ");
}

// The repeated -a and -P must show their second values. The repeated -v must still read 1, which a
// toggle (0) or a counter (2) would not give, and -S is echoed as 1 even though -s is absent.
TEST(CommandLine, LastOptionWinsFlagsStickAndTDefaultsToTenSeconds) {
  std::string dir = scratchDir();
  // -t 0 keeps the run to set-up and teardown; the echo still shows the last values.
  ToolResult r = runTool({"-a", "1e-10", "-a", "1e-12", "-T", "900", "-P", "2", "-P", "3", "-m",
                          "h2o2.yaml", "-c", "H2:2,O2:1", "-S", "-v", "-v", "-t", "-1"},
                         dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find(echo(1e-12, 900, 303975, "h2o2.yaml", "H2:2,O2:1", -1, 1, 0, 1)), 0u)
      << r.out;

  // No -t at all, to see the default end time in the echo. The mixture is argon alone, which has
  // nothing to react, so the long simulated time brings no ignition to follow.
  r = runTool(RunCase::h2Air().temperature(900).composition("AR:1").without("-t"), dir);
  EXPECT_NE(r.out.find("\nt1  :    1.000000e+01 s\n"), std::string::npos) << r.out;
}

// A number parsed only as far as it goes would pass unnoticed: "12OO" would run at 12 K and "1,5"
// at 1 atm. The word must therefore be consumed to its end, and the message adds a hint where the
// leftover shows a known slip.
TEST(CommandLine, EveryNumberIsAWholeWordOrTheRunEndsNamingTheOptionAndTheWord) {
  struct Case {
    std::string option, word, err;  // err: "" when the run goes on
  };
  // These beginnings stop at the opening quote; each case appends the word, the closing quote, the
  // hint if there is one, and the newline. A word like "abc" or "1e-13.5" gets no hint.
  const std::string T = "Error: -T takes a number of K (the initial temperature), not '";
  const std::string P = "Error: -P takes a number of atm (the initial pressure), not '";
  const std::string t = "Error: -t takes a number of seconds (the total simulated time), not '";
  const std::vector<Case> cases = {
      {"-T", "12OO", T + "12OO': the letter O in place of a zero?\n"},
      {"-T", "1o00", T + "1o00': the letter O in place of a zero?\n"},
      {"-T", "1200K", T + "1200K': give the number alone, in K\n"},
      {"-T", "abc", T + "abc'\n"},
      {"-T", "", T + "'\n"},
      {"-T", " 1200", T + " 1200': without the blanks around it\n"},
      {"-T", "1200 ", T + "1200 ': without the blanks around it\n"},
      {"-P", "1atm", P + "1atm': give the number alone, in atm\n"},
      {"-P", "1,5", P + "1,5': a decimal point, not a comma\n"},
      {"-t", "1e-3s", t + "1e-3s': give the number alone, in seconds\n"},
      {"-a", "1e-12x",
       "Error: -a takes a number (the absolute tolerance of the time integration), not "
       "'1e-12x': give the number alone\n"},
      {"-r", "tight",
       "Error: -r takes a number (the relative tolerance of the time integration), not "
       "'tight'\n"},
      {"-f", "1e-13.5",
       "Error: -f takes a number (the residual-norm tolerance of the boundary value solve), not "
       "'1e-13.5'\n"},
      // Whole words in any form strtod reads.
      {"-T", "1.2e3", ""},
      {"-T", "+1200.", ""},
      {"-P", ".5", ""},
      {"-t", "1E-3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " '" + c.word + "'");
    std::string dir = scratchDir();
    // endTime is applied after set, so the -t cases hand it their own word again; the "-1" of the
    // other cases would otherwise replace the value under test. That -1 keeps accepted runs short,
    // as no time is left to integrate.
    ToolResult r = runTool(
        RunCase::h2Air().set(c.option, c.word).endTime(c.option == "-t" ? c.word : "-1"), dir);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      // An accepted number must pass silently too, without a warning.
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "rejected before the echo";
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

// The path names no mechanism, so the run fails, but only after the echo, which is where the cut
// can be seen. The newline right after the 999th letter proves that the rest of the 1200 is gone.
// The composition is not cut this way; see LongCompositionIsKeptWhole.
TEST(CommandLine, LongMechanismPathIsCutTo999Characters) {
  std::string dir = scratchDir();
  std::string path(1200, 'a');
  ToolResult r = runTool(
      RunCase::h2Air().temperature(1000).mechanism(path).composition("H2:1").without("-t"), dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nmech: " + std::string(999, 'a') + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("Error:"), std::string::npos);
}

// --phi/--fuel/--oxidizer: the alternative to -c.
TEST(CommandLine, MixtureByEquivalenceRatioIsEchoedAsMoleFractionsAndRunsLikeThem) {
  // Shared by both runs, so that the way the mixture is given is the only difference between them.
  const std::vector<std::string> base = {"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-t", "1e-3"};
  std::vector<std::string> args = base;
  // Mixes the two spellings, value as the next word and value after an equals sign, and gives the
  // options in another order than the usage text.
  for (const char* a : {"--fuel", "H2:1", "--phi=0.5", "--oxidizer", "O2:1,N2:3.76"}) {
    args.push_back(a);
  }
  std::string dir = scratchDir();
  ToolResult byPhi = runTool(args, dir);
  EXPECT_EQ(byPhi.status, 0) << byPhi.err;
  // phi 0.5: H2 : O2 = 1 : 1, with 3.76 N2 for each O2.
  double h2 = 1 / 5.76, n2 = 3.76 / 5.76;
  // The marker is 7 characters long, its leading newline included. The search for the line's end
  // starts at at + 1 because that leading newline would otherwise be found first.
  size_t at = byPhi.out.find("\ncomp: ");
  ASSERT_NE(at, std::string::npos) << byPhi.out;
  std::string comp = byPhi.out.substr(at + 7, byPhi.out.find('\n', at + 1) - at - 7);
  EXPECT_EQ(comp.substr(0, 3), "H2:") << comp;
  // In moles the mixture is 1 + 1 + 3.76 = 5.76, so H2 and O2 share the fraction 0.1736 and N2 has
  // 0.6528. The tolerance of 1e-15 asks for amounts echoed to full double precision; with fewer
  // digits the second run below would start from a slightly different mixture.
  EXPECT_NEAR(valueAfter(comp, "H2:"), h2, 1e-15) << comp;
  EXPECT_NEAR(valueAfter(comp, ",O2:"), h2, 1e-15) << comp;
  EXPECT_NEAR(valueAfter(comp, ",N2:"), n2, 1e-15) << comp;
  EXPECT_NE(readFile(dir + "/summary.json").find("\"composition\": \"" + comp + "\""),
            std::string::npos);

  // Feeds the echoed composition back through -c, which also shows that the echo is valid input as
  // it stands.
  std::vector<std::string> byComp = base;
  byComp.push_back("-c");
  byComp.push_back(comp);
  ToolResult r = runTool(byComp, scratchDir());
  EXPECT_EQ(r.status, 0);
  // The same run, up to the processor time on the last line.
  auto withoutTime = [](const std::string& out) { return out.substr(0, out.rfind("Elapsed")); };
  // Covers the echo as well as the results: a mixture given by --phi must not add or change a line
  // there.
  EXPECT_EQ(withoutTime(r.out), withoutTime(byPhi.out));
}

TEST(CommandLine, MixtureOptionsRejectedWithAMessageAndStatus255) {
  struct Case {
    std::vector<std::string> mixture;
    // Only the start is compared, as some messages go on after it: the one for the unknown species
    // XX ends its first line with a colon and leaves the details to what follows.
    std::string err;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {{"-c", "H2:1", "--phi", "1", "--fuel", "H2:1", "--oxidizer", "O2:1"},
       "Error: -c and --phi/--fuel/--oxidizer are alternatives"},
      {{"--fuel", "H2:1", "-c", "H2:1"}, "Error: -c and --phi/--fuel/--oxidizer are alternatives"},
      {{"--phi", "1", "--fuel", "H2:1"},
       "Error: --phi, --fuel and --oxidizer go together; missing: --oxidizer\n"},
      {{"--oxidizer", "O2:1"},
       "Error: --phi, --fuel and --oxidizer go together; missing: --phi --fuel\n"},
      {{"--phi", "0", "--fuel", "H2:1", "--oxidizer", "O2:1"},
       "Error: --phi must be a positive finite equivalence ratio, not '0'\n"},
      {{"--phi", "-1", "--fuel", "H2:1", "--oxidizer", "O2:1"},
       "Error: --phi must be a positive finite equivalence ratio, not '-1'\n"},
      {{"--phi", "nan", "--fuel", "H2:1", "--oxidizer", "O2:1"},
       "Error: --phi must be a positive finite equivalence ratio, not 'nan'\n"},
      {{"--phi", "inf", "--fuel", "H2:1", "--oxidizer", "O2:1"},
       "Error: --phi must be a positive finite equivalence ratio, not 'inf'\n"},
      {{"--phi", "1x", "--fuel", "H2:1", "--oxidizer", "O2:1"},
       "Error: --phi must be a positive finite equivalence ratio, not '1x'\n"},
      {{"--phi", "1", "--fuel", "XX:1", "--oxidizer", "O2:1"},
       "Error: the mixture of --phi 1 --fuel XX:1 --oxidizer O2:1:\n"},
      {{"--phi", "1", "--fuel", "H2:-1", "--oxidizer", "O2:1"}, "Error: composition 'H2:-1'"},
      // The value is the next word, whatever it is: here a fuel, not --thermo.
      {{"--phi", "1", "--fuel", "--thermo", "--oxidizer", "O2:1"},
       "Error: composition '--thermo': expected species:amount pairs"},
      {{"--phi", "1", "--fuel", "H2:1", "--oxidizer", "--density-top"},
       "Error: composition '--density-top': expected species:amount pairs"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-t", "1e-3"};
    // The other required options are complete and valid, so the mixture is the only possible
    // reason for the rejection.
    args.insert(args.end(), c.mixture.begin(), c.mixture.end());
    std::string dir = scratchDir();
    ToolResult r = runTool(args, dir);
    SCOPED_TRACE(c.err);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    // "Proceeding" closes the echo, so its absence shows that even mixtures whose species or
    // amounts are wrong are turned down before the run starts.
    EXPECT_EQ(r.out.find("Proceeding"), std::string::npos);
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

// getopt_long by itself accepts an unambiguous abbreviation, so "--ph" would pass for --phi; the
// tool must refuse it as an unknown word. These are complaints in getopt's wording, hence the
// usage text without a reason before it.
TEST(CommandLine, MixtureOptionsAreWholeWordsWithAnArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  };
  const std::vector<Case> cases = {
      {{"--ph", "1"}, "unrecognized option '--ph'"},
      {{"--phix", "1"}, "unrecognized option '--phix'"},
      {{"-T", "1000", "--phi"}, "option '--phi' requires an argument"},
  };
  for (const auto& c : cases) {
    ToolResult r = runTool(c.args, scratchDir());
    SCOPED_TRACE(c.complaint);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, usage);
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
  }
}

TEST(CommandLine, LongCompositionIsKeptWhole) {
  // 1200 leading zeros: cut at 999 characters the N2 amount would read as 0.
  std::string padded = "H2:2,O2:1,N2:" + std::string(1200, '0') + "3.76";
  std::string dir = scratchDir();
  ToolResult whole =
      runTool({"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", padded, "-t", "-1"}, dir);
  ToolResult plain = runTool(
      {"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76", "-t", "-1"}, dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("\ncomp: " + padded + "\n"), std::string::npos);
  // Exact equality holds because leading zeros do not change the number read: both runs start from
  // the same N2 amount. A lost 3.76 would leave the mixture undiluted and move the ignition
  // temperature.
  EXPECT_EQ(valueAfter(whole.out, "Ignition Temperature: "),
            valueAfter(plain.out, "Ignition Temperature: "));
}

}  // namespace

namespace {

// Found by fuzzing: a parse that stopped inside "-xy" left getopt pointing
// into the old arguments, which the next parse then read.
TEST(CommandLine, ParsingAgainAfterAnAbortedClusterStartsAfresh) {
  // Calls parseInput within the test process, unlike the tests that run the tool: getopt keeps its
  // position in static variables, so only a second parse in the same process can meet what the
  // first one left. The arguments and the UserData are fresh for each call and gone when it
  // returns.
  auto parse = [](const std::vector<std::string>& args, std::string* out) {
    Argv argv(args);
    std::unique_ptr<UserData> data = createUserData();
    int status = 0;
    *out = captureOutput([&] { status = parseInput(data.get(), argv.argc(), argv.argv()); }).out;
    return status;
  };
  std::string out;
  // The parse gives up at the unknown x with "yzw" still unread in the same word.
  EXPECT_EQ(parse({"-xyzw"}, &out), -1);
  // Only -c is missing here, so the complaint about the composition shows that these arguments
  // were read from the start; a leftover y would have ended the parse as an unknown option first.
  EXPECT_EQ(parse({"-T", "1000", "-P", "1", "-m", "h2o2.yaml"}, &out), -1);
  EXPECT_NE(out.find("Not specified Composition!"), std::string::npos) << out;
}

// Options that change nothing in the run they are given to: a note each,
// and the run goes on as without them.
TEST(CommandLine, OptionsWithoutEffectAreNoted) {
  struct Case {
    std::vector<std::string> more;
    std::string err;  // all of standard error; "": no such note
  };
  const std::string method =
      "Note: --method chooses how -s finds the sensitivities: without -s it has no effect\n";
  const std::string grid =
      "Note: -g sets the grid of the boundary value problem, which --method adjoint does not "
      "solve: it has no effect on the sensitivities\n";
  const std::string budget =
      "Note: --bvp-budget bounds the boundary value solve, which --method adjoint does not make: "
      "it has no effect\n";
  // Where both notes apply, the one on the grid comes first. Naming the default method explicitly
  // still earns the note when -s is absent.
  const std::vector<Case> cases = {
      {{"--method", "adjoint"}, method},
      {{"--method", "bvp"}, method},
      {{"-s", "--method", "adjoint", "-g", "3"}, grid},
      {{"-s", "--method", "adjoint", "--bvp-budget", "5"}, budget},
      {{"-s", "--method", "adjoint", "-g", "3", "--bvp-budget", "5"}, grid + budget},
      // Where they count: nothing.
      {{"-s", "-g", "3", "--bvp-budget", "5"}, ""},
      {{"-s", "--method", "adjoint"}, ""},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& w : c.more) words += w + " ";
    SCOPED_TRACE(words);
    const std::string dir = scratchDir();
    std::vector<std::string> args = RunCase::h2Air().endTime("1e-2");
    args.insert(args.end(), c.more.begin(), c.more.end());
    ToolResult r = runTool(args, dir);
    EXPECT_EQ(r.status, 0);
    if (c.err.empty()) {
      // Where no note is due, only its wording is ruled out, so other messages on standard error
      // do not fail the case; where one is due, it must be all there is.
      EXPECT_EQ(r.err.find("no effect"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    // Checked in all cases, since a note must not stop the run; the end time of 1e-2 s leaves room
    // for the mixture to ignite.
    EXPECT_NE(r.out.find("\nIgnition Delay:"), std::string::npos);
  }
}

}  // namespace
