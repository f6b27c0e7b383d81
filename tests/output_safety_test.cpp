// Results are never lost or mixed: outputs replace earlier ones only when a
// run reaches its teardown, one run at a time per directory, an interrupted
// run leaves nothing of itself, and standard output and error are what they
// seem.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/guarded_run.h"
#include "support/tool.h"

namespace {

// Everything a run with -s writes.
const std::vector<std::string> outputs = {"ignitionSensitivities.dat", "output.dat",
                                          "sensitivities.csv", "speciesSensitivities.dat",
                                          "summary.json"};
// What a run without -s leaves: no sensitivities.csv, not even an earlier one.
const std::vector<std::string> withoutSensitivities = {"ignitionSensitivities.dat", "output.dat",
                                                       "speciesSensitivities.dat", "summary.json"};

std::vector<std::string> h2Run(std::vector<std::string> more = {}) {
  std::vector<std::string> args = {
      "-T", "1200", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76", "-t", "1e-3"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Earlier results in `dir`, as a finished run would have left them.
void plantEarlierResults(const std::string& dir) {
  for (const auto& name : outputs) writeFile(dir + "/" + name, "earlier " + name + "\n");
}

void expectEarlierResults(const std::string& dir) {
  for (const auto& name : outputs) {
    EXPECT_EQ(readFile(dir + "/" + name), "earlier " + name + "\n") << name;
  }
}

std::vector<std::string> with(std::vector<std::string> names,
                              const std::vector<std::string>& more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputSafety, RejectedRunsLeaveEarlierResultsAndNoTemporaryFiles) {
  // Both are refused by the equilibrium, after the output files have been opened.
  const std::vector<std::vector<std::string>> cases = {
      {"-T", "1e6", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1", "--force"},
      {"-T", "1e6", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1", "-v", "--force"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    std::string dir = scratchDir();
    plantEarlierResults(dir);
    ToolResult r = runTool(args, dir);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err.rfind("Error:", 0), 0u) << r.err;
    expectEarlierResults(dir);
    EXPECT_EQ(listDir(dir), with(outputs, {".tausens.lock"}));
  }
}

TEST(OutputSafety, AFinishedRunReplacesAllItsFilesAndPlantedSymlinks) {
  std::string dir = scratchDir();
  plantEarlierResults(dir);
  writeFile(dir + "/victim", "not tausens's\n");
  ASSERT_EQ(unlink((dir + "/output.dat").c_str()), 0);
  ASSERT_EQ(symlink("victim", (dir + "/output.dat").c_str()), 0);
  ASSERT_EQ(unlink((dir + "/speciesSensitivities.dat").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/x", (dir + "/speciesSensitivities.dat").c_str()), 0);
  ToolResult r = runTool(h2Run(), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/victim"), "not tausens's\n");
  struct stat st;
  ASSERT_EQ(lstat((dir + "/output.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir + "/output.dat").rfind("             #1\t", 0), 0u);
  // Without -s the sensitivity files are replaced by empty ones, as before.
  EXPECT_EQ(readFile(dir + "/ignitionSensitivities.dat"), "");
  ASSERT_EQ(lstat((dir + "/speciesSensitivities.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(readFile(dir + "/summary.json").rfind("{\n", 0), 0u);
  EXPECT_EQ(listDir(dir), with(withoutSensitivities, {".tausens.lock", "victim"}));
}

TEST(OutputSafety, ASecondRunInTheSameDirectoryIsRefusedBeforeTouchingAnything) {
  struct Case {
    std::string name;
    std::function<int(const std::string& lock)> occupy;  // returns a descriptor to close, or -1
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"another run holds the lock",
       [](const std::string& lock) {
         int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
         EXPECT_EQ(flock(fd, LOCK_EX), 0);
         return fd;
       },
       75,
       "Error: another tausens run is using this directory (it holds '.tausens.lock'); wait for "
       "it to end, or run in another directory\n"},
      {"the lock file is a directory",
       [](const std::string& lock) {
         EXPECT_EQ(mkdir(lock.c_str(), 0755), 0);
         return -1;
       },
       255, "Error: cannot lock the working directory: '.tausens.lock' is not a regular file\n"},
      {"the lock file is a symlink",
       [](const std::string& lock) {
         EXPECT_EQ(symlink("elsewhere", lock.c_str()), 0);
         return -1;
       },
       255, "Error: cannot lock the working directory: '.tausens.lock' is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    plantEarlierResults(dir);
    int held = c.occupy(dir + "/.tausens.lock");
    ToolResult r = runTool(h2Run({"-s"}), dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    expectEarlierResults(dir);
    EXPECT_EQ(listDir(dir), with(outputs, {".tausens.lock"}));
    if (held >= 0) {
      close(held);
      r = runTool(h2Run(), dir);
      EXPECT_EQ(r.status, 0) << "once the first run has ended";
    }
  }
}

TEST(OutputSafety, AnInterruptedRunLeavesEarlierResultsAndNoTemporaryFiles) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::string dir = scratchDir();
    plantEarlierResults(dir);
    // Long enough to be interrupted while it writes its outputs.
    StartedTool run = startTool({"-T", "1000", "-P", "1", "-m", "gri30.yaml", "-c",
                                 "H2:1,O2:1,N2:3.76", "-t", "1e-2", "-s", "-S"},
                                dir);
    ASSERT_TRUE(eventually([&] {
      for (const auto& name : listDir(dir)) {
        if (name.rfind(".output.dat.", 0) == 0 && !readFile(dir + "/" + name).empty()) return true;
      }
      return false;
    }));
    kill(run.pid, sig);
    ToolResult r = waitTool(run);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_NE(r.err.find("Interrupted by SIG"), std::string::npos) << r.err;
    expectEarlierResults(dir);
    EXPECT_EQ(listDir(dir), with(outputs, {".tausens.lock"}));
  }
}

struct Streams {
  std::string name;
  std::string stdio[3];
  std::vector<std::string> more;  // options added to the run
  int status;
  std::string err;  // on standard error, when it is open
};

TEST(OutputSafety, StandardStreamsThatAreClosedOrFullAreHandled) {
  const std::vector<Streams> cases = {
      {"full standard output",
       {"/dev/null", "/dev/full", "<capture>"},
       {},
       74,
       "Error: writing standard output failed: No space left on device; what the run printed is "
       "incomplete\n"},
      {"closed standard output", {"/dev/null", "", "<capture>"}, {}, 0, ""},
      // -t 0: CVODE's complaint goes to standard error.
      {"closed standard error", {"/dev/null", "<capture>", ""}, {"-t", "0"}, 0, ""},
      {"closed standard input", {"", "<capture>", "<capture>"}, {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    Guard guard;
    for (int fd = 0; fd < 3; fd++) guard.stdio[fd] = c.stdio[fd];
    ToolResult r = runGuarded(h2Run(c.more), dir, guard);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Every line of the time history is a table line: nothing printed lands in it.
    auto lines = splitLines(readFile(dir + "/output.dat"));
    ASSERT_GE(lines.size(), 3u);
    for (const auto& line : lines) {
      ASSERT_EQ(line.substr(0, 3), "   ") << line;
      ASSERT_EQ(line.back(), '\t') << line;
    }
    EXPECT_EQ(listDir(dir), with(withoutSensitivities, {".tausens.lock"}));
  }
}

}  // namespace
