#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gsl/gsl_errno.h>

#include "cantera/base/global.h"
#include "cantera/base/logger.h"
#include "core/verbosity.h"

namespace {

bool onlyErrors() { return verbosity() == Verbosity::errors; }

class StderrLogger : public Cantera::Logger {
 public:
  void write(const std::string& msg) override {
    if (!onlyErrors()) fputs(msg.c_str(), stderr);
  }
  void writeendl() override {
    if (!onlyErrors()) fputc('\n', stderr);
    fflush(stderr);
  }
  void warn(const std::string& warning, const std::string& msg) override {
    if (!onlyErrors()) fprintf(stderr, "%sWarning: %s\n", warning.c_str(), msg.c_str());
  }
  // Cantera's default ends the process here; the program reports instead
  // and lets the CanteraError that follows take its course.
  void error(const std::string& msg) override { fprintf(stderr, "%s\n", msg.c_str()); }
};

void gslReport(const char* reason, const char* file, int line, int gslErrno) {
  fprintf(stderr, "GSL error %d (%s:%d): %s\n", gslErrno, file, line, reason);
}

}  // namespace

void installDiagnostics() {
  Cantera::setLogger(std::make_unique<StderrLogger>());
  gsl_set_error_handler(&gslReport);
}

void printDiagnostic(const char* format, ...) {
  if (onlyErrors() && (strncmp(format, "Note:", 5) == 0 || strncmp(format, "Warning:", 8) == 0)) {
    return;
  }
  fflush(stdout);
  fflush(resultsOutput());
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}
