// A directory holds one run's complete set of outputs whatever happens to the
// run that replaces it: a kill or a failure at any step of its commit, a kill
// at any moment, a full disk, readers meanwhile; and what dead runs leave is
// cleared by the next one (doc/output-guarantees.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/output_names.h"
#include "support/guarded_run.h"
#include "support/result_set.h"
#include "support/run_case.h"
#include "support/tool.h"
#include "support/user_directory.h"

namespace {

// The earlier set (with --thermo: two reports the later run does not write,
// which its commit removes) and the run that replaces it (-S: other sizes).
const RunCase older = RunCase::h2Air().temperature(1100).flags({"-s", "--thermo"});
const RunCase newer = RunCase::h2Air().flags({"-s", "-S"});
// Refused before any computation: it completes what a dead run left, and
// changes nothing else.
const RunCase rejected = RunCase::h2Air().temperature("-1");

const std::string journal = ".tausens.journal";

struct Reference {
  ResultSet older, newer;
  double seconds = 0;  // how long the later run takes, start to end
};

// Each set written by a run of its own, undisturbed.
const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    std::string dir = scratchDir();
    EXPECT_EQ(runTool(older, dir).status, 0);
    r.older = readResultSet(dir);
    dir = scratchDir();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runTool(newer, dir).status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.newer = readResultSet(dir);
    EXPECT_EQ(setProblem(r.older), "");
    EXPECT_EQ(setProblem(r.newer), "");
    return r;
  }();
  return ref;
}

// `dir` holding the earlier set.
std::string earlierSet() {
  std::string dir = scratchDir();
  writeResultSet(dir, reference().older);
  return dir;
}

bool isOneOfTheTwo(const ResultSet& set) {
  return sameResults(set, reference().older) || sameResults(set, reference().newer);
}

// After a run that may have died in `dir`: without a journal, one complete
// set is there already. The next run completes a journal that was written
// whole (saying so), drops one cut off while being written, removes staged
// files; and then the later set is there if a whole journal was left, the
// same as before if not. Returns whether a whole journal was left.
bool expectOneSetThenAndAfterTheNextRun(const std::string& dir) {
  bool journalLeft = fileExists(dir + "/" + journal);
  // Its last line is "end" (commit_journal.cpp).
  const std::string text = journalLeft ? readFile(dir + "/" + journal) : "";
  bool whole = text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0;
  ResultSet before = readResultSet(dir);
  if (!whole) {
    EXPECT_EQ(setProblem(before), "");
    EXPECT_TRUE(isOneOfTheTwo(before));
  }
  ToolResult next = runTool(rejected, dir);
  EXPECT_EQ(next.status, 255);
  EXPECT_EQ(next.err.rfind("Note: completed the commit of the run ", 0) == 0, whole) << next.err;
  ResultSet after = readResultSet(dir);
  EXPECT_EQ(setProblem(after), "");
  EXPECT_TRUE(sameResults(after, whole ? reference().newer : before));
  EXPECT_EQ(commitLeftovers(dir), std::vector<std::string>{});
  return whole;
}

