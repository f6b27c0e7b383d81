/*
 * Filters a run's text by verbosity and writes it to the standard streams. The methods that print
 * text first erase a progress line still on the terminal, tracked by progressShown_, so that the
 * text does not run into it.
 */
#include "verbosity.h"

#include <cstdio>
#include <unistd.h>

#include "core/standard_streams.h"

Verbosity verbosityOf(int quiet) {
  return quiet >= 2 ? Verbosity::errors : quiet == 1 ? Verbosity::results : Verbosity::everything;
}

void StandardConsole::out(const std::string& text) {
  if (level_ != Verbosity::everything) return;
  clearProgress();
  fputs(text.c_str(), stdout);
}

void StandardConsole::result(const std::string& text) {
  if (level_ == Verbosity::errors) return;
  clearProgress();
  fputs(text.c_str(), stdout);
}

void StandardConsole::err(const std::string& text) {
  // A position of 0 means the text starts with that prefix.
  if (level_ == Verbosity::errors &&
      (text.rfind("Note:", 0) == 0 || text.rfind("Warning:", 0) == 0)) {
    return;
  }
  clearProgress();
  fflush(stdout);
  fputs(text.c_str(), stderr);
}

void StandardConsole::log(const std::string& text) {
  if (level_ == Verbosity::errors) return;
  clearProgress();
  fputs(text.c_str(), stderr);
}

void StandardConsole::warning(const std::string& text) {
  if (level_ == Verbosity::errors) return;
  clearProgress();
  fputs(text.c_str(), stderr);
}

void StandardConsole::progress(const std::string& line) {
  if (level_ == Verbosity::errors || !isatty(STDERR_FILENO)) return;
  if (level_ == Verbosity::everything && isatty(STDOUT_FILENO)) return;
  // Returns to the line's start and erases it, so a shorter line leaves no remnant of a longer
  // one.
  fputs("\r\033[K", stderr);
  fputs(line.c_str(), stderr);
  fflush(stderr);
  progressShown_ = !line.empty();
}

void StandardConsole::clearProgress() {
  if (!progressShown_) return;
  progressShown_ = false;
  fputs("\r\033[K", stderr);
  fflush(stderr);
}

// The status 0 passed in comes back non-zero only when output was lost.
bool StandardConsole::outputLost() { return checkStandardOutput(0) != 0; }
