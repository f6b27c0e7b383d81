// The run as an object: inputs as values, messages to its own console,
// outputs in memory or in a directory, and no state shared between runs, so
// that the command line's binary is the oracle for each.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "core/console.h"
#include "core/constants.h"
#include "run/run.h"
#include "run/run_lock.h"
#include "support/guarded_run.h"
#include "support/scratch.h"
#include "support/tool.h"

namespace {

// What a run printed, kept apart from the process's streams.
struct CapturedConsole : Console {
  // Each stream grows in print order, but how the two interleave is lost, so tests compare them
  // one at a time.
  std::string outText, errText;
  void out(const std::string& text) override { outText += text; }
  void err(const std::string& text) override { errText += text; }
};

// `args` and `request` must describe the same run: the tests hand one to the binary and the other
// to `TausensRun` and expect equal results, so a change to either needs the same change in the
// other.
struct Case {
  std::string name;
  std::vector<std::string> args;  // the command line's words for it
  RunRequest request;             // the same inputs as values
};

// Mirrors the words that `cases` shares in `h2`: `-P 1.0` is `oneAtmosphere` here and `-t 1e-03`
// is `t1`. Options not set here keep the defaults of `RunRequest`.
RunRequest h2Request(double T0, bool sensitivity) {
  RunRequest r;
  r.options.T0 = T0;
  r.options.P = oneAtmosphere;
  r.options.t1 = 1e-3;
  r.options.sensitivity = sensitivity;
  r.mechanism = "gri30.yaml";
  r.composition = "H2:1.0,N2:3.76,O2:1.0";
  return r;
}

// The order matters: the output directory test takes element 0, which needs no dPdt.dat.
std::vector<Case> cases() {
  const std::vector<std::string> h2 = {
      "-P", "1.0", "-m", "gri30.yaml", "-c", "H2:1.0,N2:3.76,O2:1.0", "-t", "1e-03"};
  // Puts the temperature first, then the shared words, then the extras: `words("1100", {"-d",
  // "-s"})` gives `-T 1100 -P 1.0 ... -t 1e-03 -d -s`.
  auto words = [&](const char* T0, std::vector<std::string> extra) {
    std::vector<std::string> w = {"-T", T0};
    w.insert(w.end(), h2.begin(), h2.end());
    w.insert(w.end(), extra.begin(), extra.end());
    return w;
  };
  Case sens{"sensitivities", words("1200", {"-s", "-S"}), h2Request(1200, true)};
  // The counterpart of `-S`; the flag passed to `h2Request` covers `-s` alone.
  sens.request.options.writeSpeciesSensitivities = true;
  Case mixture{"equivalence ratio",
               {"-T", "1100", "-P", "2", "-m", "gri30.yaml", "--phi", "0.8", "--fuel", "H2:1",
                "--oxidizer", "O2:1,N2:3.76", "-t", "1e-3", "-s", "-g", "5"},
               h2Request(1100, true)};
  mixture.request.options.P = 2 * oneAtmosphere;
  mixture.request.options.gridEvery = 5;
  mixture.request.given.insert("g");
  // `h2Request` filled in a composition, but these words have no `-c`: the mixture comes from the
  // ratio, fuel and oxidizer instead.
  mixture.request.composition.clear();
  mixture.request.mixture = EquivalenceMixture{0.8, "H2:1", "O2:1,N2:3.76"};
  Case history{"pressure history", words("1100", {"-d", "-s"}), h2Request(1100, true)};
  history.request.options.imposedPdt = true;
  // The same three rows as `historyFile`, to be edited together. The last column is the slope of
  // the second over the first: (1.05 - 1.0) / 5e-4 = 100.
  history.request.pressureHistory =
      std::vector<PressureRow>{{0.0, 1.0, 0.0}, {5e-4, 1.05, 100.0}, {1e-3, 1.1, 100.0}};
  return {sens, mixture, history};
}

const char* const historyFile = "0 1 0\n5e-4 1.05 100\n1e-3 1.1 100\n";

// Standard output without its last line, the processor time.
std::string withoutTiming(const std::string& out) {
  // Without the marker `rfind` gives `npos`, and `substr` then returns the whole text.
  return out.substr(0, out.rfind("Elapsed cpu time:"));
}

// The files' contents that repeat from run to run: summary.json's timings
// and run id aside.
std::map<std::string, std::string> comparable(std::map<std::string, std::string> files) {
  // Indexing adds an empty entry when there is no summary, so a summary present on one side only
  // still shows as a difference. The map is a copy, and the caller's stays whole.
  std::string& summary = files["summary.json"];
  for (const char* key : {"\"wall_time_s\": ", "\"cpu_time_s\": ", "\"run_id\": "}) {
    size_t at = summary.find(key);
    if (at != std::string::npos) {
      // Key and value go, the comma stays: `"cpu_time_s": 0.4, "x"` becomes `, "x"`. With no comma
      // after the key, the erase runs to the end of the text.
      summary.erase(at, summary.find(',', at) - at);
    }
  }
  return files;
}

std::map<std::string, std::string> filesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : listDir(dir)) {
    // The lock belongs to a directory and dPdt.dat is an input the test puts there, so a run kept
    // in memory has no counterpart for either.
    if (name != runLockName && name != "dPdt.dat") files[name] = readFile(dir + "/" + name);
  }
  return files;
}

