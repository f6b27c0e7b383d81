/*
 * Sends each piece of text to the calling thread's current console, or to one shared standard
 * console when none is set. The printf-like functions build the whole string first, so a console
 * receives finished text. Nested scopes must end in reverse order, on the thread that opened them.
 */
#include "console.h"

#include <cstdio>

#include "core/output_files.h"
#include "core/verbosity.h"

namespace {

thread_local Console* current = nullptr;

}  // namespace

ConsoleScope::ConsoleScope(Console* console) : previous_(current) { current = console; }

ConsoleScope::~ConsoleScope() { current = previous_; }

Console& currentConsole() {
  // Prints everything and holds nothing that changes.
  static StandardConsole standard(Verbosity::everything);
  return current ? *current : standard;
}

std::string formatText(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  // This pass only measures, on a copy because vsnprintf uses up its list: "%d" with 42 gives 2. A
  // negative result, a formatting error, leaves the text empty.
  int n = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  vsnprintf(&text[0], text.size() + 1, format, args);
  return text;
}

// The body of a printf-like function that formats its arguments for one of
// the console's channels.
#define TO_CONSOLE(channel)                           \
  va_list args;                                       \
  va_start(args, format);                             \
  currentConsole().channel(formatText(format, args)); \
  va_end(args)

int checkConsoleOutput(int status) {
  // outputLost is asked first, even when status is already nonzero, because asking is what reports
  // the loss.
  return currentConsole().outputLost() && status == 0 ? outputWriteFailedStatus : status;
}

void printOut(const char* format, ...) { TO_CONSOLE(out); }

void writeOut(const std::string& text) { currentConsole().out(text); }

void printResult(const char* format, ...) { TO_CONSOLE(result); }

void writeResult(const std::string& text) { currentConsole().result(text); }

#undef TO_CONSOLE

void reportSolverProgress(const char* module, const char* function, char* msg, void*) {
  printOut("\n[%s] %s\n   %s\n", module, function, msg);
}
