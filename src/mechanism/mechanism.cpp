#include "mechanism.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/diagnostics.h"
#include "cantera/base/ctexceptions.h"
#include "cantera/base/global.h"
#include "mechanism/benchmark_mechanisms.h"
#include "mechanism/converter.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/signals.h"
#include "mechanism/yaml_aliases.h"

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

// The end of the converter's log (where a traceback ends), at most
// `logBytes` of it: a CTI file can print without end.
std::string readAll(const std::string& path, std::size_t logBytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::streamoff keep = std::min<std::streamoff>(size, logBytes);
  std::string text(static_cast<size_t>(keep), '\0');
  in.seekg(size - keep);
  in.read(&text[0], keep);
  text.resize(static_cast<size_t>(in.gcount()));
  if (keep < size) {
    text = "[... " + std::to_string(size - keep) + " bytes of its output left out]\n" + text;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A private directory for the converted file, removed with its contents,
// also when the run is interrupted.
struct ScratchDir {
  std::string path;
  TemporaryPaths* paths;
  explicit ScratchDir(TemporaryPaths* temporaries) : paths(temporaries) {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tausens-XXXXXX";
    sigset_t saved;
    holdInterruptions(&saved);
    if (mkdtemp(&templ[0]) != nullptr) {
      path = templ;
      for (const char* name : files) {
        paths->add((path + name).c_str());
      }
      paths->add(path.c_str(), true);
    }
    releaseInterruptions(&saved);
  }
  ~ScratchDir() {
    if (!path.empty()) {
      for (const char* name : files) {
        unlink((path + name).c_str());
        paths->forget((path + name).c_str());
      }
      rmdir(path.c_str());
      paths->forget(path.c_str());
    }
  }
  static constexpr const char* files[] = {"/mechanism.yaml", "/converter.log"};
};

// `text` with the private converted copy named after the user's file; its
// line numbers are the copy's.
std::string naming(std::string text, const ScratchDir& dir, const std::string& input) {
  std::string shown = input + " (converted to YAML)";
  for (const std::string& from : {dir.path + ScratchDir::files[0], dir.path}) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + shown.size())) {
      text.replace(at, from.size(), shown);
    }
  }
  return text;
}

// Runs the converter directly (no shell) with its output captured in a log;
// returns the converted file's path or throws.
std::string convert(const std::string& converter, const std::string& input, const ScratchDir& dir,
                    const ConverterLimits& limits, const std::atomic<bool>* stop) {
  if (dir.path.empty()) {
    throw Cantera::CanteraError("loadMechanism",
                                "cannot create a temporary directory to convert '{}': {}", input,
                                strerror(errno));
  }
  std::string output = dir.path + "/mechanism.yaml";
  std::string log = dir.path + "/converter.log";
  // A leading '-' would read as an option of the converter.
  std::string arg = input[0] == '-' ? "./" + input : input;

  char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>(arg.c_str()),
                  const_cast<char*>(output.c_str()), nullptr};
  bool cti = converter == "cti2yaml";
  ConverterExit end = runConverter(
      argv, log, limits, dir.paths,
      [&] {
        if (cti) {
          printDiagnostic(
              "Note: running '%s' as a Python program (%s) to convert it: a CTI file can do "
              "whatever you can, so use only ones you trust\n",
              input.c_str(), converter.c_str());
        }
      },
      stop);
  if (end.startError != 0) {
    throw Cantera::CanteraError(
        "loadMechanism",
        "cannot convert '{}': the converter '{}' could not be started ({}); "
        "it comes with the cantera Python package",
        input, converter, strerror(end.startError));
  }
  if (end.stopped) {
    throw Cantera::CanteraError("loadMechanism", "converting '{}' was stopped", input);
  }
  if (end.timedOut) {
    throw Cantera::CanteraError("loadMechanism",
                                "'{}' did not finish converting '{}' within {} s and was stopped",
                                converter, input, limits.wallSeconds);
  }
  int status = end.status;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    throw Cantera::CanteraError("loadMechanism",
                                "'{}' was stopped converting '{}' after {} s of processor time",
                                converter, input, limits.cpuSeconds);
  }
  if (WIFSIGNALED(status)) {
    throw Cantera::CanteraError(
        "loadMechanism", "'{}' was stopped converting '{}' by signal {} ({}){}", converter, input,
        WTERMSIG(status), strsignal(WTERMSIG(status)),
        WTERMSIG(status) == SIGXFSZ ? ": it wrote more than its file size limit" : "");
  }
  struct stat st;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(output.c_str(), &st) != 0) {
    throw Cantera::CanteraError("loadMechanism", "'{}' failed to convert '{}':\n{}", converter,
                                input, naming(readAll(log, limits.logBytes), dir, input));
  }
  return output;
}

