/*
 * Runs the program in a forked child and gathers its exit status, terminating signal and printed
 * text. startTool prepares the child and execs the binary, waitTool polls, enforces the time limit
 * and reads the capture files, and runGuarded chains the two. The StartedTool passed between them
 * carries the pid, capture paths and limit. runInChild instead calls runTausens inside the fork,
 * so that hooks can reach it.
 */
#include "guarded_run.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "run/run.h"

extern char** environ;

StartedTool startTool(const std::vector<std::string>& args, const std::string& dir,
                      const Guard& guard) {
  StartedTool started;
  std::string capture = scratchDir();
  started.outPath = capture + "/stdout";
  started.errPath = capture + "/stderr";
  started.timeoutSeconds = guard.timeoutSeconds;
  std::string paths[3];
  for (int fd = 0; fd < 3; fd++) {
    paths[fd] = guard.stdio[fd] != "<capture>" ? guard.stdio[fd]
                : fd == 1                      ? started.outPath
                                               : started.errPath;
  }

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : guard.env) {
      // Both names are compared with their '=', so "HOME=/tmp" replaces "HOME=/root" but leaves
      // "HOMEDIR=/x" alone.
      replaced |= entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
    }
    if (!replaced) envStore.push_back(entry);
  }
  for (const auto& extra : guard.env) envStore.push_back(extra);
  // Pointers are taken only once envStore is complete, since a later push_back could move the
  // strings.
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argStore = guard.wrapper;
  argStore.push_back(TAUSENS_BINARY);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  started.pid = fork();
  if (started.pid == 0) {
    // Opened above the standard descriptors first, so that closing one of
    // them cannot hand its number to another.
    int fds[3];
    for (int fd = 0; fd < 3; fd++) {
      fds[fd] = paths[fd].empty() ? -1
                                  : open(paths[fd].c_str(),
                                         fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // If the test process has descriptor 0 closed, open returns 0 here; it moves to 10 or above,
      // or the close after dup2 below would shut descriptor 0 itself.
      if (fds[fd] >= 0 && fds[fd] < 3) {
        int high = fcntl(fds[fd], F_DUPFD, 10);
        close(fds[fd]);
        fds[fd] = high;
      }
    }
    for (int fd = 0; fd < 3; fd++) {
      if (fds[fd] < 0) {
        close(fd);
      } else {
        dup2(fds[fd], fd);
        close(fds[fd]);
      }
    }
    if (chdir(dir.c_str()) != 0) _exit(97);
    // The user id goes last: once root is given up, setgroups and setgid would be refused. The
    // directory and capture files are already open to the child by then.
    if (guard.uid >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(guard.uid) != 0 || setuid(guard.uid) != 0)) {
      _exit(95);
    }
    if (guard.fileSizeBytes > 0) {
      rlimit limit{static_cast<rlim_t>(guard.fileSizeBytes),
                   static_cast<rlim_t>(guard.fileSizeBytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // An ignored signal stays ignored across execve, so an oversized write returns an error
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
    }
#if !defined(__SANITIZE_ADDRESS__)
    if (guard.addressSpaceBytes > 0) {
      rlimit limit{static_cast<rlim_t>(guard.addressSpaceBytes),
                   static_cast<rlim_t>(guard.addressSpaceBytes)};
      setrlimit(RLIMIT_AS, &limit);
    }
#endif
    // Ignored signals and the signal mask both survive execve, so each is reset for a later SIGINT
    // or SIGTERM to take effect.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; 95 and 97 likewise mark setup steps that failed before the
    // program started.
    _exit(96);
  }
  return started;
}

StartedTool startLongRun(const std::string& dir) {
  StartedTool run = startTool({"-T", "1000", "-P", "1", "-m", "gri30.yaml", "-c",
                               "H2:1,O2:1,N2:3.76", "-t", "1e-2", "-s", "-S"},
                              dir);
  bool writing = eventually([&] {
    for (const auto& name : listDir(dir)) {
      if (name.rfind(".output.dat.", 0) == 0 && !readFile(dir + "/" + name).empty()) return true;
    }
    return false;
  });
  if (!writing) {
    kill(run.pid, SIGKILL);
    // Reaps the killed child, so no zombie remains.
    waitTool(run);
    run.pid = -1;
  }
  return run;
}

ToolResult waitTool(StartedTool& started) {
  ToolResult result;
  int status = 0;
  timespec begin;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  for (;;) {
    pid_t done = waitpid(started.pid, &status, WNOHANG);
    if (done == started.pid) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only whole seconds are compared: with a limit of 120, a start at 10.9 is killed at 130.0,
    // after 119.1 s.
    if (now.tv_sec - begin.tv_sec >= started.timeoutSeconds) {
      kill(started.pid, SIGKILL);
      // Blocks until the kill has taken effect, so status reports SIGKILL.
      waitpid(started.pid, &status, 0);
      result.err = "(killed after " + std::to_string(started.timeoutSeconds) + " s)\n";
      break;
    }
    usleep(2000);
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(started.outPath);
  // Appended, to keep the time limit note ahead of the program's own text.
  result.err += readFile(started.errPath);
  return result;
}

ToolResult runGuarded(const std::vector<std::string>& args, const std::string& dir,
                      const Guard& guard) {
  StartedTool started = startTool(args, dir, guard);
  return waitTool(started);
}

ToolResult runInChild(const std::vector<std::string>& args, const std::string& dir,
                      const std::function<void()>& prepare, const RunHooks& hooks) {
  std::string capture = scratchDir();
  std::vector<std::string> argStore = {"tausens"};
  argStore.insert(argStore.end(), args.begin(), args.end());
  // Text still buffered at the fork would be copied into the child and flushed into its capture.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open((capture + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((capture + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(97);
    prepare();
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int status = runTausens(static_cast<int>(argStore.size()), argv.data(), hooks);
    // _exit skips stdio flushing along with the exit handlers inherited from the test process, so
    // buffered output must be written first.
    fflush(stdout);
    _exit(status & 0xff);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ToolResult result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(capture + "/stdout");
  result.err = readFile(capture + "/stderr");
  return result;
}

RunHooks outputOnFullDevice(const std::string& name) {
  RunHooks hooks;
  // The name is captured by value because the hook outlives this call. dup2 keeps the descriptor
  // number, so the writer carries on unaware until its writes fail for lack of space.
  hooks.outputCreated = [name](const char* created, int fd) {
    if (name == created) {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, fd);
      close(full);
    }
  };
  return hooks;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, like an empty one.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunHooks sampleCapacityHooks(int capacity) {
  RunHooks hooks;
  hooks.limits.maxSamples = capacity;
  return hooks;
}