TEST(RunObject, InMemoryRunPrintsAndKeepsWhatTheCommandLineDoes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchDir();
    // Has to be in place before the tool starts, since `-d` makes it read the history from there.
    if (c.request.options.imposedPdt) writeFile(dir + "/dPdt.dat", historyFile);
    ToolResult cli = runTool(c.args, dir);
    ASSERT_EQ(cli.status, 0) << cli.err;

    // Run where nothing may be written: an empty directory it must leave empty.
    CapturedConsole console;
    TausensRun run(c.request);
    run.keepInMemory();
    // Stays at -1 if the call below never gets as far as `execute`, which then fails the check.
    int status = -1;
    ScratchDirectory idle;
    idle.run([&] { status = run.execute(&console); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(listDir(idle.path()).empty());
    // Reading dPdt.dat is the command line's, and so is its line.
    std::string read = c.request.options.imposedPdt ? "No: of rows with numbers: 3\n" : "";
    // `rfind` from position 0 tests for a prefix, and an empty one passes. It must hold before
    // `substr` cuts that many characters off below.
    ASSERT_EQ(cli.out.rfind(read, 0), 0u);
    EXPECT_EQ(withoutTiming(console.outText), withoutTiming(cli.out.substr(read.size())));
    EXPECT_EQ(console.errText, cli.err);
    EXPECT_EQ(comparable(run.files()), comparable(filesIn(dir)));
  }
}

TEST(RunObject, RunsOnTwoThreadsMatchTheSameRunsOneAfterTheOther) {
  const std::vector<Case> all = cases();
  std::vector<std::map<std::string, std::string>> alone;
  for (const Case& c : all) {
    TausensRun run(c.request);
    run.keepInMemory();
    CapturedConsole console;
    ASSERT_EQ(run.execute(&console), 0) << console.errText;
    alone.push_back(comparable(run.files()));
  }
  // All runs are built before the first thread starts, because `emplace_back` may move the earlier
  // elements while a thread is using them.
  std::vector<TausensRun> runs;
  std::vector<CapturedConsole> consoles(all.size());
  // Each thread writes its own element, which a vector of `int` allows without a lock.
  std::vector<int> status(all.size(), -1);
  for (const Case& c : all) {
    runs.emplace_back(c.request);
    runs.back().keepInMemory();
  }
  std::vector<std::thread> threads;
  for (size_t i = 0; i < all.size(); i++) {
    // One thread per case. `i` is copied because the loop goes on changing it; the vectors are
    // taken by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] { status[i] = runs[i].execute(&consoles[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < all.size(); i++) {
    SCOPED_TRACE(all[i].name);
    EXPECT_EQ(status[i], 0) << consoles[i].errText;
    EXPECT_EQ(comparable(runs[i].files()), alone[i]);
    // Each console has its own run's lines only.
    EXPECT_EQ(countLines(consoles[i].outText, "Proceeding..."), 1);
  }
}

TEST(RunObject, OutputDirectoryGetsTheCommandLinesFilesUnderItsLock) {
  const Case c = cases()[0];
  std::string cliDir = scratchDir();
  ASSERT_EQ(runTool(c.args, cliDir).status, 0);
  std::string dir = scratchDir();
  TausensRun run(c.request);
  run.writeTo(dir, true);
  CapturedConsole console;
  ASSERT_EQ(run.execute(&console), 0) << console.errText;
  EXPECT_EQ(comparable(filesIn(dir)), comparable(filesIn(cliDir)));
  EXPECT_TRUE(fileExists(dir + "/" + runLockName));

  // Held by another: refused before anything is written, with the command line's words.
  int held = open((dir + "/" + runLockName).c_str(), O_RDWR | O_CLOEXEC);
  // `flock` belongs to the open file description, so this second opening conflicts even within one
  // process. Getting it at once also shows that the finished run no longer holds the lock.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  std::string before = readFile(dir + "/output.dat");
  CapturedConsole refused;
  EXPECT_EQ(run.execute(&refused), directoryBusyStatus);
  EXPECT_NE(refused.errText.find("Error: another tausens run is using '" + dir + "'"),
            std::string::npos)
      << refused.errText;
  EXPECT_EQ(readFile(dir + "/output.dat"), before);
  close(held);
}

TEST(RunObject, RejectedInputsReturnTheCommandLinesStatusAndMessage) {
  struct Rejected {
    std::string name;
    std::vector<std::string> args;
    RunRequest request;
  };
  RunRequest negative = h2Request(1000, false);
  negative.composition = "H2:-1,O2:1";
  RunRequest missing = h2Request(1000, false);
  missing.mechanism = "no-such-mechanism.yaml";
  RunRequest badRows = h2Request(1000, false);
  badRows.options.imposedPdt = true;
  // The times run 0, 1e-3, 5e-4, so the third row goes back. Its `place` of 3 matches its line in
  // the dPdt.dat written below.
  badRows.pressureHistory =
      std::vector<PressureRow>{{0.0, 1.0, 0.0}, {1e-3, 1.0, 0.0}, {5e-4, 1.0, 0.0}};
  (*badRows.pressureHistory)[2].place = 3;
  const std::vector<Rejected> all = {
      {"negative amount",
       {"-T", "1000", "-P", "1", "-m", "gri30.yaml", "-c", "H2:-1,O2:1"},
       negative},
      {"missing mechanism",
       {"-T", "1000", "-P", "1", "-m", "no-such-mechanism.yaml", "-c", "H2:1.0,N2:3.76,O2:1.0",
        "-t", "1e-03"},
       missing},
      {"pressure rows out of order",
       {"-T", "1000", "-P", "1", "-m", "gri30.yaml", "-c", "H2:1.0,N2:3.76,O2:1.0", "-t", "1e-03",
        "-d"},
       badRows},
  };
  for (const Rejected& r : all) {
    SCOPED_TRACE(r.name);
    std::string dir = scratchDir();
    writeFile(dir + "/dPdt.dat", "0 1 0\n1e-3 1 0\n5e-4 1 0\n");
    ToolResult cli = runTool(r.args, dir);
    TausensRun run(r.request);
    run.keepInMemory();
    CapturedConsole console;
    // A process's exit status keeps eight bits, so the returned value is cut the same way: -1
    // would compare as 255.
    EXPECT_EQ(run.execute(&console) & 0xff, cli.status);
    // Rows given as values are named as such, dPdt.dat's by its lines.
    std::string expected = cli.err;
    const std::string line = "dPdt.dat, line";
    if (size_t at = expected.find(line); at != std::string::npos) {
      expected.replace(at, line.size(), "the pressure history, row");
    }
    EXPECT_EQ(console.errText, expected);
    // Two empty messages would pass the comparison above.
    EXPECT_FALSE(console.errText.empty());
    EXPECT_TRUE(run.files().empty());
  }
}

}  // namespace