// Whether `path` reads as a CHEMKIN mechanism: its first word, after blank
// lines and '!' comments, one of the format's section keywords.
bool chemkinFormat(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  for (int lines = 0; lines < 1000 && std::getline(in, line); lines++) {
    std::istringstream words(line.substr(0, line.find('!')));
    std::string word;
    if (!(words >> word)) continue;
    for (char& c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const char* keyword :
         {"ELEMENTS", "ELEM", "SPECIES", "SPEC", "THERMO", "REACTIONS", "REAC"}) {
      if (word == keyword) return true;
    }
    return false;
  }
  return false;
}

// A YAML mechanism opened by Cantera, unless it is a CHEMKIN file, which
// Cantera's YAML reader would only say is no map.
std::unique_ptr<IdealGasMix> openYaml(const std::string& file, const std::string& shown) {
  if (chemkinFormat(file)) {
    throw Cantera::CanteraError(
        "loadMechanism",
        "'{}' is a mechanism in CHEMKIN format, which tausens does not read: convert it to YAML "
        "with Cantera's ck2yaml (it comes with the cantera Python package), for example "
        "'ck2yaml --input={} --thermo=THERMO --output=mechanism.yaml' with its thermodynamic "
        "data file as THERMO (if it is not in the mechanism file), and give the YAML file to -m",
        shown, shown);
  }
  return std::make_unique<IdealGasMix>(file, "", shown == file ? "" : shown);
}

}  // namespace

std::unique_ptr<IdealGasMix> loadMechanism(const std::string& path, const ConverterLimits& limits,
                                           TemporaryPaths* temporaries,
                                           const std::atomic<bool>* stop) {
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
    std::string located;
    try {
      located = Cantera::findInputFile(path);
    } catch (Cantera::CanteraError&) {
      // Not found: Cantera says so when it tries to read it.
    }
    if (!located.empty()) {
      if (chemkinFormat(located)) return openYaml(located, path);
      refuseAliasExpansion(located, path);
      return std::make_unique<IdealGasMix>(path, "");
    }
    // Last on the search path: the benchmarks' mechanisms, by their bare names.
    std::string packaged = benchmarkMechanism(path);
    if (!packaged.empty()) {
      refuseAliasExpansion(packaged, path);
      return openYaml(packaged, path);
    }
    return std::make_unique<IdealGasMix>(path, "");
  }
  // YAML files may come from Cantera's data directory; legacy ones must be here.
  if (!exists || access(path.c_str(), R_OK) != 0) {
    throw Cantera::CanteraError("loadMechanism", "cannot read mechanism file '{}': {}", path,
                                strerror(errno));
  }
  ScratchDir dir(temporaries);
  std::string yaml = convert(ext == "cti" ? "cti2yaml" : "ctml2yaml", path, dir, limits, stop);
  // Messages about the converted copy name the user's file, not the private one.
  try {
    refuseAliasExpansion(yaml, path);
    return std::make_unique<IdealGasMix>(yaml, "", path);
  } catch (std::exception& err) {
    throw std::runtime_error(naming(err.what(), dir, path));
  }
}
