// tausens._core: one run of the program's core from Python, with its inputs
// as values and what it printed and wrote handed back as text. The package
// (tausens/__init__.py) turns that into results and exceptions.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cantera/base/global.h"

#include "core/console.h"
#include "core/constants.h"
#include "mechanism/data_directories.h"
#include "run/info_options.h"
#include "run/run.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// What a run printed, and Cantera's warnings apart from the rest.
struct CapturedConsole : Console {
  std::string outText, errText;
  std::vector<std::string> warnings;
  void out(const std::string& text) override { outText += text; }
  void err(const std::string& text) override { errText += text; }
  void warning(const std::string& text) override { warnings.push_back(text); }
};

using Row = std::tuple<double, double, double>;

// Runs on a thread of its own, the GIL released, while this one looks for
// Python's signals: on KeyboardInterrupt (or any exception a signal handler
// raises) the run is stopped, waited for, and the exception goes on.
int executeInterruptibly(TausensRun* run, Console* console, std::atomic<bool>* stop) {
  int status = -1;
  std::mutex m;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    int s = run->execute(console);
    Cantera::thread_complete();  // Cantera's messages of this thread
    std::lock_guard<std::mutex> lock(m);
    status = s;
    done = true;
    finished.notify_one();
  });
  bool interrupted = false;
  for (;;) {
    {
      nb::gil_scoped_release released;
      std::unique_lock<std::mutex> lock(m);
      if (finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
    }
    if (PyErr_CheckSignals() != 0) {
      interrupted = true;
      *stop = true;
      break;
    }
  }
  {
    nb::gil_scoped_release released;
    worker.join();
  }
  if (interrupted) {
    throw nb::python_error();
  }
  return status;
}

nb::dict run(const std::string& mechanism, double T0, double P_Pa, const std::string& composition,
             std::optional<std::tuple<double, std::string, std::string>> mixture, double t1,
             bool constantVolume, std::optional<std::vector<Row>> pressureHistory,
             bool sensitivities, bool speciesSensitivities, int gridEvery, bool gridGiven,
             bool thermo, int densityTop, bool densityTopGiven, bool force, bool adjoint,
             double atol, double rtol, double ftol, std::optional<std::string> outputDir) {
  RunRequest request;
  Options& o = request.options;
  o.T0 = T0;
  o.P = P_Pa;
  o.t1 = t1;
  o.atol = atol;
  o.rtol = rtol;
  o.ftol = ftol;
  o.constantVolume = constantVolume;
  o.sensitivity = sensitivities;
  o.writeSpeciesSensitivities = speciesSensitivities;
  o.thermoSensitivities = thermo;
  o.gridEvery = gridEvery;
  o.densityTop = densityTop;
  o.force = force;
  o.method = adjoint ? SensitivityMethod::adjoint : SensitivityMethod::bvp;
  request.gridGiven = gridGiven;
  request.densityTopGiven = densityTopGiven;
  request.mechanism = mechanism;
  request.composition = composition;
  if (mixture) {
    request.mixture =
        EquivalenceMixture{std::get<0>(*mixture), std::get<1>(*mixture), std::get<2>(*mixture)};
  }
  if (pressureHistory) {
    o.imposedPdt = true;
    std::vector<PressureRow>& rows = request.pressureHistory.emplace();
    for (const Row& r : *pressureHistory) {
      rows.push_back(
          {std::get<0>(r), std::get<1>(r), std::get<2>(r), 3, static_cast<int>(rows.size()) + 1});
    }
  }

  std::atomic<bool> stop{false};
  RunHooks hooks;
  hooks.stop = &stop;
  TausensRun tausensRun(std::move(request), hooks);
  if (outputDir) {
    tausensRun.writeTo(*outputDir, true);
  } else {
    tausensRun.keepInMemory();
  }
  CapturedConsole console;
  const int status = executeInterruptibly(&tausensRun, &console, &stop);
  nb::dict files;
  for (const auto& [name, text] : tausensRun.files()) {
    files[name.c_str()] = nb::bytes(text.data(), text.size());
  }
  nb::dict result;
  result["status"] = status;
  result["out"] = console.outText;
  result["err"] = console.errText;
  result["warnings"] = console.warnings;
  result["files"] = files;
  return result;
}

}  // namespace

NB_MODULE(_core, m) {
  m.doc() = "One tausens run from Python (use the tausens package's functions instead).";
  m.attr("version") = TAUSENS_VERSION;
  m.attr("version_text") = versionText();  // the binary's --version
  m.attr("one_atmosphere") = oneAtmosphere;
  m.def("append_data_directory", &appendDataDirectory, "dir"_a,
        "Adds a directory to the end of the places Cantera looks for mechanism files.");
  m.def("run", &run, "mechanism"_a, "T0"_a, "P_Pa"_a, "composition"_a, "mixture"_a.none(), "t1"_a,
        "constant_volume"_a, "pressure_history"_a.none(), "sensitivities"_a,
        "species_sensitivities"_a, "grid_every"_a, "grid_given"_a, "thermo"_a, "density_top"_a,
        "density_top_given"_a, "force"_a, "adjoint"_a, "atol"_a, "rtol"_a, "ftol"_a,
        "output_dir"_a.none(),
        "Runs tausens on the inputs given; returns its exit status, what it printed on "
        "standard output and error, Cantera's warnings and the files it kept in memory.");
}
