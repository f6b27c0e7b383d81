// -o DIR and -q / -qq, in every mode: the files a run in the working
// directory writes, written into DIR instead (created, with the lock there),
// the working directory untouched; under -q standard output holds only the
// results, under -qq nothing, and standard error only the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

const std::string history = "# t P dPdt\n0 1 0\n5e-3 1.5 100\n1e-2 2 100\n";

// A directory with dPdt.dat, which -d reads from the working directory.
std::string workingDirectory() {
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", history);
  return dir;
}

// What -q keeps of a run's standard output: the delays, the skip line and
// the ranked blocks (each after its empty line).
std::string resultsOf(const std::string& out) {
  static const std::regex row(" +[0-9]+ .*");
  std::string kept;
  bool inBlock = false;
  for (const auto& line : splitLines(out)) {
    inBlock = (inBlock && std::regex_match(line, row)) || line.rfind("Top ", 0) == 0;
    if (line.rfind("Top ", 0) == 0) kept += "\n";
    if (inBlock || line.rfind("Ignition Delay:", 0) == 0 ||
        line.rfind("KinSOL Ignition Delay:", 0) == 0 ||
        line.find(": skipping the boundary value solve") != std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

// What -qq keeps of standard error: the lines that are not notes or warnings.
std::string errorsOf(const std::string& err) {
  std::string kept;
  for (const auto& line : splitLines(err)) {
    if (line.rfind("Note:", 0) != 0 && line.rfind("Warning:", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// A file as compared between two runs: summary.json without its timings.
std::string comparable(const std::string& path) {
  std::string text = readFile(path);
  if (path.size() < 12 || path.substr(path.size() - 12) != "summary.json") return text;
  auto j = nlohmann::json::parse(text);
  // The times and the run's own id differ from run to run.
  for (const char* key : {"wall_time_s", "cpu_time_s", "run_id"}) j.erase(key);
  return j.dump();
}

std::string withoutTiming(const std::string& out) { return out.substr(0, out.rfind("Elapsed")); }

struct Mode {
  std::string name;
  RunCase run;
};

TEST(OutputDirectory, EveryModeWritesTheSameFilesIntoDirAndQuietKeepsTheResults) {
  const RunCase base = RunCase::h2Air().temperature(1000).endTime("1e-2");
  const std::vector<Mode> modes = {
      {"constant pressure", base},
      {"constant volume", base.flag("-v")},
      {"pressure history", base.flag("-d")},
      {"sensitivities", base.flag("-s")},
      {"species sensitivities", base.flags({"-s", "-S"})},
      {"constant volume sensitivities", base.flags({"-s", "-v"})},
      {"pressure history sensitivities", base.flags({"-s", "-S", "-d"})},
      {"thermochemistry", base.flags({"-s", "--thermo"})},
      {"everything", base.flags({"-s", "-S", "-d", "--thermo"})},
      {"no ignition", base.endTime("2e-5").flag("-s")},
      {"no heat release", base.composition("H2:1").flag("-s")},
      {"no integration", base.endTime("-1").flag("-s")},
  };
  const std::string sub = "out/runs/a";
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    std::string plain = workingDirectory();
    ToolResult ref = runTool(m.run, plain);
    ASSERT_EQ(ref.status, 0) << ref.err;
    for (const std::string quiet : {"", "-q", "-qq", "--quiet"}) {
      SCOPED_TRACE("'" + quiet + "'");
      std::string cwd = workingDirectory();
      RunCase run = m.run.set("-o", sub).flag(quiet, !quiet.empty());
      ToolResult r = runTool(run, cwd);
      EXPECT_EQ(r.status, ref.status);
      if (quiet.empty()) {
        std::string echo = withoutTiming(ref.out);
        echo.insert(echo.find("Proceeding...\n"), "\noutputDirectory  : " + sub + "\n");
        EXPECT_EQ(withoutTiming(r.out), echo);
        EXPECT_EQ(r.err, ref.err);
      } else if (quiet == "-qq") {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, errorsOf(ref.err));
      } else {
        EXPECT_EQ(r.out, resultsOf(ref.out));
        EXPECT_EQ(r.err, ref.err);
      }
      EXPECT_EQ(listDir(cwd), (std::vector<std::string>{"dPdt.dat", "out"}));
      std::vector<std::string> files = listDir(plain);
      files.erase(std::find(files.begin(), files.end(), "dPdt.dat"));
      EXPECT_EQ(listDir(cwd + "/" + sub), files) << "the lock too";
      for (const auto& name : files) {
        EXPECT_EQ(comparable(cwd + "/" + sub + "/" + name), comparable(plain + "/" + name)) << name;
      }
    }
    // Such a block holds at least the delay of a run that ignites.
    if (m.name.find("no ") != 0) {
      EXPECT_NE(resultsOf(ref.out).find("Ignition Delay:"), std::string::npos);
    }
  }
}

TEST(OutputDirectory, QuietRejectionsSayWhyOnStandardError) {
  const std::string pointer = "Run 'tausens --help' for all options.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-q", "-T", "1000"}, "Not specified Pressure! Exiting...\n" + pointer},
      {{"-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-qq"},
       "Not specified Composition! Exiting...\n" + pointer},
      // -q after the rejected option still counts.
      {{"-x", "-T", "1000", "-q"}, "invalid option -- 'x'\n" + pointer},
      {{"--sens", "--quiet"}, "unrecognized option '--sens'\n" + pointer},
      {{"-qq", "-T", "1e3K"},
       "Error: -T takes a number of K (the initial temperature), not '1e3K': give the number "
       "alone, in K\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ToolResult r = runTool(c.args, scratchDir());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // getopt's complaints start with the program's path.
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err) << r.err;
  }
}

TEST(OutputDirectory, IsLockedCreatedOrRefusedAndTheHistoryStaysInTheWorkingDirectory) {
  const RunCase run = RunCase::h2Air().temperature(1000).endTime("-1");

  // -d reads the working directory's dPdt.dat, not one in DIR.
  std::string cwd = workingDirectory();
  std::string dir = cwd + "/out";
  ASSERT_EQ(system(("mkdir '" + dir + "'").c_str()), 0);
  writeFile(dir + "/dPdt.dat", "not a history\n");
  writeFile(dir + "/sensitivities.csv", "earlier\n");
  ToolResult r = runTool(run.pressure("7").flag("-d").set("-o", "out"), cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nP   :    1.013250e+05 Pa\n"), std::string::npos) << "the first pressure";
  EXPECT_FALSE(fileExists(dir + "/sensitivities.csv")) << "an earlier run's, removed in DIR";
  EXPECT_EQ(readFile(dir + "/dPdt.dat"), "not a history\n");

  // One run at a time in DIR, whatever the working directory.
  int held = open((dir + "/.tausens.lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::string other = workingDirectory();
  r = runTool(run.set("-o", dir), other);
  close(held);
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, "Error: another tausens run is using '" + dir + "' (it holds '" + dir +
                       "/.tausens.lock'); wait for it to end, or run in another directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listDir(other), std::vector<std::string>{"dPdt.dat"});

  // A DIR that cannot be one.
  writeFile(cwd + "/file", "");
  for (const std::string bad : {"file", "file/sub"}) {
    r = runTool(run.set("-o", bad), cwd);
    EXPECT_EQ(r.status, 255) << bad;
    EXPECT_EQ(r.err,
              "Error: cannot use '" + bad + "' as the output directory (-o): Not a directory\n");
    EXPECT_EQ(r.out.find("Proceeding"), std::string::npos);
  }
  // An empty DIR is not the working directory.
  const std::vector<std::string> before = listDir(cwd);
  r = runTool(run.set("-o", ""), cwd);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "Error: -o needs a directory: an empty one is not taken for the working directory "
            "(leave -o out to write there)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listDir(cwd), before);
}

}  // namespace
