// Results at a glance: the ranked block on standard output, summary.json,
// sensitivities.csv, and the staged outputs that replace an earlier run's.
#include <gtest/gtest.h>
#include <algorithm>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "run/gas_setup.h"
#include "core/output_commit.h"
#include "run/run.h"
#include "run/run_summary.h"
#include "core/user_data.h"
#include "sensitivity/error_estimate.h"
#include "sensitivity/ranked_report.h"
#include "support/argv.h"
#include "support/fields.h"
#include "support/guarded_run.h"
#include "support/result_set.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

using nlohmann::json;

// Mechanism and mixture shared by the program runs here. The expected values below, such as 10
// species, 29 reactions and the composition string, hold for this pair, so a change here changes
// them too.
const std::vector<std::string> h2air = {"-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76"};

// Takes its argument by value, so the shared arguments go on the end of a copy and a caller's own
// list, such as a test case's, stays as it was.
std::vector<std::string> with(std::vector<std::string> args) {
  args.insert(args.end(), h2air.begin(), h2air.end());
  return args;
}

// The text printed after `label` up to the end of its line.
std::string textAfter(const std::string& out, const std::string& label) {
  // The first occurrence counts, so a label that is also part of a longer one needs its leading
  // newline to pin it to the start of a line. An absent label gives an empty string. On a last
  // line without a newline, the length passed to substr is huge and is cut at the end of the text.
  size_t pos = out.find(label);
  if (pos == std::string::npos) return "";
  pos += label.size();
  return out.substr(pos, out.find('\n', pos) - pos);
}

// One complete run with both sensitivity options, kept with its directory and output so that
// several tests can examine it. The constructor only gathers; it asserts nothing, so each test has
// to check the status itself before it relies on the rest.
struct SensitivityRun {
  std::string dir = scratchDir();
  ToolResult r;
  std::map<int, std::string> printed;  // reaction -> its "%15.6e" text
  SensitivityRun() {
    r = runTool(with({"-T", "1000", "-P", "1", "-t", "1e-2", "-s", "-S"}), dir);
    // Each match needs the newline before its line, so the value stops short of the newline after
    // it; taking that one too would hide every second reaction line. The captured text keeps the
    // padding in front of the number, which lets the tests compare whole columns.
    std::regex line("\nReaction +([0-9]+): ([^\n]+)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line);
         it != std::sregex_iterator(); ++it) {
      printed[std::stoi((*it)[1])] = (*it)[2];
    }
  }
};

// The static local makes the run happen once per process, at the first call, and later callers get
// the same object. It is handed out as const because the tests share it: none may alter it or
// write to its directory.
const SensitivityRun& sensitivityRun() {
  static SensitivityRun run;
  return run;
}

