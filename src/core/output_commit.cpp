#include "output_commit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/diagnostics.h"
#include "core/output_files.h"
#include "core/results.h"
#include "core/signals.h"
#include "core/user_data.h"

FILE* createTemporaryOutput(UserData* data, const char* name) {
  const std::string final = outputPath(data, name);
  struct stat st;
  if (lstat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  std::string path = outputPath(data, ("." + std::string(name) + ".XXXXXX").c_str());
  // Registered before it exists, so that no interruption can come between.
  sigset_t saved;
  holdInterruptions(&saved);
  int fd = mkostemp(&path[0], O_CLOEXEC);
  int err = errno;
  if (fd >= 0) {
    registerTemporaryPath(path.c_str());
  }
  releaseInterruptions(&saved);
  if (fd < 0) {
    errno = err;
    return nullptr;
  }
  // mkostemp creates the file for its owner only; the output gets the mode
  // that creating it under its own name would give.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    err = errno;
    close(fd);
    unlink(path.c_str());
    forgetTemporaryPath(path.c_str());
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
  if (err != 0) {
    const std::string path = data->outputs.pending.back().second;
    unlink(path.c_str());
    forgetTemporaryPath(path.c_str());
    data->outputs.pending.pop_back();
  }
  return err;
}

void removeAtCommit(UserData* data, const std::string& path) {
  data->outputs.stale.push_back(path);
}

void commitOutputs(UserData* data) {
  closeOutputFile(data, &data->outputs.outputFile, "output.dat");
  closeOutputFile(data, &data->outputs.ignSensFile, "ignitionSensitivities.dat");
  closeOutputFile(data, &data->outputs.speciesSensFile, "speciesSensitivities.dat");
  // All or nothing: an interruption halfway would mix two runs' files.
  sigset_t saved;
  holdInterruptions(&saved);
  for (const auto& [final, path] : data->outputs.pending) {
    if (rename(path.c_str(), final.c_str()) != 0) {
      printDiagnostic(
          "Error: cannot replace '%s' with the new results: %s; they are kept in '%s'\n",
          final.c_str(), strerror(errno), path.c_str());
      data->gates.outputFailed = true;
    }
    forgetTemporaryPath(path.c_str());
  }
  data->outputs.pending.clear();
  for (const std::string& name : data->outputs.stale) {
    if (unlink(name.c_str()) != 0 && errno != ENOENT) {
      printDiagnostic("Error: cannot remove '%s' of an earlier run: %s\n", name.c_str(),
                      strerror(errno));
      data->gates.outputFailed = true;
    }
  }
  data->outputs.stale.clear();
  releaseInterruptions(&saved);
}

void discardOutputs(UserData* data) {
  data->outputs.stale.clear();
  for (const auto& entry : data->outputs.pending) {
    const std::string& path = entry.second;
    unlink(path.c_str());
    forgetTemporaryPath(path.c_str());
  }
  data->outputs.pending.clear();
}