std::string findProgram(const std::string& name) {
  std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
  std::string dir;
  while (std::getline(path, dir, ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  }
  return "";
}

// strace, if it is installed and can trace here; otherwise "" and why not.
std::string workingStrace(std::string* whyNot) {
  const std::string strace = findProgram("strace");
  if (strace.empty()) {
    *whyNot = "strace is not installed (deps/bootstrap.sh installs it)";
  } else if (system((strace + " -qq -o /dev/null true").c_str()) != 0) {
    *whyNot = "strace cannot trace here (ptrace is not permitted)";
    return "";
  }
  return strace;
}

// A run under strace with `options` (its output to `log`). LeakSanitizer
// cannot work under a tracer: the sanitizer build's runs go without it.
Guard traced(const std::string& strace, const std::string& log,
             const std::vector<std::string>& options) {
  Guard guard;
  guard.wrapper = {strace, "-qq", "-o", log};
  guard.wrapper.insert(guard.wrapper.end(), options.begin(), options.end());
  const char* asan = getenv("ASAN_OPTIONS");
  guard.env = {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"};
  return guard;
}

// How often a run that commits normally makes each call of its commit.
std::map<std::string, int> countCalls(const std::string& strace,
                                      const std::vector<std::string>& calls) {
  std::string dir = earlierSet(), log = scratchDir() + "/trace";
  std::string names;
  for (const auto& c : calls) names += (names.empty() ? "" : ",") + c;
  EXPECT_EQ(runGuarded(newer, dir, traced(strace, log, {"-e", "trace=" + names})).status, 0);
  std::map<std::string, int> counts;
  for (const auto& line : splitLines(readFile(log))) {
    for (const auto& c : calls) counts[c] += line.rfind(c + "(", 0) == 0;
  }
  return counts;
}

TEST(Commit, AKillOrAFailureAtAnyStepLeavesOneRunsSet) {
  std::string whyNot;
  const std::string strace = workingStrace(&whyNot);
  if (strace.empty()) GTEST_SKIP() << whyNot;
  // The staged files made durable, the journal, the removals, the renames.
  const std::vector<std::string> calls = {"fsync", "unlink", "rename"};
  std::map<std::string, int> counts = countCalls(strace, calls);
  const int staged = static_cast<int>(reference().newer.size());
  int removed = 0;  // the earlier run's reports that the later one does not write
  for (const auto& entry : reference().older) removed += reference().newer.count(entry.first) == 0;
  EXPECT_EQ(removed, 2);
  // The commit removes every report the later run does not write, whether
  // there or not (those the earlier run had among them).
  int unwritten = 0;
  for (const char* name : wholeReports) unwritten += reference().newer.count(name) == 0;
  EXPECT_GE(unwritten, removed);
  // Every staged file, the journal and the directory twice; the removals and
  // the journal; the staged files.
  EXPECT_EQ(counts["fsync"], staged + 3);
  EXPECT_EQ(counts["unlink"], unwritten + 1);
  EXPECT_EQ(counts["rename"], staged);
  for (const auto& call : calls) {
    for (int when = 1; when <= counts[call]; when++) {
      for (const std::string action : {"signal=KILL", "error=EIO"}) {
        SCOPED_TRACE(call + " " + std::to_string(when) + " " + action);
        std::string dir = earlierSet();
        const std::string inject = call + ":" + action + ":when=" + std::to_string(when);
        ToolResult r = runGuarded(
            newer, dir,
            traced(strace, "/dev/null", {"-e", "trace=" + call, "-e", "inject=" + inject}));
        bool killed = action == "signal=KILL";
        EXPECT_EQ(r.signal, killed ? SIGKILL : 0);
        bool failed = !killed && r.status == 74;
        if (!killed) {
          // Only the last steps' failures leave the results as they are:
          // complete, with their journal for the next run to find done.
          EXPECT_TRUE(failed || r.status == 0) << r.status;
          EXPECT_EQ(r.err.find("Error: ") != std::string::npos, failed) << r.err;
        }
        ResultSet before = readResultSet(dir);
        bool journalLeft = expectOneSetThenAndAfterTheNextRun(dir);
        if (call == "rename") {
          EXPECT_TRUE(journalLeft) << "every rename is a step of a journal on disk";
        }
        if (failed && !journalLeft) {
          EXPECT_TRUE(sameResults(before, reference().older)) << "a failed commit keeps the "
                                                                 "earlier set";
        }
      }
    }
  }
}

// After the last rename the directory is synchronised and the journal
// removed; either failing is named with status 74, the new set in place, and
// the next run finds the journal's steps all taken.
TEST(Commit, AFailureAfterTheLastStepIsNamed) {
  std::string whyNot;
  const std::string strace = workingStrace(&whyNot);
  if (strace.empty()) GTEST_SKIP() << whyNot;
  std::map<std::string, int> counts = countCalls(strace, {"fsync", "unlink"});
  struct Case {
    std::string call;  // its last call in the commit fails
    std::string err;
  };
  const std::vector<Case> cases = {
      {"fsync", "Error: cannot synchronise the directory '"},
      {"unlink", "Error: cannot remove the commit journal '.tausens.journal' in '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::string dir = earlierSet();
    const std::string inject = c.call + ":error=EIO:when=" + std::to_string(counts[c.call]);
    ToolResult r = runGuarded(
        newer, dir, traced(strace, "/dev/null", {"-e", "trace=" + c.call, "-e", "inject=" + inject}));
    EXPECT_EQ(r.status, 74) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Input/output error; the new results are in place"), std::string::npos)
        << r.err;
    EXPECT_TRUE(sameResults(readResultSet(dir), reference().newer));
    ASSERT_TRUE(fileExists(dir + "/" + journal));
    ToolResult next = runTool(rejected, dir);
    EXPECT_EQ(next.status, 255);
    EXPECT_EQ(next.err.rfind("Note: completed the commit of the run ", 0), 0u) << next.err;
    EXPECT_NE(next.err.find(": its results were already in place, and its journal is removed\n"),
              std::string::npos)
        << next.err;
    EXPECT_TRUE(sameResults(readResultSet(dir), reference().newer));
    EXPECT_EQ(commitLeftovers(dir), std::vector<std::string>{});
  }
}

// Another user's journal, or a staged file of another user's (or none of a
// regular file) that a journal of this user's would rename, is refused as
// another user's lock is: completing it would make another's summary.json
// this directory's results.
TEST(Commit, AJournalOrStagedFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another owner need root to make";
  const std::string forged = ".summary.json.Ab12Cd";
  const std::string text =
      "tausens commit journal 1\nrun 0123456789abcdef\nrename " + forged + " summary.json\nend\n";
  struct Case {
    std::string name;
    std::function<void(const std::string& dir)> make;
    std::string err;
  };
  auto nobodys = [](const std::string& path) {
    ASSERT_EQ(chown(path.c_str(), nobodyUid, nobodyUid), 0);
  };
  const std::string refusal =
      " is not a regular file of this user's (its owner is uid %u); the journal is left as it "
      "is, and nothing is run here until it is removed: run in a directory of your own\n";
  auto refused = [&](const std::string& what, unsigned uid) {
    char message[512];
    snprintf(message, sizeof message, ("Error: %s" + refusal).c_str(), what.c_str(), uid);
    return std::string(message);
  };
  const std::string named = "'" + forged + "', named by the commit journal '.tausens.journal',";
  const std::vector<Case> cases = {
      {"the journal is another user's",
       [&](const std::string& dir) { nobodys(dir + "/" + journal); },
       refused("'.tausens.journal'", nobodyUid)},
      {"the staged summary is another user's",
       [&](const std::string& dir) { nobodys(dir + "/" + forged); }, refused(named, nobodyUid)},
      {"the staged summary is a directory",
       [&](const std::string& dir) {
         ASSERT_EQ(unlink((dir + "/" + forged).c_str()), 0);
         ASSERT_EQ(mkdir((dir + "/" + forged).c_str(), 0755), 0);
       },
       refused(named, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = earlierSet();
    writeFile(dir + "/" + forged, "{\"forged\": true}\n");
    writeFile(dir + "/" + journal, text);
    c.make(dir);
    for (int attempt = 0; attempt < 2; attempt++) {
      ToolResult r = runTool(newer, dir);
      EXPECT_EQ(r.status, 75);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readFile(dir + "/" + journal), text);
    EXPECT_TRUE(sameResults(readResultSet(dir), reference().older));
    EXPECT_TRUE(fileExists(dir + "/" + forged)) << "another's file is not removed";
  }
  // Without a journal, another user's staged file is no leftover of this user's runs.
  std::string dir = earlierSet();
  writeFile(dir + "/" + forged, "another's\n");
  nobodys(dir + "/" + forged);
  EXPECT_EQ(runTool(rejected, dir).status, 255);
  EXPECT_EQ(readFile(dir + "/" + forged), "another's\n");
}

// One call of a traced run: its name and the path of its first argument (a
// descriptor's, as strace -y shows it, or a path's), for rename also the
// second's.
struct TracedCall {
  std::string call, path, target;
};

std::vector<TracedCall> tracedCalls(const std::string& log) {
  // [pid] name(fd<path>, ... or name("path", "path"
  static const std::regex line(
      R"re(^(?:\d+ +)?(\w+)\((?:-?\d+<([^>]*)>|"([^"]*)")(?:, "([^"]*)")?)re");
  std::vector<TracedCall> calls;
  for (const auto& text : splitLines(readFile(log))) {
    std::smatch m;
    if (std::regex_search(text, m, line)) {
      calls.push_back({m[1], m[2].matched ? m[2].str() : m[3].str(), m[4]});
    }
  }
  return calls;
}

// The order in which a commit makes itself durable, from a trace of a run that
// commits normally over an earlier set: every staged file synchronised after
// its last write and before the journal's first, the journal synchronised
// after its last write, then the directory, all before the first step (a
// removal or rename of a final name); after the last rename the directory
// synchronised again, and only then the journal removed.
TEST(Commit, EveryStepIsDurableBeforeTheStepsThatDependOnIt) {
  std::string whyNot;
  const std::string strace = workingStrace(&whyNot);
  if (strace.empty()) GTEST_SKIP() << whyNot;
  std::string dir = earlierSet(), log = scratchDir() + "/trace";
  const std::string tracedNames =
      "trace=write,pwrite64,writev,fsync,fdatasync,sync,syncfs,"
      "rename,renameat,renameat2,unlink,unlinkat";
  ASSERT_EQ(runGuarded(newer, dir, traced(strace, log, {"-f", "-y", "-e", tracedNames})).status, 0);
  char* real = realpath(dir.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  dir = real;
  free(real);
  const std::string journalPath = dir + "/" + journal;
  const std::vector<TracedCall> calls = tracedCalls(log);
  auto is = [](const TracedCall& c, std::initializer_list<const char*> names) {
    return std::find(names.begin(), names.end(), c.call) != names.end();
  };
  const auto writes = {"write", "pwrite64", "writev"};
  const auto syncs = {"fsync", "fdatasync"};
  // Indices into calls: the last write and the syncs of each path, the steps.
  std::map<std::string, long> lastWrite;
  std::map<std::string, std::vector<long>> synced;
  std::vector<long> steps, renames;
  long journalWritten = -1;
  for (long i = 0; i < static_cast<long>(calls.size()); i++) {
    const TracedCall& c = calls[i];
    if (is(c, writes)) {
      lastWrite[c.path] = i;
      if (c.path == journalPath && journalWritten < 0) journalWritten = i;
    }
    if (is(c, syncs)) synced[c.path].push_back(i);
    // sync(2) and syncfs(2) would make this trace say less than the run does.
    EXPECT_FALSE(is(c, {"sync", "syncfs"})) << c.call;
    if (is(c, {"rename", "renameat", "renameat2"})) {
      renames.push_back(i);
      steps.push_back(i);
    }
    if (is(c, {"unlink", "unlinkat"}) && c.path != journalPath &&
        c.path.rfind(dir + "/.", 0) != 0) {
      steps.push_back(i);
    }
  }
  ASSERT_GE(journalWritten, 0) << readFile(log);
  ASSERT_EQ(renames.size(), reference().newer.size());
  ASSERT_FALSE(synced[journalPath].empty());
  ASSERT_EQ(synced[dir].size(), 2u) << "the directory, before the first step and after the last";
  const long firstStep = *std::min_element(steps.begin(), steps.end());
  for (long i : renames) {
    const TracedCall& c = calls[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.path.rfind(dir + "/.", 0), 0u) << "a staged file of the directory";
    ASSERT_FALSE(synced[c.path].empty()) << "every staged file is synchronised";
    EXPECT_LT(lastWrite[c.path], synced[c.path].back());
    EXPECT_LT(synced[c.path].back(), journalWritten);
  }
  EXPECT_LT(lastWrite[journalPath], synced[journalPath].front());
  EXPECT_LT(synced[journalPath].front(), synced[dir][0]);
  EXPECT_LT(synced[dir][0], firstStep);
  EXPECT_GT(synced[dir][1], renames.back());
  long journalRemoved = -1;
  for (long i = 0; i < static_cast<long>(calls.size()); i++) {
    if (is(calls[i], {"unlink", "unlinkat"}) && calls[i].path == journalPath) journalRemoved = i;
  }
  EXPECT_GT(journalRemoved, synced[dir][1]);
}

TEST(Commit, AJournalThatCannotBeCompletedStopsRunsUntilItCan) {
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (deps/bootstrap.sh installs it)";
  const std::string cannotReplace =
      "Error: cannot replace 'output.dat' with the new results (in '.output.dat.";
  // The first rename fails: the journal stays, the earlier output.dat too.
  std::string dir = earlierSet();
  const Guard guard =
      traced(strace, "/dev/null", {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=1"});
  auto says = [](const ToolResult& r, const std::string& text) {
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  };
  ToolResult r = runGuarded(newer, dir, guard);
  ASSERT_EQ(r.status, 74);
  says(r, cannotReplace);
  says(r,
       "the commit stops here, and the next run in this directory completes it (the journal "
       "'.tausens.journal' names what is left)\n");
  // Then a directory takes output.dat's place.
  ASSERT_EQ(unlink((dir + "/output.dat").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/output.dat").c_str(), 0755), 0);
  writeFile(dir + "/output.dat/in the way", "");
  const std::string journalText = readFile(dir + "/" + journal);
  for (int attempt = 0; attempt < 2; attempt++) {
    r = runTool(rejected, dir);
    EXPECT_EQ(r.status, 75);
    says(r, cannotReplace);
    says(r, "which died while committing them, stay incomplete until that is possible");
    EXPECT_EQ(readFile(dir + "/" + journal), journalText);
  }
  ASSERT_EQ(system(("rm -r '" + dir + "/output.dat'").c_str()), 0);
  expectOneSetThenAndAfterTheNextRun(dir);
  EXPECT_TRUE(sameResults(readResultSet(dir), reference().newer));
}

TEST(Commit, WithDashOTheJournalAndTheStagedFilesAreThoseOfItsDirectory) {
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (deps/bootstrap.sh installs it)";
  const std::string cwd = scratchDir(), dir = cwd + "/results";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  writeResultSet(dir, reference().older);
  ToolResult r =
      runGuarded(newer.set("-o", "results"), cwd,
                 traced(strace, "/dev/null",
                        {"-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=3"}));
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_TRUE(fileExists(dir + "/" + journal));
  EXPECT_EQ(commitLeftovers(cwd), std::vector<std::string>{});
  r = runTool(rejected.set("-o", "results"), cwd);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Note: completed the commit of the run ", 0), 0u) << r.err;
  EXPECT_TRUE(sameResults(readResultSet(dir), reference().newer));
  EXPECT_EQ(commitLeftovers(dir), std::vector<std::string>{});
}

TEST(Commit, AJournalCutOffIsDroppedAndOneThatDoesNotReadIsLeftAlone) {
  struct Case {
    std::string name, text;
    bool refused;
  };
  const std::string run = "tausens commit journal 1\nrun 0123456789abcdef\n";
  const std::vector<Case> cases = {
      {"cut off", run + "rename .output.dat.Ab12Cd output.dat\nren", false},
      {"empty", "", false},
      {"not a journal", "hello\nend\n", true},
      {"a rename of something else", run + "rename .profile output.dat\nend\n", true},
      {"a removal of something else", run + "remove .bashrc\nend\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = earlierSet();
    writeFile(dir + "/" + journal, c.text);
    ToolResult r = runTool(rejected, dir);
    EXPECT_EQ(r.status, c.refused ? 75 : 255);
    EXPECT_EQ(r.err.rfind("Error: '.tausens.journal' is not a commit journal this program can "
                          "read; it is left as it is, and nothing is run here until it is "
                          "removed\n",
                          0) == 0,
              c.refused)
        << r.err;
    EXPECT_EQ(fileExists(dir + "/" + journal), c.refused);
    EXPECT_TRUE(sameResults(readResultSet(dir), reference().older));
  }
}

TEST(Commit, AKillAtAnyMomentLeavesOneRunsSet) {
  const Reference& ref = reference();
  // Kills spread over the whole run, its start and end included; the
  // commit's own moments are the business of the test above.
  std::mt19937 random(22);
  std::uniform_real_distribution<double> moment(0.0, 1.2 * ref.seconds);
  int journals = 0;
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE(i);
    std::string dir = earlierSet();
    StartedTool run = startTool(newer, dir);
    usleep(static_cast<useconds_t>(1e6 * moment(random)));
    kill(run.pid, SIGKILL);
    waitTool(run);
    journals += expectOneSetThenAndAfterTheNextRun(dir);
  }
  RecordProperty("journals_completed", journals);
}

TEST(Commit, ReadersSeeOneRunsSetUnderTheSharedLockOrByTheSummary) {
  std::string dir = earlierSet();
  const std::string lock = dir + "/.tausens.lock", summary = dir + "/summary.json";
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 16; i++) {
      ToolResult r;
      do {
        r = runTool(i % 2 ? older : newer, dir);
      } while (r.status == 75);  // a reader held the lock at its start
      EXPECT_EQ(r.status, 0) << r.err;
    }
    done = true;
  });
  int lockedReads = 0, unlockedReads = 0;
  while (!done) {
    // Under the lock taken shared, with no journal of a dead run.
    int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 && !fileExists(dir + "/" + journal)) {
      ResultSet set = readResultSet(dir);
      EXPECT_EQ(setProblem(set), "");
      EXPECT_TRUE(isOneOfTheTwo(set));
      lockedReads++;
    }
    close(fd);
    // Without the lock: the summary before and after, and no journal
    // between them.
    std::string first = readFile(summary);
    bool quiet = !fileExists(dir + "/" + journal);
    ResultSet set = readResultSet(dir);
    quiet = quiet && !fileExists(dir + "/" + journal);
    if (quiet && readFile(summary) == first && set["summary.json"] == first) {
      EXPECT_EQ(setProblem(set), "");
      EXPECT_TRUE(isOneOfTheTwo(set));
      unlockedReads++;
    }
    usleep(200);
  }
  writer.join();
  RecordProperty("locked_reads", lockedReads);
  RecordProperty("unlocked_reads", unlockedReads);
}

TEST(Commit, StagedFilesOfDeadRunsAreRemovedByTheNextRun) {
  std::string dir = earlierSet();
  // A run killed while it computes: its staged files stay behind.
  StartedTool run = startLongRun(dir);
  ASSERT_GT(run.pid, 0);
  kill(run.pid, SIGKILL);
  waitTool(run);
  std::vector<std::string> staged = commitLeftovers(dir);
  ASSERT_EQ(staged.size(), 3u);  // the three tables
  // Names like theirs that are not a run's: too short, not an output, no
  // dot in front, not a regular file.
  const std::vector<std::string> others = {".notes.txt.Ab12Cd", ".output.dat.abc",
                                           ".sensitivities.csv.Qq11Ww", ".summary.json.Zz99Yy"};
  writeFile(dir + "/.output.dat.abc", "x");
  writeFile(dir + "/.notes.txt.Ab12Cd", "x");
  writeFile(dir + "/output.dat.Ab12Cd", "x");
  ASSERT_EQ(mkdir((dir + "/.sensitivities.csv.Qq11Ww").c_str(), 0755), 0);
  ASSERT_EQ(symlink("elsewhere", (dir + "/.summary.json.Zz99Yy").c_str()), 0);

  // A run refused because another holds the directory removes nothing.
  int held = open((dir + "/.tausens.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(runTool(rejected, dir).status, 75);
  close(held);
  std::vector<std::string> all = others;
  all.insert(all.end(), staged.begin(), staged.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(commitLeftovers(dir), all);

  ToolResult r = runTool(rejected, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Note: removed 3 staged output files (", 0), 0u) << r.err;
  EXPECT_EQ(commitLeftovers(dir), others);
  EXPECT_TRUE(fileExists(dir + "/output.dat.Ab12Cd"));
  ResultSet set = readResultSet(dir);
  EXPECT_TRUE(sameResults(set, reference().older));
}

// Where the later run's files cannot all be written.
struct FullDisk {
  std::string name;
  long tmpfsBytes;     // a file system of this size, when > 0 (needs root)
  long fileSizeBytes;  // or this limit on the size of each file
};

TEST(Commit, AFullDiskLeavesTheEarlierSet) {
  const std::vector<FullDisk> cases = {
      {"700 kB file system", 700 << 10, 0},
      {"1200 kB file system", 1200 << 10, 0},
      {"files limited to 100 kB", 0, 100 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir() + "/disk";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    if (c.tmpfsBytes > 0) {
      std::string size = "size=" + std::to_string(c.tmpfsBytes);
      if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        std::cout << "[ SKIPPED  ] " << c.name << ": cannot mount a tmpfs here (needs root)\n";
        continue;
      }
    }
    writeResultSet(dir, reference().older);
    Guard guard;
    guard.fileSizeBytes = c.fileSizeBytes;
    ToolResult r = runGuarded(newer, dir, guard);
    EXPECT_EQ(r.status, 74);
    EXPECT_NE(r.err.find("Error: writing 'output.dat' failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error: the results of this run are not kept, as not all of them could "
                         "be written; the earlier results in this directory are left as they "
                         "were\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(sameResults(readResultSet(dir), reference().older));
    EXPECT_EQ(commitLeftovers(dir), std::vector<std::string>{});
    if (c.tmpfsBytes > 0) {
      EXPECT_EQ(umount(dir.c_str()), 0);
    }
  }
}

}  // namespace