TEST(RankedSummary, FollowsTheReactionLinesWithTheTopTenOfThem) {
  const SensitivityRun& run = sensitivityRun();
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  // Nothing on stderr but the coarse-grid note of the default grid.
  for (const auto& line : splitLines(run.r.err)) {
    // rfind with position 0 can only match at the start, so this is a prefix test. Any other line
    // on stderr fails here and is shown.
    EXPECT_EQ(line.rfind("Note: the KinSOL ignition delay", 0), 0u) << line;
  }
  // Fatal rather than a plain expectation, since the lookups by reaction index below would throw
  // if a line were missing.
  ASSERT_EQ(run.printed.size(), 29u);

  // The block sits between the last reaction line and the teardown.
  const std::string last = "Reaction    28: " + run.printed.at(28) + "\n";
  // Searched for joined to the last reaction line, so text between the two makes the search fail,
  // as does any change in the wording. This is the longer header, with the error column.
  const std::string header =
      "\nTop 10 of 29 reactions by |S_k| (rank, index from 0, number from 1, equation, S_k, its "
      "estimated error (S_k less the converged S_k); dup: duplicate group and its summed S_k):\n";
  size_t at = run.r.out.find(last + header);
  ASSERT_NE(at, std::string::npos) << run.r.out;
  // From here on lines[0] to lines[9] are the ten ranked rows and lines[10] is whatever the
  // program prints next.
  std::string rest = run.r.out.substr(at + last.size() + header.size());
  auto lines = splitLines(rest);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[10], "BVP Solution Vector Deleted!");

  // Equations as the ignition report writes them, without its padding.
  std::map<int, std::string> equations;
  for (const auto& l : splitLines(readFile(run.dir + "/ignitionSensitivities.dat"))) {
    std::smatch m;
    // The run of spaces after the opening quote is matched outside the group, so the capture
    // starts at the first character of the equation and can be compared with the ranked block
    // directly.
    ASSERT_TRUE(std::regex_match(l, m, std::regex("([0-9]+)\t\" *([^\"]+)\"\t.*")));
    equations[std::stoi(m[1])] = m[2];
  }

  // The ranking as defined, not as a sort computes it: each line's |S_k| at least the next
  // one's (a tie: the lower index first), and the tenth's at least every other reaction's.
  std::vector<int> ranks;
  // The error estimate as sensitivities.csv and summary.json hold it.
  std::map<int, std::string> csvError;
  for (const auto& f : csvRows(run.dir + "/sensitivities.csv")) {
    // Column 1 is the reaction's index from 0 and the last column its error estimate. The header
    // row is skipped by its first field, as stoi would throw on its text.
    if (f[0] != "rank") csvError[std::stoi(f[1])] = f.back();
  }
  const json summaryEntries = readJson(run.dir + "/summary.json")["sensitivities"];
  // Fixed widths for rank, both indices, value and error. The equation is matched lazily so that
  // its padding falls to the spaces after it and m[4] holds the bare equation.
  std::regex row("(....) (.....) (.....)  (.+?) *  (.{15})  (.{10})");
  for (int i = 0; i < 10; i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
    int k = std::stoi(m[2]);
    EXPECT_EQ(std::stoi(m[1]), i + 1);
    EXPECT_EQ(std::stoi(m[3]), k + 1) << "the number from 1";
    ranks.push_back(k);
    EXPECT_EQ(m[4], equations.at(k));
    // Compares the text of the full 15-character column, padding included, not just the number, so
    // a change of format in either place shows up.
    EXPECT_EQ(m[5], run.printed.at(k)) << "the value as its reaction line prints it";
    char error[32];
    // The block shows the estimate to three significant digits while the CSV holds more, so the
    // CSV value is put through the block's format before the two are compared. The JSON value
    // below must match the CSV exactly.
    snprintf(error, sizeof error, "%10.2e", std::stod(csvError.at(k)));
    EXPECT_EQ(m[6], error) << "rank " << i + 1;
    EXPECT_EQ(summaryEntries[i]["S_error"].get<double>(), std::stod(csvError.at(k)));
    EXPECT_EQ(lines[i].size(), lines[0].size()) << "aligned columns";
  }
  // Reads the magnitudes back from the reaction lines, so the order is checked against what the
  // program printed there and not against the ranking's own numbers.
  auto magnitude = [&](int k) { return std::fabs(std::stod(run.printed.at(k))); };
  for (size_t i = 0; i + 1 < ranks.size(); i++) {
    const double a = magnitude(ranks[i]), b = magnitude(ranks[i + 1]);
    EXPECT_TRUE(a > b || (a == b && ranks[i] < ranks[i + 1])) << "ranks " << i + 1 << ", " << i + 2;
  }
  // The loop above orders the ten among themselves; this one shows that none of the other nineteen
  // belongs among them. Comparing with the tenth is enough, because the nine before it are at
  // least as large.
  for (const auto& [k, text] : run.printed) {
    if (std::find(ranks.begin(), ranks.end(), k) != ranks.end()) continue;
    const double last = magnitude(ranks.back());
    EXPECT_TRUE(magnitude(k) < last || (magnitude(k) == last && k > ranks.back()))
        << "reaction " << k << " outranks rank 10";
  }
}

