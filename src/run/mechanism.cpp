#include "mechanism.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cantera/base/ctexceptions.h"
#include "run/ideal_gas_mix.h"

extern char** environ;

namespace {

std::string lowerExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "";
  }
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  return ext;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A private directory for the converted file, removed with its contents.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tausens-XXXXXX";
    if (mkdtemp(&templ[0]) != nullptr) {
      path = templ;
    }
  }
  ~ScratchDir() {
    if (!path.empty()) {
      unlink((path + "/mechanism.yaml").c_str());
      unlink((path + "/converter.log").c_str());
      rmdir(path.c_str());
    }
  }
};

// Runs the converter directly (no shell) with its output captured in a log;
// returns the converted file's path or throws.
std::string convert(const std::string& converter, const std::string& input, const ScratchDir& dir) {
  if (dir.path.empty()) {
    throw Cantera::CanteraError("loadMechanism",
                                "cannot create a temporary directory to convert '{}': {}", input,
                                strerror(errno));
  }
  std::string output = dir.path + "/mechanism.yaml";
  std::string log = dir.path + "/converter.log";
  // A leading '-' would read as an option of the converter.
  std::string arg = input[0] == '-' ? "./" + input : input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>(arg.c_str()),
                  const_cast<char*>(output.c_str()), nullptr};
  pid_t pid;
  fflush(stdout);
  int rc = posix_spawnp(&pid, converter.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw Cantera::CanteraError(
        "loadMechanism",
        "cannot convert '{}': the converter '{}' could not be started ({}); "
        "it comes with the cantera Python package",
        input, converter, strerror(rc));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  struct stat st;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(output.c_str(), &st) != 0) {
    throw Cantera::CanteraError("loadMechanism", "'{}' failed to convert '{}':\n{}", converter,
                                input, readAll(log));
  }
  return output;
}

}  // namespace

IdealGasMix* loadMechanism(const std::string& path) {
  std::string ext = lowerExtension(path);
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  // Cantera would try to read a directory as a file, and would never finish
  // reading a device such as /dev/zero or a pipe without a writer.
  if (exists && !S_ISREG(st.st_mode)) {
    throw Cantera::CanteraError("loadMechanism", "cannot read mechanism file '{}': {}", path,
                                S_ISDIR(st.st_mode) ? "it is a directory" : "not a regular file");
  }
  if (ext != "cti" && ext != "xml") {
    return new IdealGasMix(path, "");
  }
  // YAML files may come from Cantera's data directory; legacy ones must be here.
  if (!exists || access(path.c_str(), R_OK) != 0) {
    throw Cantera::CanteraError("loadMechanism", "cannot read mechanism file '{}': {}", path,
                                strerror(errno));
  }
  ScratchDir dir;
  std::string yaml = convert(ext == "cti" ? "cti2yaml" : "ctml2yaml", path, dir);
  return new IdealGasMix(yaml, "");
}
