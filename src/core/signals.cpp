/*
 * Four signals lead to one handler, which either removes the run's temporaries and exits or, once
 * deferInterruptions has been called, records the first signal for the run to poll through
 * interruptionDeferred. The handler reaches the registry through one pointer, which
 * installSignalHandlers sets before it installs anything. Registry changes run with the signals
 * blocked, so a handler on the same thread cannot meet a half-written entry.
 */
#include "signals.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/exit_statuses.h"

namespace {

const int interruptions[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
const char* const names[] = {"SIGHUP", "SIGINT", "SIGPIPE", "SIGTERM"};

// Set once by the command line's main, before the run starts.
TemporaryPaths* handled = nullptr;
bool caught[4] = {false, false, false, false};

void writeText(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

// Set by deferInterruptions; the first deferred signal, once caught.
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t deferred = 0;

void onInterruption(int signo) {
  // Only the first signal is deferred: with SIGINT already recorded, a following SIGTERM finds
  // deferred at 2 and falls through to the clean-up and exit.
  if (deferring && deferred == 0 && signo != SIGPIPE) {
    deferred = signo;
    writeText(
        "Interrupted: the run stops and keeps what it has computed, the ignition run's results "
        "among them; a second signal ends it at once, keeping nothing\n");
    return;
  }
  if (handled != nullptr) {
    handled->cleanUp();
  }
  for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; i++) {
    if (interruptions[i] == signo) {
      writeText("Interrupted by ");
      writeText(names[i]);
      writeText(": the run's temporary files are removed; earlier results are left as they were\n");
    }
  }
  // Skips exit handlers and stdio flushing, which are not async-signal-safe; SIGINT, number 2,
  // gives status 130.
  _exit(firstSignalStatus + signo);
}

sigset_t interruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : interruptions) sigaddset(&set, s);
  return set;
}

// Changes to the registry wait for the handler, and it for them.
struct Held {
  // The mask as it was before: restoring it, rather than unblocking the four, keeps an outer hold
  // in force when holds nest.
  sigset_t saved;
  Held() { holdInterruptions(&saved); }
  ~Held() { releaseInterruptions(&saved); }
};

}  // namespace

void TemporaryPaths::add(const char* path, bool isDirectory) {
  if (strlen(path) >= PATH_MAX) return;
  Held held;
  for (Entry& e : entries_) {
    if (e.kind == unused) {
      strcpy(e.path, path);
      e.kind = isDirectory ? directory : file;
      break;
    }
  }
}

void TemporaryPaths::forget(const char* path) {
  Held held;
  for (Entry& e : entries_) {
    if (e.kind != unused && strcmp(e.path, path) == 0) {
      e.kind = unused;
    }
  }
}

void TemporaryPaths::setConverterProcess(pid_t pid) {
  Held held;
  converterPid_ = pid;
}

void TemporaryPaths::cleanUp() {
  pid_t pid = converterPid_;
  if (pid > 0) {
    kill(-pid, SIGKILL);
    // Reaches the child also while no process group bears its number.
    kill(pid, SIGKILL);
    // Waits for the child's end before removing files, so that it cannot create them again; a wait
    // cut short by a signal is repeated.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (Entry& e : entries_) {
    if (e.kind == file) unlink(e.path);
  }
  for (Entry& e : entries_) {
    if (e.kind == directory) rmdir(e.path);
  }
}

void installSignalHandlers(TemporaryPaths* paths) {
  handled = paths;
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

void deferInterruptions() { deferring = 1; }

int interruptionDeferred() { return deferred; }

void resetSignalsForChild() {
  for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; i++) {
    // Signals ignored from the start were never marked caught, so the child goes on ignoring them.
    if (caught[i]) signal(interruptions[i], SIG_DFL);
  }
}

void holdInterruptions(sigset_t* saved) {
  sigset_t set = interruptionSet();
  pthread_sigmask(SIG_BLOCK, &set, saved);
}

void releaseInterruptions(const sigset_t* saved) { pthread_sigmask(SIG_SETMASK, saved, nullptr); }
