/*
 * Runs the tausens binary as a child process and hands back its exit and its printed output as
 * strings. Scratch directories are numbered children of one temporary root, made on first use and
 * removed when its static owner is destroyed at exit. runTool takes one of them for each run's
 * capture files.
 */
#include "tool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>

#include "support/argv.h"

extern char** environ;

namespace {

struct ScratchRoot {
  std::string path;
  ScratchRoot() {
    std::string templ = "/tmp/tausens-test-XXXXXX";
    path = mkdtemp(&templ[0]);
  }
  ~ScratchRoot() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
};

ScratchRoot& root() {
  static ScratchRoot r;
  return r;
}

}  // namespace

std::string scratchDir() {
  static int counter = 0;
  std::string dir = root().path + "/d" + std::to_string(counter++);
  mkdir(dir.c_str(), 0755);
  return dir;
}

ToolResult runTool(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env) {
  // A directory of its own keeps the capture files out of `dir`, where they would mix with the
  // files the run writes.
  std::string capture = scratchDir();
  std::string outPath = capture + "/stdout", errPath = capture + "/stderr";

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : env) {
      // The "=" is part of both sides, so whole names are compared: "PATH=x" replaces "PATH=/bin"
      // but leaves "PATHS=y" alone.
      if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) {
        replaced = true;
      }
    }
    if (!replaced) envStore.push_back(entry);
  }
  for (const auto& extra : env) envStore.push_back(extra);
  CStrings envp(std::move(envStore));
  Argv argv(args, TAUSENS_BINARY);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading standard input gives end of file at once instead of waiting on a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The actions run in order before the program starts, so a relative program path would be looked
  // up from `dir`.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid;
  ToolResult result;
  // When the spawn fails, the result keeps its defaults, status -1 and signal 0.
  if (posix_spawn(&pid, argv.argv()[0], &actions, nullptr, argv.argv(), envp.data()) == 0) {
    int status = 0;
    // The capture files are read only after the child has ended, so its own output is complete by
    // then.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::string fixture(const std::string& name) { return std::string(TAUSENS_FIXTURES) + "/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A final newline adds no empty line: "a\nb\n" gives "a" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

int countLines(const std::string& text, const std::string& line) {
  int n = 0;
  for (const auto& l : splitLines(text)) n += l == line;
  return n;
}

// strtod skips leading blanks and stops at the first character that is not part of the number:
// label "T =" in "T = 1200.5 K" gives 1200.5. A label with no number after it gives 0, not NaN.
double valueAfter(const std::string& text, const std::string& label) {
  size_t pos = text.find(label);
  if (pos == std::string::npos) return NAN;
  return strtod(text.c_str() + pos + label.size(), nullptr);
}
