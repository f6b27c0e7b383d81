#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include <gsl/gsl_errno.h>

#include "cantera/base/global.h"
#include "cantera/base/logger.h"
#include "core/console.h"

namespace {

// Each message to the console of the thread that logs it.
class StderrLogger : public Cantera::Logger {
 public:
  void write(const std::string& msg) override { currentConsole().log(msg); }
  void writeendl() override { currentConsole().log("\n"); }
  void warn(const std::string& warning, const std::string& msg) override {
    currentConsole().warning(warning + "Warning: " + msg + "\n");
  }
  // Cantera's default ends the process here; the program reports instead
  // and lets the CanteraError that follows take its course.
  void error(const std::string& msg) override { currentConsole().err(msg + "\n"); }
};

void gslReport(const char* reason, const char* file, int line, int gslErrno) {
  currentConsole().err("GSL error " + std::to_string(gslErrno) + " (" + file + ":" +
                       std::to_string(line) + "): " + reason + "\n");
}

}  // namespace

void installDiagnostics() {
  // Both are the process's, shared by every thread: set once, by whichever
  // run comes first; they pass each message to its thread's console.
  static std::once_flag once;
  std::call_once(once, [] {
    Cantera::setLogger(std::make_unique<StderrLogger>());
    gsl_set_error_handler(&gslReport);
  });
}

std::string solverMessage(bool warning, const char* module, const char* function, const char* msg) {
  return std::string("\n[") + module + (warning ? " WARNING]  " : " ERROR]  ") + function + "\n  " +
         msg + "\n\n";
}

void printDiagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  currentConsole().err(formatText(format, args));
  va_end(args);
}
