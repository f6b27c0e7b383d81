// How much the command line prints: everything (the default), only its
// results (-q), or only its errors (-qq); a console for the standard streams
// that lets that much through. Every line a run prints passes through its
// console (console.h), the solver libraries' own included, so the filter
// needs no change to the process's descriptors.
#pragma once

#include <string>

#include "core/console.h"

enum class Verbosity {
  everything,  // the default
  results,     // -q: the delays, the skip lines and the ranked blocks; notes and errors
  errors,      // -qq: nothing on standard output, only errors on standard error
};

// -q given `quiet` times.
Verbosity verbosityOf(int quiet);

// Standard output and error, as much as `level` lets through.
class StandardConsole : public Console {
 public:
  explicit StandardConsole(Verbosity level) : level_(level) {}
  void out(const std::string& text) override;
  void result(const std::string& text) override;
  // After what standard output holds so far, so that a terminal shows both
  // in the order they were written; under -qq errors only.
  void err(const std::string& text) override;
  void log(const std::string& text) override;
  void warning(const std::string& text) override;
  bool outputLost() override;
  // On standard error when it is a terminal and standard output does not
  // write its lines onto the same one (or -q keeps them back), with -qq none.
  void progress(const std::string& line) override;

 private:
  // A progress line shown goes before anything else is written.
  void clearProgress();

  Verbosity level_;
  bool progressShown_ = false;
};