// Reads the same run as the ranked block's test and starts no second one. Numbers are compared as
// printed text where the output rounds them, and as doubles where the expected value is known
// exactly.
TEST(RunSummary, AgreesWithStandardOutputAfterASensitivityRun) {
  const SensitivityRun& run = sensitivityRun();
  ASSERT_EQ(run.r.status, 0);
  const std::string& out = run.r.out;
  json j = readJson(run.dir + "/summary.json");

  EXPECT_EQ(j["version"], TAUSENS_VERSION);
  EXPECT_EQ(j["status"], 0);
  EXPECT_GT(j["wall_time_s"].get<double>(), 0.0);
  EXPECT_GT(j["cpu_time_s"].get<double>(), 0.0);

  const json& in = j["inputs"];
  // The substr keeps the 15 characters of the number's column and drops the rest of the line, so
  // the comparison covers the number alone.
  EXPECT_EQ(e15(in["T0_K"]), textAfter(out, "\nT0  : ").substr(0, 15));
  EXPECT_EQ(e15(in["P_Pa"]), textAfter(out, "\nP   : ").substr(0, 15));
  EXPECT_DOUBLE_EQ(in["P_atm"], 1.0);
  EXPECT_EQ(in["mechanism"], "h2o2.yaml");
  // The arguments name no phase, so the summary has to report the one the mechanism supplied. The
  // tolerances below are likewise values that the command line did not set.
  EXPECT_EQ(in["phase"], "ohmech");
  EXPECT_EQ(in["composition"], "H2:2,O2:1,N2:3.76");
  EXPECT_EQ(in["atol"], 1e-14);
  EXPECT_EQ(in["rtol"], 1e-14);
  EXPECT_EQ(in["ftol"], 1e-13) << "the tolerance, not the final norm";
  EXPECT_EQ(in["t1_s"], 1e-2);
  EXPECT_EQ(in["mode"], "constant-pressure");
  EXPECT_EQ(in["sensitivities"], true);
  EXPECT_EQ(in["species_sensitivities"], true);

  EXPECT_EQ(j["n_species"], 10);
  EXPECT_EQ(j["n_reactions"], 29);
  EXPECT_EQ(e15(j["Tign_K"]), textAfter(out, "Ignition Temperature: ").substr(0, 15));
  double T0 = in["T0_K"], Teq = j["Teq_K"], Tign = j["Tign_K"];
  // Ignition is placed a fifth of the way from the initial to the equilibrium temperature: with T0
  // = 1000 and an equilibrium of 3000 it would be 1400. The margin is relative, so it scales with
  // the temperature.
  EXPECT_NEAR(Tign, T0 + 0.2 * (Teq - T0), 1e-9 * Tign);
  EXPECT_EQ(j["integration_completed"], true);
  // The leading newline matters: without it the label would also fit inside the KinSOL delay line.
  // The appended s is the unit, which allows the whole rest of the line to be compared.
  EXPECT_EQ(e15(j["ignition_delay_s"]) + "s", textAfter(out, "\nIgnition Delay: "));
  EXPECT_EQ(std::to_string(j["samples"].get<int>()), textAfter(out, "No: of time-steps: "));

  const json& bvp = j["bvp"];
  EXPECT_EQ(bvp["attempted"], true);
  EXPECT_EQ(bvp["solved"], true);
  EXPECT_EQ(e15(bvp["ignition_delay_s"]) + "s", textAfter(out, "KinSOL Ignition Delay: "));
  char norm[64];
  // The closing characters are part of the format because textAfter returns everything up to the
  // end of the line.
  snprintf(norm, sizeof norm, "%g):", bvp["residual_norm"].get<double>());
  EXPECT_EQ(norm, textAfter(out, "Computed solution (||F|| = "));

  // The statistics blocks, rebuilt from the summary, as they are printed.
  const json& cv = j["statistics"]["cvode"];
  char text[512];
  snprintf(text, sizeof text,
           "nst = %-6ld nfe  = %-6ld nsetups = %-6ld nfeLS = %-6ld nje = %ld\n"
           "nni = %-6ld ncfn = %-6ld netf = %-6ld nge = %ld\n",
           cv["nst"].get<long>(), cv["nfe"].get<long>(), cv["nsetups"].get<long>(),
           cv["nfeLS"].get<long>(), cv["nje"].get<long>(), cv["nni"].get<long>(),
           cv["ncfn"].get<long>(), cv["netf"].get<long>(), cv["nge"].get<long>());
  // Searched for together with its title, since both solvers report counters called nfe, nni and
  // nje and the numbers alone would not show which block they came from. Widths and trailing
  // spaces must match the output exactly.
  EXPECT_NE(out.find(std::string("\nFinal CVode Statistics:\n") + text), std::string::npos) << text;
  const json& ks = j["statistics"]["kinsol"];
  snprintf(text, sizeof text,
           "nni      = %6ld    nfe     = %6ld \nnbcfails = %6ld    nbacktr = %6ld \n"
           "nje      = %6ld    nfeB    = %6ld \n\nlenrw    = %6ld    leniw   = %6ld \n"
           "lenrwB   = %6ld    leniwB  = %6ld \n",
           ks["nni"].get<long>(), ks["nfe"].get<long>(), ks["nbcfails"].get<long>(),
           ks["nbacktr"].get<long>(), ks["nje"].get<long>(), ks["nfeB"].get<long>(),
           ks["lenrw"].get<long>(), ks["leniw"].get<long>(), ks["lenrwB"].get<long>(),
           ks["leniwB"].get<long>());
  EXPECT_NE(out.find(std::string("\nFinal KINSOL Statistics:\n") + text), std::string::npos)
      << text;

  const json& s = j["sensitivities"];
  ASSERT_EQ(s.size(), 29u);
  std::set<int> seen;
  for (size_t i = 0; i < s.size(); i++) {
    EXPECT_EQ(s[i]["rank"], i + 1);
    int k = s[i]["reaction"];
    // A set drops repeats, so its size of 29 after 29 entries proves that no reaction is listed
    // twice. The lookup in the printed lines throws for an index that has no line there.
    seen.insert(k);
    EXPECT_EQ(e15(s[i]["S"]), run.printed.at(k)) << "reaction " << k;
    EXPECT_FALSE(s[i]["equation"].get<std::string>().empty());
    if (i > 0) {
      EXPECT_GE(std::fabs(s[i - 1]["S"].get<double>()), std::fabs(s[i]["S"].get<double>()));
    }
  }
  EXPECT_EQ(seen.size(), 29u);

  // Nothing but the run's files: no temporary left behind.
  EXPECT_EQ(listDir(run.dir),
            (std::vector<std::string>{".tausens.lock", "ignitionSensitivities.dat", "output.dat",
                                      "sensitivities-merged.csv", "sensitivities.csv",
                                      "sensitivityDensity.dat", "speciesSensitivities.dat",
                                      "summary.json"}));
}

