// tausens._core: one run of the program's core from Python, with its inputs
// as values and what it printed and wrote handed back as text. The package
// (tausens/__init__.py) turns that into results and exceptions.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cantera/base/global.h"

#include "core/console.h"
#include "core/constants.h"
#include "core/exit_statuses.h"
#include "mechanism/data_directories.h"
#include "run/info_options.h"
#include "run/option_table.h"
#include "run/run.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// What a run printed, and Cantera's warnings apart from the rest.
struct CapturedConsole : Console {
  // Filled while the run goes on; run() reads these only after the worker has been joined, so they
  // need no lock.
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
  // The caller never sees this -1: the loop below ends either with done set, after status was
  // stored, or with an interruption, which throws.
  int status = -1;
  std::mutex m;
  std::condition_variable finished;
  bool done = false;
  // The worker holds references to this function's locals, so no path may leave the function
  // before the join.
  std::thread worker([&] {
    int s = run->execute(console);
    Cantera::thread_complete();  // Cantera's messages of this thread
    // status and done change together under the lock, so a waiter that sees done also sees the
    // final status.
    std::lock_guard<std::mutex> lock(m);
    status = s;
    done = true;
    finished.notify_one();
  });
  bool interrupted = false;
  for (;;) {
    {
      // Declared before the lock, so it is destroyed after it: the mutex is free again before this
      // thread waits for the GIL. The wait ends after 50 ms at the latest, which bounds how long a
      // Ctrl-C goes unnoticed.
      nb::gil_scoped_release released;
      std::unique_lock<std::mutex> lock(m);
      if (finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
    }
    // Needs the GIL, hence outside the block above. A nonzero result means that a handler raised,
    // and its exception stays pending in this thread until it is thrown below.
    if (PyErr_CheckSignals() != 0) {
      interrupted = true;
      *stop = true;
      break;
    }
  }
  {
    // Joined without the GIL, so other Python threads keep running while the run winds down after
    // a stop.
    nb::gil_scoped_release released;
    worker.join();
  }
  // Thrown only after the join: unwinding past a std::thread that is still joinable would end the
  // whole process. python_error picks up the pending exception.
  if (interrupted) {
    throw nb::python_error();
  }
  return status;
}

// Python's refusal of a value: the command line's message, in keywords.
[[noreturn]] void refuse(const std::string& message) { throw nb::value_error(message.c_str()); }

std::string shown(nb::handle value) { return nb::repr(value).c_str(); }

// Recognises numpy's boolean scalars by module and type name, so numpy need not be imported; the
// prefix test takes both "bool" and "bool_".
bool numpyBool(nb::handle value) {
  nb::handle type = value.type();
  return nb::cast<std::string>(type.attr("__module__")) == "numpy" &&
         nb::cast<std::string>(type.attr("__name__")).rfind("bool", 0) == 0;
}

// A Python value into the option's value, of its type only: a bool for a
// flag, an int for a whole number, a number for a real one, a str for a
// text or a word. The rules the value keeps are checkRequest's.
OptionValue optionValue(const OptionRow& row, nb::handle value) {
  const std::string name = row.keyword;
  PyObject* v = value.ptr();
  // Python's bool is a subclass of int, so True would pass as the number 1; the numeric cases
  // below test this first.
  const bool isBool = PyBool_Check(v) || numpyBool(value);
  switch (row.kind) {
    case OptionKind::flag:
      if (!isBool) refuse("Error: " + name + " must be True or False, not " + shown(value));
      return PyObject_IsTrue(v) == 1;
    case OptionKind::whole:
    case OptionKind::counter: {
      if (isBool || !PyIndex_Check(v)) {
        refuse("Error: " + name + " must be a whole number (an int), not " + shown(value));
      }
      // Takes anything with __index__, numpy integers included, but no float, not even 3.0.
      // PyNumber_Index returns a new reference, which steal takes over.
      nb::object index = nb::steal(PyNumber_Index(v));
      int overflow = 0;
      long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
      // Two limits: overflow marks what does not fit a long long, the comparisons what does not
      // fit an int. 3000000000 passes the first and is refused by the second.
      if (overflow != 0 || n < INT_MIN || n > INT_MAX) {
        refuse("Error: " + name + " " + row.rule + ", not " + shown(value));
      }
      return static_cast<int>(n);
    }
    case OptionKind::real: {
      // The __float__ test lets in numpy scalars and Decimal.
      if (isBool || PyUnicode_Check(v) || PyBytes_Check(v) ||
          !(PyFloat_Check(v) || PyIndex_Check(v) || PyObject_HasAttrString(v, "__float__"))) {
        refuse("Error: " + name + " must be a number, not " + shown(value));
      }
      const double x = PyFloat_AsDouble(v);
      // A failed conversion returns -1.0, which is also a valid number, so only the error
      // indicator tells them apart. Python's own exception is passed on.
      if (PyErr_Occurred()) throw nb::python_error();
      // From the keyword's unit to the one the request holds; pythonValue divides by the same
      // factor. With a toSI of 101325, 2 is stored as 202650 and read back as 2.
      return x * row.toSI;
    }
    case OptionKind::text:
    case OptionKind::word: {
      if (!PyUnicode_Check(v)) {
        refuse("Error: " + name + " must be a str, not " + shown(value));
      }
      std::string text = nb::cast<std::string>(value);
      if (row.kind == OptionKind::word &&
          std::find(row.words.begin(), row.words.end(), text) == row.words.end()) {
        refuse("Error: " + name + " " + row.rule + ", not " + shown(value));
      }
      return text;
    }
    default: refuse("Error: " + name + " is no option of a run");
  }
}

// The one lookup behind set and get. A row without a getter counts as unknown too, so an option
// that holds no value of a run is refused like a misspelt keyword.
const OptionRow& rowOf(const std::string& keyword) {
  const OptionRow* row = optionByKeyword(keyword);
  if (row == nullptr || row->get == nullptr) {
    refuse("Error: " + keyword + " is no option of a run");
  }
  return *row;
}

// The value is converted before row.set is called, so a refused one leaves the request as it was.
// The id in `given` records that the caller set the option, even when the value equals the
// default.
void setOption(RunRequest* request, const std::string& keyword, nb::handle value) {
  const OptionRow& row = rowOf(keyword);
  row.set(request, optionValue(row, value));
  request->given.insert(row.id());
}

// The inverse of optionValue; the type held by the variant, not row.kind, picks the Python type.
nb::object pythonValue(const OptionRow& row, const OptionValue& value) {
  if (const double* v = std::get_if<double>(&value)) return nb::float_(*v / row.toSI);
  if (const int* v = std::get_if<int>(&value)) return nb::int_(*v);
  if (const bool* v = std::get_if<bool>(&value)) return nb::bool_(*v);
  return nb::str(std::get<std::string>(value).c_str());
}

// Every keyword with its default, in the unit Python gives it.
nb::dict defaults() {
  nb::dict d;
  const RunRequest none;
  for (const OptionRow& row : optionTable()) {
    if (row.keyword && row.get) d[row.keyword] = pythonValue(row, row.get(none));
  }
  return d;
}

// Each call replaces the rows of an earlier one, as emplace starts a new vector.
void setPressureHistory(RunRequest* request, const std::vector<Row>& history) {
  request->options.imposedPdt = true;
  request->given.insert(optionByKeyword("pressure_history")->id());
  std::vector<PressureRow>& rows = request->pressureHistory.emplace();
  for (const Row& r : history) {
    // The last field numbers the rows from 1: the size is taken before the push, so the first row
    // gets 0 + 1.
    rows.push_back(
        {std::get<0>(r), std::get<1>(r), std::get<2>(r), 3, static_cast<int>(rows.size()) + 1});
  }
}

// The files go to output_dir, under its lock, when one is given; an empty one
// is refused by the run before any directory is touched.
nb::dict run(RunRequest request) {
  request.spelling = Spelling::python;
  // Copied now, because the request is moved into the run below.
  const std::string dir = request.options.outputDirectory;
  std::atomic<bool> stop{false};
  RunHooks hooks;
  // The run gets the address of this flag, which executeInterruptibly sets on an interruption; it
  // is declared before the run and so outlives it.
  hooks.stop = &stop;
  TausensRun tausensRun(std::move(request), hooks);
  if (!dir.empty()) {
    tausensRun.writeTo(dir, true);
  } else {
    tausensRun.keepInMemory();
  }
  CapturedConsole console;
  const int status = executeInterruptibly(&tausensRun, &console, &stop);
  nb::dict files;
  for (const auto& [name, text] : tausensRun.files()) {
    // Bytes with an explicit size, so a file's contents arrive unchanged, whatever their encoding
    // and even with zero bytes in them.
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
  nb::dict statuses;
  statuses["success"] = successStatus;
  // Masked to the low byte, the part of an exit status that a shell sees: -1 would become 255.
  statuses["rejected"] = rejectedStatus & 0xFF;
  statuses["memory_shortfall"] = memoryShortfallStatus;
  statuses["output_failed"] = outputWriteFailedStatus;
  statuses["directory_busy"] = directoryBusyStatus;
  statuses["stopped"] = stoppedStatus;
  m.attr("exit_statuses") = statuses;
  m.def("append_data_directory", &appendDataDirectory, "dir"_a,
        "Adds a directory to the end of the places Cantera looks for mechanism files.");
  // These attributes write straight into the struct: no conversion by toSI, no message of
  // optionValue and no entry in `given`, unlike RunRequest.set.
  nb::class_<Options>(m, "Options", "What a run is asked to compute, as the program holds it.")
      .def(nb::init<>())
      .def_rw("T0", &Options::T0)
      .def_rw("P", &Options::P)
      .def_rw("t1", &Options::t1)
      .def_rw("atol", &Options::atol)
      .def_rw("rtol", &Options::rtol)
      .def_rw("ftol", &Options::ftol)
      .def_rw("constant_volume", &Options::constantVolume)
      .def_rw("sensitivity", &Options::sensitivity)
      .def_rw("species_sensitivities", &Options::writeSpeciesSensitivities)
      .def_rw("thermo", &Options::thermoSensitivities)
      .def_rw("grid_every", &Options::gridEvery)
      .def_rw("density_top", &Options::densityTop)
      .def_rw("force", &Options::force)
      .def_rw("output_dir", &Options::outputDirectory);
  // `options` is handed out as a reference into the request, so assigning to request.options.T0
  // changes the request itself.
  nb::class_<RunRequest>(m, "RunRequest",
                         "The inputs of one run, set by tausens.ignition's keywords.")
      .def(nb::init<>())
      .def_rw("options", &RunRequest::options)
      .def_rw("mechanism", &RunRequest::mechanism)
      .def_rw("composition", &RunRequest::composition)
      .def("set", &setOption, "keyword"_a, "value"_a,
           "Sets the option of tausens.ignition's `keyword`; raises ValueError with the "
           "command line's message, in keywords, when the value is not of its type.")
      .def(
          "get",
          [](const RunRequest& r, const std::string& keyword) {
            const OptionRow& row = rowOf(keyword);
            return pythonValue(row, row.get(r));
          },
          "keyword"_a)
      .def("set_pressure_history", &setPressureHistory, "rows"_a,
           "The imposed pressure: rows of time (s), pressure (atm), dP/dt (atm/s).");
  m.def("defaults", &defaults, "tausens.ignition's keywords with their defaults.");
  m.def(
      "option_names",
      [] {
        std::vector<std::pair<std::string, std::string>> names;
        for (const OptionRow& row : optionTable()) {
          const std::string keyword = row.keyword ? row.keyword : "";
          // A row with both a letter and a long name gives two pairs with the same keyword.
          if (row.letter) names.emplace_back(std::string("-") + row.letter, keyword);
          if (row.name) names.emplace_back(std::string("--") + row.name, keyword);
        }
        return names;
      },
      "Every option's names on the command line (-q and --quiet), each with its keyword (\"\" "
      "for none).");
  // run takes its request by value, so it moves from a copy and the Python object can be used for
  // another run.
  m.def("run", &run, "request"_a,
        "Runs tausens on the request; returns its exit status, what it printed on standard "
        "output and error, Cantera's warnings and the files it kept in memory.");
}
