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
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/guarded_run.h"
#include "support/result_set.h"
#include "support/tool.h"
#include "support/user_directory.h"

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

// A lock file that some run cannot take, and what that run is told.
struct LockCase {
  std::string name;
  std::function<int(const std::string& lock)> occupy;  // returns a descriptor to close, or -1
  std::string err;
  int uid = -1;  // the user the run is started as, when not the test's own (root)
};

const std::string notRegular =
    "Error: cannot lock the working directory: '.tausens.lock' is not a regular file\n";
const std::string busy =
    "Error: another tausens run is using this directory (it holds '.tausens.lock'); wait for it "
    "to end, or run in another directory\n";

// The lock file taken with flock `operation`, held until the case closes it.
std::function<int(const std::string&)> held(int operation) {
  return [operation](const std::string& lock) {
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(flock(fd, operation), 0);
    return fd;
  };
}

// Something else at the lock's name, made by `make` (0 on success).
std::function<int(const std::string&)> planted(int (*make)(const char* path)) {
  return [make](const std::string& lock) {
    EXPECT_EQ(make(lock.c_str()), 0);
    return -1;
  };
}

// A lock file of nobody's with permissions `mode`.
std::function<int(const std::string&)> nobodys(mode_t mode) {
  return [mode](const std::string& lock) {
    EXPECT_EQ(close(open(lock.c_str(), O_RDWR | O_CREAT, mode)), 0);
    EXPECT_EQ(chmod(lock.c_str(), mode), 0);
    EXPECT_EQ(chown(lock.c_str(), nobodyUid, nobodyUid), 0);
    return -1;
  };
}

// Each run is refused with 75 and the message, before touching anything; once
// a held lock is released, a run goes ahead.
void expectRefusals(const std::vector<LockCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<UserDirectory> owned;
    if (c.uid >= 0) owned.emplace(c.uid);
    std::string dir = owned ? owned->path : scratchDir();
    plantEarlierResults(dir);
    int held = c.occupy(dir + "/.tausens.lock");
    Guard guard;
    guard.uid = c.uid;
    ToolResult r = runGuarded(h2Run({"-s"}), dir, guard);
    EXPECT_EQ(r.status, 75);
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

TEST(OutputSafety, ASecondRunInTheSameDirectoryIsRefusedBeforeTouchingAnything) {
  expectRefusals({
      {"another run holds the lock", held(LOCK_EX), busy},
      {"a reader holds the lock shared", held(LOCK_SH),
       "Error: a reader of the results holds this directory shared (it holds '.tausens.lock' "
       "while it reads them); wait for it to finish, or run in another directory\n"},
      {"the lock file is a directory", planted([](const char* p) { return mkdir(p, 0755); }),
       notRegular},
      {"the lock file is a symlink", planted([](const char* p) { return symlink("elsewhere", p); }),
       notRegular},
      {"the lock file is a FIFO", planted([](const char* p) { return mkfifo(p, 0644); }),
       notRegular},
      {"the lock file is a socket",
       [](const std::string& lock) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         EXPECT_LT(lock.size(), sizeof addr.sun_path);
         strncpy(addr.sun_path, lock.c_str(), sizeof addr.sun_path - 1);
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(fd);  // the socket file stays
         return -1;
       },
       notRegular},
  });
}

TEST(OutputSafety, ALockFileOfAnotherUserOrNoneToOpenIsARefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "device nodes, other owners and other users need root";
  expectRefusals({
      {"the lock file is a device node",
       planted([](const char* p) { return mknod(p, S_IFCHR | 0666, makedev(1, 3)); }), notRegular},
      {"another user's lock file, left 0600", nobodys(0600),
       "Error: cannot lock the working directory: '.tausens.lock' belongs to another user (uid "
       "65534); run in a directory of your own\n"},
      {"the user's own lock file, which the user cannot open", nobodys(0000),
       "Error: cannot lock the working directory: cannot open '.tausens.lock': Permission "
       "denied\n",
       static_cast<int>(nobodyUid)},
  });
}

TEST(OutputSafety, AnInterruptedRunLeavesEarlierResultsAndNoTemporaryFiles) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::string dir = scratchDir();
    plantEarlierResults(dir);
    StartedTool run = startLongRun(dir);
    ASSERT_GT(run.pid, 0);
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
    // The set is complete, and its summary says how the run ended.
    EXPECT_EQ(readJson(dir + "/summary.json")["status"], c.status);
  }
}

}  // namespace