// Runs the program in-process in a child, in `dir`, with room for `capacity`
// trajectory samples; returns the exit status.
int runWithCapacity(std::vector<std::string> args, const std::string& dir, int capacity) {
  // The child keeps the change of directory and the redirected output to itself; made in the test
  // process they would affect the tests that follow.
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(dir.c_str()) != 0) _exit(98);
    Argv argv(args);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process, which could otherwise print the parent's pending output
    // twice. The mask keeps the low eight bits, the part of a status that a parent can see.
    _exit(runTausens(argv.argc(), argv.argv(), sampleCapacityHooks(capacity)) & 0xff);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and gives -1, which a normal exit cannot
  // produce, so a crash never passes for a status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One row of the table below: how to start the run, then what its summary must say. P_Pa and t1
// are expected results and may differ from the -P and -t in args, as in the imposed-pressure case.
struct SummaryCase {
  std::string name;
  std::vector<std::string> args;
  std::string history;  // dPdt.dat, when not empty
  int capacity;         // samples; 0: the program's own
  std::string mode;
  double P_Pa, t1;
  bool completed;  // integration_completed
  bool delay;      // ignition_delay_s is a number
};

TEST(RunSummary, RecordsHowEachKindOfRunEnded) {
  // Rows of time, pressure in atm and rate of change: from 2 to 2.5 atm in 1e-3 s is 500 atm/s.
  // The history overrides the command line, so that case expects 2 atm = 202650 Pa in spite of -P
  // 1, and an end time of 2e-3 in spite of -t 9.
  const std::string history = "0 2 0\n1e-3 2.5 500\n2e-3 3 500\n";
  const std::vector<SummaryCase> cases = {
      {"no -s",
       {"-T", "1200", "-P", "1", "-t", "1e-3"},
       "",
       0,
       "constant-pressure",
       101325,
       1e-3,
       true,
       true},
      {"-v -s",
       {"-T", "1200", "-P", "2", "-t", "1e-3", "-v", "-s"},
       "",
       0,
       "constant-volume",
       202650,
       1e-3,
       true,
       true},
      {"-d -s",
       {"-T", "1200", "-P", "1", "-t", "9", "-d", "-s"},
       history,
       0,
       "imposed-pressure",
       202650,
       2e-3,
       true,
       true},
      {"no ignition before -t",
       {"-T", "1200", "-P", "1", "-t", "2e-5", "-s"},
       "",
       0,
       "constant-pressure",
       101325,
       2e-5,
       true,
       false},
      {"sample store full",
       {"-T", "1200", "-P", "1", "-t", "1e-3", "-s"},
       "",
       5,
       "constant-pressure",
       101325,
       1e-3,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that a file left by one cannot satisfy or break the file
    // checks of the next.
    std::string dir = scratchDir();
    if (!c.history.empty()) writeFile(dir + "/dPdt.dat", c.history);
    ToolResult r;
    if (c.capacity > 0) {
      // Only the status comes back this way; r.out stays empty because the child's output is
      // discarded. The loop therefore leaves such a case before the checks that compare with
      // standard output.
      r.status = runWithCapacity(with(c.args), dir, c.capacity);
    } else {
      r = runTool(with(c.args), dir);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    json j = readJson(dir + "/summary.json");
    EXPECT_EQ(j["status"], 0);
    EXPECT_EQ(j["inputs"]["mode"], c.mode);
    EXPECT_DOUBLE_EQ(j["inputs"]["P_Pa"], c.P_Pa) << "the initial pressure, not the last one";
    EXPECT_DOUBLE_EQ(j["inputs"]["t1_s"], c.t1);
    EXPECT_EQ(j["integration_completed"], c.completed);
    EXPECT_EQ(j["ignition_delay_s"].is_number(), c.delay);
    EXPECT_TRUE(j["statistics"]["cvode"].is_object());
    EXPECT_TRUE(j["samples"].is_number());
    if (c.capacity > 0) {
      // The store filled up, so the count equals the capacity given. Without a complete trajectory
      // the boundary value problem must not have been tried.
      EXPECT_EQ(j["samples"], c.capacity);
      EXPECT_EQ(j["bvp"]["attempted"], false);
      continue;
    }
    EXPECT_EQ(std::to_string(j["samples"].get<int>()), textAfter(r.out, "No: of time-steps: "));
    EXPECT_EQ(j["ignition_delay_s"].is_number(),
              r.out.find("\nIgnition Delay:") != std::string::npos);
    // From here the expectations are read from standard output: a block that was printed must have
    // its counterpart in the summary, and one that was not must be null or false there.
    bool attempted = r.out.find("Final KINSOL Statistics") != std::string::npos;
    EXPECT_EQ(j["bvp"]["attempted"], attempted);
    EXPECT_EQ(j["statistics"]["kinsol"].is_object(), attempted);
    bool solved = r.out.find("KinSOL Ignition Delay") != std::string::npos;
    EXPECT_EQ(j["bvp"]["solved"], solved);
    EXPECT_EQ(j["bvp"]["ignition_delay_s"].is_number(), solved);
    EXPECT_EQ(j["bvp"]["residual_norm"].is_number(), solved);
    // A failure is recorded only for a solve that was tried and did not succeed. It is null both
    // after success and when no solve was attempted.
    EXPECT_EQ(j["bvp"]["failure"].is_null(), solved || !attempted);
    // Not every run without a solve counts as skipped: the case without -s attempts none either,
    // yet has null here. Only asking for sensitivities and finding no ignition gives a reason.
    EXPECT_EQ(j["bvp"]["skipped"],
              c.name == "no ignition before -t" ? json("no ignition") : json(nullptr));
    bool ranked = r.out.find("\nTop ") != std::string::npos;
    // The ranking needs the solved problem, so the printed block, the array in the summary and the
    // CSV file must appear together or not at all.
    EXPECT_EQ(ranked, solved);
    EXPECT_EQ(j["sensitivities"].is_array(), ranked);
    EXPECT_EQ(fileExists(dir + "/sensitivities.csv"), ranked);
    if (c.name == "no -s") {
      EXPECT_FALSE(attempted);
      EXPECT_EQ(j["inputs"]["sensitivities"], false);
    } else {
      EXPECT_EQ(j["inputs"]["sensitivities"], true);
    }
  }
}

TEST(RunSummary, StatusOfRunsThatEndEarlyOrLoseOutput) {
  // Rejected before the gas set-up: no summary at all.
  std::string dir = scratchDir();
  // The initial temperature is left out, which is enough to have the run refused.
  ToolResult r = runTool(with({"-P", "1"}), dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(fileExists(dir + "/summary.json"));

  // A lost output file: 74, and no set of this run replaces the earlier one,
  // whose summary stays.
  dir = scratchDir();
  // The marker is not JSON and no run would write it, so finding the same bytes afterwards proves
  // that the file was not replaced.
  writeFile(dir + "/summary.json", "earlier\n");
  r = runInChild(
      with({"-T", "1200", "-P", "1", "-t", "1e-3"}), dir, [] {}, outputOnFullDevice("output.dat"));
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(readFile(dir + "/summary.json"), "earlier\n");

  // Lost standard output, with every file complete: the set is committed,
  // and its summary carries the status 74 the run ends with.
  dir = scratchDir();
  Guard full;
  // Writes to /dev/full fail with a no-space error, so descriptor 1 loses its output while the
  // files in the directory can still be written.
  full.stdio[1] = "/dev/full";
  r = runGuarded(with({"-T", "1200", "-P", "1", "-t", "1e-3", "-s"}), dir, full);
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(readJson(dir + "/summary.json")["status"], 74);
  EXPECT_EQ(setProblem(readResultSet(dir)), "");

  // A forced pressure whose rates overflow, refused once the mechanism is
  // loaded: 255, and like every rejected run it leaves the summary of an
  // earlier run as it was.
  dir = scratchDir();
  writeFile(dir + "/summary.json", "earlier\n");
  r = runInChild(with({"-T", "1200", "-P", "1e300", "--force", "-t", "1e-4"}), dir, [] {});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(readFile(dir + "/summary.json"), "earlier\n");
  // The marker must be the only entry: a refused run leaves neither staged files nor a lock file
  // behind.
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"summary.json"});
}

TEST(RunSummary, ReplacesTheFilesOfAnEarlierRun) {
  std::string dir = scratchDir();
  // A planted symlink is replaced, its target left alone.
  writeFile(dir + "/target", "keep");
  // Opening summary.json for writing would follow this link and overwrite the target. Only
  // replacing the directory entry itself keeps the target's text.
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/summary.json").c_str()), 0);
  ToolResult r = runTool(with({"-T", "1200", "-P", "1", "-t", "1e-3", "-s", "--thermo",
                               "--uncertainty", TAUSENS_FIXTURES "/h2o2_uncertainties.csv"}),
                         dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/target"), "keep");
  struct stat st;
  // lstat describes the entry itself, where stat would follow a link and report a regular file
  // even if the link were still there.
  ASSERT_EQ(lstat((dir + "/summary.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The new file must have the permissions of an ordinarily created one: with a umask of 022, 0666
  // becomes 0644. The umask can only be read by setting it, so the lambda sets 0 and puts the old
  // value back at once.
  EXPECT_EQ(
      st.st_mode & 0777, 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  EXPECT_TRUE(readJson(dir + "/summary.json")["sensitivities"].is_array());
  ASSERT_TRUE(fileExists(dir + "/sensitivities.csv"));

  for (const char* name : wholeReports) EXPECT_TRUE(fileExists(dir + "/" + name)) << name;

  // A -s run without --thermo or --uncertainty leaves no thermochemistry files
  // or budget of the earlier one.
  r = runTool(with({"-T", "1200", "-P", "1", "-t", "1e-3", "-s"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readJson(dir + "/summary.json")["thermo_sensitivities"].is_null());
  EXPECT_FALSE(fileExists(dir + "/thermoSensitivities.dat"));
  EXPECT_FALSE(fileExists(dir + "/thermo-sensitivities.csv"));
  EXPECT_FALSE(fileExists(dir + "/uncertainty.json"));
  EXPECT_TRUE(fileExists(dir + "/sensitivityDensity.dat"));

  // A run without -s leaves none of the reports of the earlier one beside its summary.
  r = runTool(with({"-T", "1200", "-P", "1", "-t", "1e-3"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readJson(dir + "/summary.json")["sensitivities"].is_null());
  for (const char* name : wholeReports) EXPECT_FALSE(fileExists(dir + "/" + name)) << name;
}

// Fills a record by hand and asks for its summary without running the program, since a real run
// would hardly yield these values. Both the constant-volume and the imposed-pressure flag are set,
// to show which one decides the mode.
TEST(RunSummary, NonFiniteNumbersBecomeNullAndConstantVolumeWinsOverAHistory) {
  UserData data;
  data.results.gasReady = true;
  data.options.constantVolume = data.options.imposedPdt = true;
  data.options.T0 = INFINITY;
  data.options.P = NAN;
  data.results.ignitionDelay = -INFINITY;
  data.results.ranked =
      std::vector<RankedSensitivity>{{3, "A <=> B", INFINITY, {}, std::nullopt}, {1, "C", 0.5, {}, std::nullopt}};
  // The trip through text is needed: in memory the library keeps infinity and NaN as numbers, and
  // they become null only when written out. P_atm is never set here; it turns null because it
  // follows from P.
  json j = json::parse(runSummary(&data, 0).dump());
  EXPECT_TRUE(j["inputs"]["T0_K"].is_null());
  EXPECT_TRUE(j["inputs"]["P_Pa"].is_null());
  EXPECT_TRUE(j["inputs"]["P_atm"].is_null());
  EXPECT_TRUE(j["ignition_delay_s"].is_null());
  EXPECT_TRUE(j["sensitivities"][0]["S"].is_null());
  EXPECT_EQ(j["sensitivities"][0]["reaction"], 3);
  EXPECT_EQ(j["sensitivities"][1]["S"], 0.5);
  EXPECT_EQ(j["inputs"]["mode"], "constant-volume");
}

TEST(SensitivitiesCsv, RanksByMagnitudeAndQuotesEquations) {
  auto ranked =
      rankSensitivities({0.1, -0.7, 0.7, INFINITY, -0.0, 0.25},
                        {"A <=> B", "2 \"X\", Y <=> Z", "C (+M) <=> D (+M)", "E", "F", "G"});
  std::vector<int> order;
  for (const auto& s : ranked) order.push_back(s.reaction);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 5, 0, 4})) << "ties keep mechanism order";
  const std::string columns =
      "rank,reaction,equation,S,index_from_0,number_from_1,duplicate,duplicate_group,S_error\n";
  // Equations are always quoted and a quote inside one is doubled. The sign of the negative zero
  // survives, and the last two columns are empty without a duplicate group or an error estimate.
  EXPECT_EQ(sensitivitiesCsv(ranked), columns +
                                          "1,3,\"E\",inf,3,4,false,,\n"
                                          "2,1,\"2 \"\"X\"\", Y <=> Z\",-0.7,1,2,false,,\n"
                                          "3,2,\"C (+M) <=> D (+M)\",0.7,2,3,false,,\n"
                                          "4,5,\"G\",0.25,5,6,false,,\n"
                                          "5,0,\"A <=> B\",0.1,0,1,false,,\n"
                                          "6,4,\"F\",-0,4,5,false,,\n");
  // Exact values: the shortest text that reads back as the same double.
  auto precise = rankSensitivities({0.1 + 0.2}, {"H"});
  EXPECT_EQ(sensitivitiesCsv(precise), columns + "1,0,\"H\",0.30000000000000004,0,1,false,,\n");

  // The equation column is as wide as the longest equation shown, here 14 characters; the longer
  // one at rank 3 does not count. With no estimates the header leaves out its error clause and the
  // rows have no error column.
  EXPECT_EQ(rankedSummary(ranked, 2),
            "\nTop 2 of 6 reactions by |S_k| (rank, index from 0, number from 1, equation, S_k; "
            "dup: duplicate group and its summed S_k):\n"
            "   1     3     4  E                           inf\n"
            "   2     1     2  2 \"X\", Y <=> Z    -7.000000e-01\n");
}

// Duplicate groups: each member flagged with its group in every table, and
// one merged entry per group with the sum of its members' S_k.
TEST(SensitivitiesCsv, DuplicatesAreFlaggedAndMergedIntoTheirGroupsSum) {
  // Reactions 1 and 4 are one group, 2 and 3 another (3 outranking 2).
  const std::vector<std::vector<int>> groups = {{}, {1, 4}, {2, 3}, {2, 3}, {1, 4}, {}};
  // Each reaction's entry lists its whole group, itself included, and is empty for a reaction
  // without duplicates. The values are binary fractions, so the sums are exact and can be compared
  // as text. Reactions 0 and 4 tie at 0.5, and 0 goes first.
  auto ranked = rankSensitivities({0.5, -0.25, 0.125, 0.375, -0.5, 0.0625},
                                  {"A", "B", "C", "C", "B", "D"}, groups);
  EXPECT_EQ(
      sensitivitiesCsv(ranked),
      "rank,reaction,equation,S,index_from_0,number_from_1,duplicate,duplicate_group,S_error\n"
      "1,0,\"A\",0.5,0,1,false,,\n"
      "2,4,\"B\",-0.5,4,5,true,2,\n"
      "3,3,\"C\",0.375,3,4,true,3,\n"
      "4,1,\"B\",-0.25,1,2,true,2,\n"
      "5,2,\"C\",0.125,2,3,true,3,\n"
      "6,5,\"D\",0.0625,5,6,false,,\n");
  // -0.25 - 0.5 and 0.125 + 0.375, exactly: both groups outrank reaction 0.
  EXPECT_EQ(mergedSensitivitiesCsv(mergeDuplicates(ranked)),
            "rank,reaction,equation,S,index_from_0,number_from_1,duplicate,members,S_error\n"
            "1,1,\"B\",-0.75,1,2,true,2 5,\n"
            "2,0,\"A\",0.5,0,1,false,1,\n"
            "3,2,\"C\",0.5,2,3,true,3 4,\n"
            "4,5,\"D\",0.0625,5,6,false,6,\n");
  // The sum covers the whole group even when a member is not shown: reaction 1 has rank 4 and no
  // row here, yet its -0.25 is part of the -0.75 beside reaction 4.
  EXPECT_EQ(rankedSummary(ranked, 3),
            "\nTop 3 of 6 reactions by |S_k| (rank, index from 0, number from 1, equation, S_k; "
            "dup: duplicate group and its summed S_k):\n"
            "   1     0     1  A     5.000000e-01\n"
            "   2     4     5  B    -5.000000e-01  dup 2+5: -7.500000e-01\n"
            "   3     3     4  C     3.750000e-01  dup 3+4: 5.000000e-01\n");

  UserData data;
  data.results.gasReady = true;
  data.results.ranked = ranked;
  json j = json::parse(runSummary(&data, 0).dump());
  EXPECT_EQ(j["sensitivities"][1],
            json::parse(R"({"rank": 2, "reaction": 4, "equation": "B", "S": -0.5,
                            "index_from_0": 4, "number_from_1": 5, "duplicate": true,
                            "duplicate_group": 2, "S_error": null})"));
  // A reaction without duplicates has a null group here, but in the merged list below it still has
  // a member list, holding just its own number.
  EXPECT_EQ(j["sensitivities"][0]["duplicate_group"], nullptr);
  EXPECT_EQ(j["sensitivities_merged"][0],
            json::parse(R"({"rank": 1, "reaction": 1, "equation": "B", "S": -0.75,
                            "index_from_0": 1, "number_from_1": 2, "duplicate": true,
                            "members": [2, 5], "S_error": null})"));
  EXPECT_EQ(j["sensitivities_merged"][1]["members"], json({1}));
  EXPECT_EQ(j["sensitivities_merged"].size(), 4u);
}

// The error estimates from a second solve: (S' - S) / (factor - 1) for each
// reaction, a duplicate group's the sum of its members', in every table.
TEST(SensitivitiesCsv, ErrorEstimatesStandBesideSInEveryTable) {
  const std::vector<std::vector<int>> groups = {{}, {1, 2}, {1, 2}};
  auto ranked = rankSensitivities({0.5, -0.25, 0.125}, {"A", "B", "B"}, groups);
  // Half the spacing, half the error: S - S' is half of S's error.
  const std::optional<ErrorReference> finer = ErrorReference{"grid", {0.25, -0.125, 0.25}, 0.5};
  // Writes the estimates into the ranked entries, so it must come before the tables are made. With
  // factor 0.5 the divisor is -0.5: reaction 0 gives (0.25 - 0.5) / -0.5 = 0.5, reaction 1 gives
  // (-0.125 + 0.25) / -0.5 = -0.25, and so does reaction 2.
  attachErrorEstimates(finer, &ranked);
  EXPECT_EQ(
      sensitivitiesCsv(ranked),
      "rank,reaction,equation,S,index_from_0,number_from_1,duplicate,duplicate_group,S_error\n"
      "1,0,\"A\",0.5,0,1,false,,0.5\n"
      "2,1,\"B\",-0.25,1,2,true,2,-0.25\n"
      "3,2,\"B\",0.125,2,3,true,2,-0.25\n");
  // The group's value is -0.25 + 0.125 = -0.125 and its error -0.25 - 0.25 = -0.5. Errors are
  // added with their signs, so opposite ones would cancel.
  EXPECT_EQ(mergedSensitivitiesCsv(mergeDuplicates(ranked)),
            "rank,reaction,equation,S,index_from_0,number_from_1,duplicate,members,S_error\n"
            "1,0,\"A\",0.5,0,1,false,1,0.5\n"
            "2,1,\"B\",-0.125,1,2,true,2 3,-0.5\n");
  EXPECT_EQ(
      rankedSummary(ranked, 2),
      "\nTop 2 of 3 reactions by |S_k| (rank, index from 0, number from 1, equation, S_k, its "
      "estimated error (S_k less the converged S_k); dup: duplicate group and its summed "
      "S_k):\n"
      "   1     0     1  A     5.000000e-01    5.00e-01\n"
      "   2     1     2  B    -2.500000e-01   -2.50e-01  dup 2+3: -1.250000e-01\n");
  // A looser second solve (ten times the error): (S' - S) / 9.
  const std::optional<ErrorReference> looser = ErrorReference{"tolerances", {1.4}, 10.0};
  // (1.4 - 0.5) / (10 - 1) = 0.1. Without a second solve there is no estimate at all, which
  // differs from an estimate of zero.
  EXPECT_DOUBLE_EQ(*estimatedError(looser, 0, 0.5), 0.1);
  EXPECT_FALSE(estimatedError(std::nullopt, 0, 0.5));

  UserData data;
  data.results.gasReady = true;
  data.results.ranked = ranked;
  // The summary takes the kind of estimate from this reference, while the numbers checked below
  // were already attached to the ranked entries.
  data.results.errorReference = finer;
  json j = json::parse(runSummary(&data, 0).dump());
  EXPECT_EQ(j["error_estimate"], "grid");
  EXPECT_EQ(j["sensitivities"][2]["S_error"], -0.25);
  EXPECT_EQ(j["sensitivities_merged"][1]["S_error"], -0.5);
}

TEST(StagedOutputs, ReplaceTheEarlierFileWholeAtCommitOrNotAtAll) {
  ScratchDirectory scratch;
  const std::string dir = scratch.path();
  // Plays one run's output stage with a new record each time. The count is taken between staging
  // and commit: it must have grown by one, which also shows that the stale file is still there,
  // its removal being put off until the commit. The -1 fails the check if the body never ran.
  auto stageAndCommit = [&](const std::string& text, const char* stale) {
    std::unique_ptr<UserData> record = createUserData();
    UserData* data = record.get();
    size_t before = listDir(dir).size();
    int err = -1;
    size_t staged = 0;
    scratch.run([&] {
      err = stageOutput(data, "summary.json", text);
      if (stale) removeAtCommit(data, dir + "/" + stale);
      staged = listDir(dir).size();
      commitOutputs(data);
    });
    EXPECT_EQ(err, 0);
    EXPECT_EQ(staged, before + 1) << "nothing but the temporary file before the commit";
    EXPECT_FALSE(data->gates.outputFailed);
  };
  stageAndCommit("first\n", nullptr);
  writeFile(dir + "/sensitivities.csv", "earlier\n");
  stageAndCommit("second\n", "sensitivities.csv");
  EXPECT_EQ(readFile(dir + "/summary.json"), "second\n");
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"summary.json"});

  // A process killed in the middle of the write (here by its file-size
  // limit) leaves the earlier file as it was: the partial text only ever
  // existed under the temporary name.
  const std::string big(1 << 20, 'x');
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(98);
    // Set in the child only, because an unprivileged process cannot raise its hard limit again.
    // The text is 1 MiB, so the write is certain to hit the 4096 bytes.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // An ignored signal would be inherited across fork, and the write would then return an error
    // instead of killing the process. The default action ends it in the middle of the write.
    signal(SIGXFSZ, SIG_DFL);
    std::unique_ptr<UserData> data = createUserData();
    stageOutput(data.get(), "summary.json", big);
    // Reached only if the write was not cut short; the parent then sees a normal exit and stops at
    // its first assertion.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut short";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(readFile(dir + "/summary.json"), "second\n");
  auto names = listDir(dir);
  ASSERT_EQ(names.size(), 2u);
  // The leading dot puts the temporary file ahead of summary.json in the listing. Its 4096 bytes
  // are exactly the limit, so the kill came during the write and not before it.
  EXPECT_EQ(names[0].rfind(".summary.json.", 0), 0u) << names[0];
  EXPECT_EQ(readFile(dir + "/" + names[0]).size(), 4096u);
}

}  // namespace
