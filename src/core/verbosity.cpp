/*
 * Filters a run's messages by verbosity and sends them to standard output or standard error.
 */
#include "verbosity.h"

#include <cstdio>

#include "core/standard_streams.h"

Verbosity verbosityOf(int quiet) {
  // Counts above 2 act like 2.
  return quiet >= 2 ? Verbosity::errors : quiet == 1 ? Verbosity::results : Verbosity::everything;
}

void StandardConsole::out(const std::string& text) {
  if (level_ == Verbosity::everything) fputs(text.c_str(), stdout);
}

void StandardConsole::result(const std::string& text) {
  if (level_ != Verbosity::errors) fputs(text.c_str(), stdout);
}

void StandardConsole::err(const std::string& text) {
  // Notes and warnings are told apart by their first characters alone, so the prefix must start
  // the text.
  if (level_ == Verbosity::errors &&
      (text.rfind("Note:", 0) == 0 || text.rfind("Warning:", 0) == 0)) {
    return;
  }
  fflush(stdout);
  fputs(text.c_str(), stderr);
}

void StandardConsole::log(const std::string& text) {
  if (level_ != Verbosity::errors) fputs(text.c_str(), stderr);
}

void StandardConsole::warning(const std::string& text) {
  if (level_ != Verbosity::errors) fputs(text.c_str(), stderr);
}

// Passing status 0 makes any nonzero return mean lost output.
bool StandardConsole::outputLost() { return checkStandardOutput(0) != 0; }
