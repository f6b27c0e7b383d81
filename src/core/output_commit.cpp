#include "output_commit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/commit_journal.h"
#include "core/diagnostics.h"
#include "core/output_files.h"
#include "core/results.h"
#include "core/signals.h"
#include "core/user_data.h"

namespace {

// The process's file mode mask, read without changing it: umask(0) and back
// would let a file created meanwhile by another thread get mode 0666.
mode_t fileModeMask() {
  FILE* status = fopen("/proc/self/status", "re");
  unsigned mask = 0;
  bool found = false;
  if (status != nullptr) {
    char line[256];
    while (!found && fgets(line, sizeof line, status)) {
      found = sscanf(line, "Umask: %o", &mask) == 1;
    }
    fclose(status);
  }
  if (found) {
    return static_cast<mode_t>(mask);
  }
  static std::mutex changing;
  std::lock_guard<std::mutex> lock(changing);
  mode_t old = umask(0);
  umask(old);
  return old;
}

// A stream into memory for the output `name`, kept at commit.
FILE* createMemoryOutput(UserData* data, const char* name) {
  MemoryOutput& m = data->outputs.inMemory.emplace_back(name);
  FILE* f = open_memstream(&m.buffer, &m.size);
  if (f == nullptr) {
    int err = errno;
    data->outputs.inMemory.pop_back();
    errno = err;
  }
  return f;
}

}  // namespace

FILE* createTemporaryOutput(UserData* data, const char* name) {
  if (data->outputs.memory != nullptr) {
    return createMemoryOutput(data, name);
  }
  const std::string final = outputPath(data, name);
  struct stat st;
  if (lstat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  std::string path = outputPath(data, stagedNameTemplate(name).c_str());
  TemporaryPaths* paths = data->temporaries;
  // Registered before it exists, so that no interruption can come between.
  sigset_t saved;
  holdInterruptions(&saved);
  int fd = mkostemp(&path[0], O_CLOEXEC);
  int err = errno;
  if (fd >= 0) {
    paths->add(path.c_str());
  }
  releaseInterruptions(&saved);
  if (fd < 0) {
    errno = err;
    return nullptr;
  }
  // mkostemp creates the file for its owner only; the output gets the mode
  // that creating it under its own name would give.
  fchmod(fd, 0666 & ~fileModeMask());
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    err = errno;
    close(fd);
    unlink(path.c_str());
    paths->forget(path.c_str());
    errno = err;
    return nullptr;
  }
  data->outputs.pending.emplace_back(final, path);
  if (data->outputs.created) {
    data->outputs.created(name, fd);
  }
  return f;
}

int stageOutput(UserData* data, const char* name, const std::string& text) {
  FILE* f = createTemporaryOutput(data, name);
  if (f == nullptr) {
    return errno;
  }
  errno = 0;
  bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  int err = written ? 0 : (errno ? errno : EIO);
  if (fclose(f) != 0 && err == 0) {
    err = errno ? errno : EIO;
  }
  if (err != 0 && data->outputs.memory != nullptr) {
    data->outputs.inMemory.pop_back();
  } else if (err != 0) {
    const std::string path = data->outputs.pending.back().second;
    unlink(path.c_str());
    data->temporaries->forget(path.c_str());
    data->outputs.pending.pop_back();
  }
  return err;
}

void removeAtCommit(UserData* data, const std::string& path) {
  data->outputs.stale.push_back(path);
}

namespace {

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string dirName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The staged files' contents on disk before the journal may name them: a
// journal that outlives a crash of the system must not roll forward to
// files that are empty or cut short.
int syncStagedFiles(const UserData* data) {
  for (const auto& entry : data->outputs.pending) {
    int fd = open(entry.second.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    if (err != 0) return err;
  }
  return 0;
}

// The earlier run's reports go first, then the staged files in the order
// they were staged, so that the summary, staged last, is replaced last.
CommitJournal journalOf(const UserData* data) {
  CommitJournal journal{data->results.runId, {}};
  for (const std::string& path : data->outputs.stale) {
    journal.steps.push_back({"", baseName(path)});
  }
  for (const auto& [final, path] : data->outputs.pending) {
    journal.steps.push_back({baseName(path), baseName(final)});
  }
  return journal;
}

void reportNotKept(const char* why, int err) {
  printDiagnostic(
      "Error: the results of this run are not kept, %s%s%s; the earlier results in this "
      "directory are left as they were\n",
      why, err ? ": " : "", err ? strerror(err) : "");
}

}  // namespace

void commitOutputs(UserData* data) {
  closeOutputTables(data);
  if (data->outputs.memory != nullptr) {
    for (const MemoryOutput& m : data->outputs.inMemory) {
      (*data->outputs.memory)[m.name].assign(m.buffer ? m.buffer : "", m.size);
    }
    data->outputs.inMemory.clear();
    data->outputs.stale.clear();
    return;
  }
  if (data->outputs.pending.empty()) {
    data->outputs.stale.clear();
    return;
  }
  if (data->gates.outputFailed) {
    reportNotKept("as not all of them could be written", 0);
    discardOutputs(data);
    return;
  }
  // All or nothing: an interruption halfway would mix two runs' files.
  sigset_t saved;
  holdInterruptions(&saved);
  const std::string dir = dirName(data->outputs.pending.front().first);
  const CommitJournal journal = journalOf(data);
  int err = syncStagedFiles(data);
  if (err == 0) err = writeJournal(dir, journal);
  if (err != 0) {
    reportNotKept("as the commit journal could not be written", err);
    discardOutputs(data);
    data->gates.outputFailed = true;
    releaseInterruptions(&saved);
    return;
  }
  // From here on the staged files are the journal's, kept for the next run
  // if this one stops before the last step.
  for (const auto& entry : data->outputs.pending) {
    data->temporaries->forget(entry.second.c_str());
  }
  int failed = applyJournal(dir, journal);
  const int stepErr = errno;
  if (failed >= 0) {
    const std::string outcome =
        "the commit stops here, and the next run in this directory "
        "completes it (the journal '" +
        std::string(journalName) + "' names what is left)";
    reportCommitStep(journal.steps[failed], stepErr, outcome.c_str());
    data->gates.outputFailed = true;
  } else if (closeJournal(dir) != 0) {
    data->gates.outputFailed = true;
  }
  data->outputs.pending.clear();
  data->outputs.stale.clear();
  releaseInterruptions(&saved);
}

void discardOutputs(UserData* data) {
  data->outputs.stale.clear();
  for (const auto& entry : data->outputs.pending) {
    const std::string& path = entry.second;
    unlink(path.c_str());
    data->temporaries->forget(path.c_str());
  }
  data->outputs.pending.clear();
}
