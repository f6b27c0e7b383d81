// Mechanism files that would take unbounded memory or time: YAML alias bombs,
// and CTI files, which are Python programs run to convert them. Messages about
// a converted file name the user's file.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/input_limits.h"
#include "support/guarded_run.h"
#include "support/tool.h"

namespace {

// Read once, while the program's static objects are set up, and then extended with a different
// tail for each case of the alias test.
const std::string argon = readFile(fixture("argon.yaml"));

// `levels` anchors, each a list of `width` aliases of the one before.
std::string nestedAliases(int levels, int width) {
  // The base list holds ten plain scalars, and each later level multiplies by `width`. With 9
  // levels of 10, lol1 stands for 10 x 10 = 100 scalars and lol8 for 10^9, while the text grows by
  // just one short line per level.
  std::string text = "lol0: &lol0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i < levels; i++) {
    text += "lol" + std::to_string(i) + ": &lol" + std::to_string(i) + " [";
    for (int j = 0; j < width; j++)
      text += std::string(j ? ", " : "") + "*lol" + std::to_string(i - 1);
    text += "]\n";
  }
  return text;
}

TEST(MechanismSafety, YamlAliasesThatExpandBeyondTheBoundAreRefused) {
  struct Case {
    std::string name;
    std::string extra;  // appended to a working one-species mechanism
    bool refused;
  };
  // The flat counterpart of the nested bomb: 101 aliases of a 1000-item list stand for 101000
  // scalars, just past the 100000 that the message names. It shows that one level of aliasing is
  // counted too.
  std::string wide = "big: &big [";
  for (int i = 0; i < 1000; i++) wide += std::string(i ? "," : "") + "x";
  wide += "]\ncopies: [";
  for (int i = 0; i < 101; i++) wide += std::string(i ? "," : "") + "*big";
  wide += "]\n";
  const std::vector<Case> cases = {
      // About 10 kB standing for 10^9 nodes, under a key Cantera never reads.
      {"billion laughs", nestedAliases(9, 10) + "# " + std::string(9000, 'x') + "\n", true},
      {"one list copied 101 times", wide, true},
      {"a few aliases", "base: &base {a: 1, b: [1, 2, 3]}\nuses: [*base, *base, *base]\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    std::string mech = dir + "/mech.yaml";
    writeFile(mech, argon + c.extra);
    // Should the aliases be expanded after all, the run is to end at 60 s or 2 GiB (2L << 30
    // bytes) rather than use up the test machine.
    Guard guard;
    guard.timeoutSeconds = 60;
    guard.addressSpaceBytes = 2L << 30;
    // With -t at 0 or less there is no integration, so the accepted case costs little more than
    // loading the mechanism.
    ToolResult r =
        runGuarded({"-T", "1000", "-P", "1", "-m", mech, "-c", "AR:1", "-t", "-1"}, dir, guard);
    EXPECT_EQ(r.signal, 0);
    if (!c.refused) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 255);
    // rfind with position 0 matches at the very start or not at all, so nothing may be printed to
    // standard error before the error.
    EXPECT_EQ(r.err.rfind("Error:", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("refusing mechanism file '" + mech +
                         "': its YAML aliases stand for more than 100000 nodes"),
              std::string::npos)
        << r.err;
    // The refusal has to come before the run creates its output.
    EXPECT_FALSE(fileExists(dir + "/output.dat"));
  }
}

TEST(MechanismSafety, HostileCtiFilesAreRunUnderLimits) {
  struct Case {
    std::string name;
    std::string code;
    ConverterLimits limits;
    std::string complaint;
  };
  const ConverterLimits defaults;
  // Each variant tightens a single limit, so the complaint shows which one ended the script. A
  // sleeping script uses almost no processor time and must be caught by the wall clock; a busy
  // loop is caught by its processor time.
  ConverterLimits quick = defaults;
  quick.wallSeconds = 2;
  ConverterLimits thrifty = defaults;
  thrifty.cpuSeconds = 2;
  ConverterLimits small = defaults;
  small.fileBytes = 1 << 20;
  // The first script raises SystemExit with a string, which Python prints to standard error before
  // exiting with status 1. The conversion therefore fails, and the quoted output reveals the
  // (soft, hard) pairs in force.
  const std::vector<Case> cases = {
      {"reports its limits",
       "import resource as r\n"
       "raise SystemExit('limits %s %s %s' % (r.getrlimit(r.RLIMIT_CPU), "
       "r.getrlimit(r.RLIMIT_AS), r.getrlimit(r.RLIMIT_FSIZE)))\n",
       defaults, "limits (120, 125) (4294967296, 4294967296) (1073741824, 1073741824)"},
      {"sleeps", "import time\ntime.sleep(1000)\n", quick,
       "'cti2yaml' did not finish converting 'loop.cti' within 2 s and was stopped"},
      {"loops", "while True:\n    pass\n", thrifty,
       "'cti2yaml' was stopped converting 'loop.cti' after 2 s of processor time"},
      {"prints without end", "while True:\n    print('x' * 1000)\n", small,
       "bytes of its output left out]\nxxxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    // A temporary directory of its own for each case, so that anything left behind shows up in the
    // listing at the end.
    std::string tmp = scratchDir();
    writeFile(dir + "/loop.cti", c.code);
    RunHooks hooks;
    hooks.limits.converter = c.limits;
    ToolResult r = runInChild(
        {"-T", "1000", "-P", "1", "-m", "loop.cti", "-c", "H2:1"}, dir,
        [&] { setenv("TMPDIR", tmp.c_str(), 1); }, hooks);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("Note: running 'loop.cti' as a Python program (cti2yaml) to convert "
                          "it: a CTI file can do whatever you can, so use only ones you trust\n"
                          "Error:",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
    // The endless printer may write up to 1 MiB (1 << 20) before it is stopped, far more than may
    // reach the user.
    EXPECT_LT(r.err.size(), 20000u) << "the converter's output is quoted in part only";
    EXPECT_EQ(listDir(tmp), std::vector<std::string>{}) << "the private directory is removed";
  }
}

// A process that has ended, or that only waits to be reaped.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself contain ')', hence the last one. In "42
  // (sleep) Z 1" it is at index 9 and the state letter at 11. If the process no longer exists, the
  // file cannot be opened, the text is empty and npos means gone.
  size_t paren = text.rfind(')');
  return paren == std::string::npos || text.compare(paren + 2, 1, "Z") == 0;
}

TEST(MechanismSafety, AnInterruptionDuringAConversionEndsTheConverterAndItsChildren) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    std::string dir = scratchDir();
    std::string tmp = scratchDir();
    // Kept outside `dir` and `tmp`, whose exact contents are checked below. The script writes to a
    // .tmp name and renames it, so once `pids` exists it holds both numbers in full.
    std::string pids = scratchDir() + "/pids";
    // The converter starts a child of its own, says who they are, and waits.
    writeFile(dir + "/wait.cti",
              "import os, subprocess, time\n"
              "child = subprocess.Popen(['sleep', '1000'])\n"
              "with open('" +
                  pids +
                  ".tmp', 'w') as f:\n"
                  "    f.write('%d %d' % (os.getpid(), child.pid))\n"
                  "os.rename('" +
                  pids + ".tmp', '" + pids +
                  "')\n"
                  "time.sleep(1000)\n");
    Guard guard;
    guard.env = {"TMPDIR=" + tmp};
    guard.timeoutSeconds = 60;
    StartedTool run =
        startTool({"-T", "1000", "-P", "1", "-m", "wait.cti", "-c", "H2:1"}, dir, guard);
    // The signal must not be sent before the converter and its child are both running, or the test
    // would not cover ending them.
    ASSERT_TRUE(eventually([&] { return fileExists(pids); }));
    pid_t converter = 0, child = 0;
    std::istringstream(readFile(pids)) >> converter >> child;
    // A failed read would leave 0, and gone(0) is true because /proc/0 does not exist, so the
    // check on the processes would pass without testing anything.
    ASSERT_GT(converter, 0);
    ASSERT_GT(child, 0);
    // The signal goes to the tool's process alone, so the converter and its child end only if the
    // tool sees to it.
    kill(run.pid, sig);
    ToolResult r = waitTool(run);
    EXPECT_EQ(r.signal, 0);
    // Together with the signal of 0 above, this means the tool caught the signal and exited by
    // itself: 130 for SIGINT (2), 143 for SIGTERM (15).
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_NE(r.err.find("Interrupted by SIG"), std::string::npos) << r.err;
    EXPECT_TRUE(eventually([&] { return gone(converter) && gone(child); }, 10));
    EXPECT_EQ(listDir(tmp), std::vector<std::string>{}) << "the private directory is removed";
    // The lock file and the input remain, with no partial results beside them.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{".tausens.lock", "wait.cti"}));
  }
}

TEST(MechanismSafety, MessagesAboutAConvertedFileNameTheUsersFile) {
  struct Case {
    std::string file;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ideal_gas_second.cti", 0,
       "Note: the first phase of '" + fixture("ideal_gas_second.cti") +
           "', 'graphite', is of type 'fixed-stoichiometry'; using 'argon'"},
      {"not_ideal.cti", 255,
       "phase 'graphite' of '" + fixture("not_ideal.cti") +
           "' is of type 'fixed-stoichiometry', not an ideal gas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string tmp = scratchDir();
    ToolResult r =
        runTool({"-T", "1000", "-P", "1", "-m", fixture(c.file), "-c", "AR:1", "-t", "-1"},
                scratchDir(), {"TMPDIR=" + tmp});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Neither the temporary directory nor the converted file's name may appear, since the user
    // knows nothing of either.
    EXPECT_EQ(r.err.find(tmp), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("mechanism.yaml"), std::string::npos) << r.err;
  }
}

}  // namespace