TEST(RunObject, ARunStoppedBeforeItStartsReadsNoMechanism) {
  // Read, this one warns (a jump in its thermodynamic data); a missing one
  // would be an error.
  std::string text = readFile(fixture("argon.yaml"));
  // Takes the last match. The replacement is also six characters long, so only one digit of the
  // coefficient changes.
  size_t at = text.rfind("- [2.5");
  ASSERT_NE(at, std::string::npos);
  const std::string warns = scratchDir() + "/jump.yaml";
  writeFile(warns, text.replace(at, 6, "- [2.6"));
  auto argon = [](const std::string& mechanism) {
    RunRequest r = h2Request(1000, false);
    r.mechanism = mechanism;
    r.composition = "AR:1";
    return r;
  };
  // Already set when `execute` is called, and declared ahead of the runs because the hooks keep a
  // pointer to it.
  std::atomic<bool> stop{true};
  RunHooks hooks;
  hooks.stop = &stop;
  for (const std::string& mechanism : {warns, std::string("no-such-mechanism.yaml")}) {
    SCOPED_TRACE(mechanism);
    TausensRun run(argon(mechanism), hooks);
    run.keepInMemory();
    CapturedConsole console;
    EXPECT_EQ(run.execute(&console), stoppedStatus);
    EXPECT_EQ(console.errText, "");
    EXPECT_TRUE(run.files().empty());
  }
  // The control: the same file without the stop does print the warning, so the empty messages
  // above mean that it was not read.
  TausensRun unstopped(argon(warns));
  unstopped.keepInMemory();
  CapturedConsole console;
  unstopped.execute(&console);
  EXPECT_NE(console.errText.find("NasaPoly2::validate"), std::string::npos) << console.errText;
}
