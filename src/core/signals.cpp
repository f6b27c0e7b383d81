#include "signals.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int interruptions[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
const char* const names[] = {"SIGHUP", "SIGINT", "SIGPIPE", "SIGTERM"};

enum Kind : sig_atomic_t { unused = 0, file = 1, directory = 2 };

struct Entry {
  volatile sig_atomic_t kind;
  char path[PATH_MAX];
};

// Room for the five outputs and the converter's directory with its two files.
Entry entries[12];
volatile pid_t converterPid = 0;
bool caught[4] = {false, false, false, false};

void writeText(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

void onInterruption(int signo) {
  pid_t pid = converterPid;
  if (pid > 0) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (Entry& e : entries) {
    if (e.kind == file) unlink(e.path);
  }
  for (Entry& e : entries) {
    if (e.kind == directory) rmdir(e.path);
  }
  for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; i++) {
    if (interruptions[i] == signo) {
      writeText("Interrupted by ");
      writeText(names[i]);
      writeText(": the run's temporary files are removed; earlier results are left as they were\n");
    }
  }
  _exit(128 + signo);
}

sigset_t interruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : interruptions) sigaddset(&set, s);
  return set;
}

}  // namespace

void installSignalHandlers() {
  for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; i++) {
    struct sigaction old;
    if (sigaction(interruptions[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onInterruption;
    // A second signal must not start the clean-up again halfway through.
    action.sa_mask = interruptionSet();
    caught[i] = sigaction(interruptions[i], &action, nullptr) == 0;
  }
}

void resetSignalsForChild() {
  for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; i++) {
    if (caught[i]) signal(interruptions[i], SIG_DFL);
  }
}

void holdInterruptions(sigset_t* saved) {
  sigset_t set = interruptionSet();
  sigprocmask(SIG_BLOCK, &set, saved);
}

void releaseInterruptions(const sigset_t* saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

void registerTemporaryPath(const char* path, bool isDirectory) {
  if (strlen(path) >= PATH_MAX) return;
  sigset_t saved;
  holdInterruptions(&saved);
  for (Entry& e : entries) {
    if (e.kind == unused) {
      strcpy(e.path, path);
      e.kind = isDirectory ? directory : file;
      break;
    }
  }
  releaseInterruptions(&saved);
}

void forgetTemporaryPath(const char* path) {
  sigset_t saved;
  holdInterruptions(&saved);
  for (Entry& e : entries) {
    if (e.kind != unused && strcmp(e.path, path) == 0) {
      e.kind = unused;
    }
  }
  releaseInterruptions(&saved);
}

void setConverterProcess(pid_t pid) {
  sigset_t saved;
  holdInterruptions(&saved);
  converterPid = pid;
  releaseInterruptions(&saved);
}
