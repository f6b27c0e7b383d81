/*
 * Runs an external program as a child in its own process group, under resource limits set between
 * fork and exec and a wall-clock limit kept by polling. A close-on-exec pipe tells the parent
 * whether exec worked. The child is registered with the caller's temporary paths from the fork
 * until it has been reaped, and both changes are made while interruptions are held.
 */
#include "converter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/input_limits.h"
#include "core/signals.h"

extern char** environ;

namespace {

// The executable for `program` on PATH (as execvp would search it), or "".
std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return program;
  }
  const char* env = getenv("PATH");
  std::string path = env ? env : "/bin:/usr/bin";
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // An empty PATH entry means the working directory: "/bin::/usr/bin" searches /bin, then .,
    // then /usr/bin.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// Lowers a limit to `value` (never raises one that is already lower).
void lowerLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0) return;
  // Asking for 60 and 65 where both limits stand at 30 leaves both at 30.
  limit.rlim_cur = std::min(limit.rlim_cur, soft);
  limit.rlim_max = std::min(limit.rlim_max, hard);
  limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
  setrlimit(resource, &limit);
}

// In the child, between fork and exec: only system calls.
[[noreturn]] void execConverter(const char* program, char* const argv[], int input, int log,
                                int report, const sigset_t* mask, const ConverterLimits& l) {
  // Parent and child both set the group, so it exists whichever of them runs first.
  setpgid(0, 0);
  resetSignalsForChild();
  // The signal mask survives exec, so the one from before the hold is put back here.
  sigprocmask(SIG_SETMASK, mask, nullptr);
  dup2(input, STDIN_FILENO);
  dup2(log, STDOUT_FILENO);
  dup2(log, STDERR_FILENO);
  // SIGXCPU at the soft limit, SIGKILL a little later should it be caught.
  lowerLimit(RLIMIT_CPU, l.cpuSeconds, l.cpuSeconds + 5);
  lowerLimit(RLIMIT_AS, l.addressBytes, l.addressBytes);
  lowerLimit(RLIMIT_FSIZE, l.fileBytes, l.fileBytes);
  lowerLimit(RLIMIT_CORE, 0, 0);
  execve(program, argv, environ);
  int err = errno;
  ssize_t ignored = write(report, &err, sizeof err);
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  _exit(127);
}

double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2.
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9;
}

// Kills the converter's group and reaps it; interruptions held by the caller.
void killConverter(pid_t pid, int* status) {
  kill(-pid, SIGKILL);
  // Reaches the child even if it never got into its own group.
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ConverterExit runConverter(char* const argv[], const std::string& log,
                           const ConverterLimits& limits, TemporaryPaths* paths,
                           const std::function<void()>& running, const std::atomic<bool>* stop) {
  ConverterExit result;
  // Searched before the fork because this allocates memory, which the child must not do, and
  // execve does not look at PATH.
  std::string program = findProgram(argv[0]);
  if (program.empty()) {
    result.startError = ENOENT;
    return result;
  }
  int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int report[2] = {-1, -1};
  if (input < 0 || output < 0 || pipe2(report, O_CLOEXEC) != 0) {
    result.startError = errno;
    for (int fd : {input, output}) {
      if (fd >= 0) close(fd);
    }
    return result;
  }
  fflush(stdout);
  fflush(stderr);
  // Held until the child is registered: an interruption in between would
  // leave it running.
  sigset_t saved;
  holdInterruptions(&saved);
  pid_t pid = fork();
  if (pid == 0) {
    execConverter(program.c_str(), argv, input, output, report[1], &saved, limits);
  }
  int forkError = errno;
  if (pid > 0) {
    setpgid(pid, pid);
    paths->setConverterProcess(pid);
  }
  releaseInterruptions(&saved);
  close(input);
  close(output);
  // While the parent held this write end, the read below would never see the pipe close.
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    result.startError = forkError;
    return result;
  }

  // The report pipe closes on a successful exec, or carries exec's errno.
  int execError = 0;
  ssize_t n;
  while ((n = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof execError)) {
    holdInterruptions(&saved);
    killConverter(pid, &result.status);
    paths->setConverterProcess(0);
    releaseInterruptions(&saved);
    result.startError = execError;
    return result;
  }
  running();

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  // The pause doubles from 1 ms to 32 ms and then stays at 50 ms, so short runs return quickly and
  // long ones cost little polling.
  for (useconds_t pause = 1000;; pause = std::min<useconds_t>(2 * pause, 50000)) {
    // Reaping and unregistering happen under one hold: a reaped pid can be reused, and an
    // interruption must not kill its new owner.
    holdInterruptions(&saved);
    pid_t done = waitpid(pid, &result.status, WNOHANG);
    bool gone = done == pid || (done < 0 && errno != EINTR);
    bool late = !gone && secondsSince(start) >= limits.wallSeconds;
    bool stopped = !gone && stop != nullptr && *stop;
    if (gone || late || stopped) {
      // Whatever it started in its group goes with it.
      kill(-pid, SIGKILL);
      if (late || stopped) {
        killConverter(pid, &result.status);
        result.timedOut = late;
        // When both apply, the time limit is the one reported.
        result.stopped = stopped && !late;
      }
      paths->setConverterProcess(0);
      releaseInterruptions(&saved);
      return result;
    }
    releaseInterruptions(&saved);
    usleep(pause);
  }
}
