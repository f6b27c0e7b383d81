// Where a run's messages go. The command line prints them on standard output
// (the program's lines and its results) and standard error (notes, warnings,
// errors), as much of them as -q lets through (verbosity.h); a caller that
// runs tausens inside its own process gives each run a console of its own
// instead. The console is the calling thread's, so that runs on two threads
// keep their messages apart, and the libraries' diagnostics (Cantera's logger,
// GSL's error handler, the SUNDIALS solvers' handlers) reach the console of
// the run that caused them.
#pragma once

#include <cstdarg>
#include <string>

class Console {
 public:
  virtual ~Console() = default;
  // A line or part of one meant for standard output.
  virtual void out(const std::string& text) = 0;
  // A line of the results (the delays, the skip lines, the ranked blocks):
  // standard output, kept under -q.
  virtual void result(const std::string& text) { out(text); }
  // A note, warning or error meant for standard error.
  virtual void err(const std::string& text) = 0;
  // What Cantera logs, on standard error.
  virtual void log(const std::string& text) { err(text); }
  // A warning of Cantera's, as the command line prints it on standard error.
  virtual void warning(const std::string& text) { err(text); }
  // Whether anything printed on standard output so far was lost (a full
  // disk, say), saying so; a loss is said once.
  virtual bool outputLost() { return false; }
  // A progress line (stage_progress.h) in place of the one before; "" clears
  // it. Only a terminal shows one.
  virtual void progress(const std::string& line) { (void)line; }
};

// Makes `console` the calling thread's until the scope ends (null: the
// standard streams, everything printed), then restores the one before.
class ConsoleScope {
 public:
  explicit ConsoleScope(Console* console);
  ~ConsoleScope();
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

 private:
  Console* previous_;
};

// The calling thread's console: the standard streams unless a scope set one.
Console& currentConsole();

// vprintf's text as a string.
std::string formatText(const char* format, va_list args);

// `status`, or 74 in place of 0 when the console's standard output lost
// anything (outputLost).
int checkConsoleOutput(int status);

// printf, to the console's standard output.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text as it is, to the console's standard output.
void writeOut(const std::string& text);

// printf and text, as lines of the results.
void printResult(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeResult(const std::string& text);

// KINSOL's progress lines (its print level), as its own handler words them,
// to the console's standard output.
void reportSolverProgress(const char* module, const char* function, char* msg, void*);
