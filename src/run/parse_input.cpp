#include "parse_input.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/console.h"
#include "core/diagnostics.h"
#include "run/option_table.h"
#include "run/run_request.h"

namespace {

const size_t textCapacity = 1000;

const char* const helpPointer = "Run 'tausens --help' for all options.";

// At most textCapacity - 1 characters, as a fixed buffer of the command
// line's text would keep.
std::string cutText(const char* text) { return std::string(text).substr(0, textCapacity - 1); }

// The whole of `text` as a whole number within int. Spaces are refused
// before the number as after it (strtol alone skips the former).
bool wholeNumber(const char* text, int* value) {
  if (isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// The whole of `text` as strtod reads it, without blanks on either side.
bool wholeReal(const char* text, double* value) {
  if (*text == '\0' || isspace(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  double v = strtod(text, &end);
  if (*end != '\0') return false;
  *value = v;
  return true;
}

// What the word of a rejected number likely holds: a letter O for a zero,
// blanks around it, a decimal comma, or a unit after the number.
std::string numberHint(const char* text, const char* unit) {
  std::string zeros = text, trimmed = text;
  for (char& c : zeros) {
    if (c == 'O' || c == 'o') c = '0';
  }
  trimmed.erase(0, trimmed.find_first_not_of(" \t"));
  trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
  double ignored;
  if (zeros != text && wholeReal(zeros.c_str(), &ignored)) {
    return ": the letter O in place of a zero?";
  }
  if (trimmed != text && wholeReal(trimmed.c_str(), &ignored)) {
    return ": without the blanks around it";
  }
  char* end = nullptr;
  strtod(text, &end);
  if (end == text) return "";
  if (*end == ',') return ": a decimal point, not a comma";
  if (!isalpha(static_cast<unsigned char>(*end))) return "";
  return *unit ? std::string(": give the number alone, in ") + unit : ": give the number alone";
}

// The option's word into its value; false after saying why it is none.
bool convert(const OptionRow& row, const char* text, OptionValue* value) {
  const std::string name = optionName(row, Spelling::commandLine);
  switch (row.kind) {
    case OptionKind::real: {
      double v;
      if (wholeReal(text, &v)) {
        *value = v * row.toSI;
        return true;
      }
      if (row.rule) break;
      printDiagnostic("Error: %s takes a number%s%s (%s), not '%s'%s\n", name.c_str(),
                      *row.unit ? " of " : "", row.unit, row.what, text,
                      numberHint(text, row.unit).c_str());
      return false;
    }
    case OptionKind::whole: {
      int v;
      if (wholeNumber(text, &v)) {
        *value = v;
        return true;
      }
      break;
    }
    case OptionKind::word:
      for (const char* word : row.words) {
        if (strcmp(text, word) == 0) {
          *value = std::string(word);
          return true;
        }
      }
      break;
    default: *value = row.letter == 'm' ? cutText(text) : std::string(text); return true;
  }
  printDiagnostic("Error: %s %s, not '%s'\n", name.c_str(), row.rule, text);
  return false;
}

// getopt's own complaints (opterr is off: getopt_long would take an
// abbreviation of a long option that the parse refuses).
void complain(const char* program, const OptionRow* row, int opt, const char* word) {
  if (row && row->letter == 0) {
    printDiagnostic("%s: option '%s' requires an argument\n", program, word);
  } else if (row) {
    printDiagnostic("%s: option requires an argument -- '%c'\n", program, row->letter);
  } else if (strncmp(word, "--", 2) == 0) {
    printDiagnostic("%s: unrecognized option '%s'\n", program, word);
  } else {
    printDiagnostic("%s: invalid option -- '%c'\n", program, opt != 0 ? opt : '-');
  }
}

// A command line without what a run needs: the reason (if any) and the usage
// text on standard output; under -q or -qq, the reason and the pointer to
// --help on stderr, where they are seen.
void rejectCommandLine(int quiet, const char* reason) {
  if (quiet == 0) {
    if (reason) printOut("%s\n", reason);
    printInstructions();
  } else {
    printDiagnostic("%s%s%s\n", reason ? reason : "", reason ? "\n" : "", helpPointer);
  }
}

// Whether `word` is the long option `name` itself, "--name" or "--name=...":
// getopt_long would also take an abbreviation, which is refused.
bool exactLongOption(const char* word, const char* name) {
  size_t n = strlen(name);
  return strncmp(word, "--", 2) == 0 && strncmp(word + 2, name, n) == 0 &&
         (word[2 + n] == '\0' || word[2 + n] == '=');
}

}  // namespace

const OptionRow* nextOption(int argc, char* argv[], const GetoptTables& tables, int* opt,
                            const char** word) {
  int longIndex = -1;
  *opt = getopt_long(argc, argv, tables.letters.c_str(), tables.longOptions.data(), &longIndex);
  if (*opt == -1) return nullptr;
  const OptionRow* row = optionOfGetoptValue(*opt == '?' ? optopt : *opt);
  *word = argv[optind - 1];
  bool longWord = longIndex >= 0;
  if (longWord && row->takesValue() && optarg == argv[optind - 1]) {
    *word = argv[optind - 2];  // the option's own word, before its value
  }
  if (*opt == '?' && row && strncmp(*word, "--", 2) == 0) {
    // A long option without its value; a long flag given one is unknown as it stands.
    longWord = row->takesValue();
    if (!longWord) row = nullptr;
  }
  if (longWord && !exactLongOption(*word, row->name)) {
    *opt = '?';  // an abbreviation, refused like any unknown option
    optopt = 0;
    return nullptr;
  }
  return row;
}

void printInstructions() {
  printOut("\nInputs either incomplete or wrong!\n");
  printOut("\n-a <absolute tolerance for IVP>\n");
  printOut("\n-r <relative tolerance for IVP>\n");
  printOut("\n-f <function tolerance for BVP>\n");
  printOut("\n-T <Initial Temperature in Kelvin>\n");
  printOut("\n-P <Initial Pressure in atm>\n");
  printOut("\n-m <mechanism file (YAML, or legacy CTI/XML)>\n");
  printOut("\n-c <composition in mole fractions>\n");
  printOut("\n--phi, --fuel, --oxidizer <instead of -c: equivalence ratio, fuel, oxidizer>\n");
  printOut("\n-t <Total simulation time in seconds>\n");
  printOut("\n-v :Enables constant volume simulation\n");
  printOut("\n-s :Enables ignition delay sensitivity output\n");
  printOut("\n-S :Enables species mass fraction sensitivity output (works only with -s)\n");
  printOut("\n-d :Enables the pressure history of dPdt.dat (in the working directory)\n");
  printOut("\n-g <solver steps between grid samples of the BVP (default %d)>\n",
           Options().gridEvery);
  printOut(
      "\n--thermo :Enables sensitivities to the enthalpies of formation (works only with -s)\n");
  printOut("\n--density-top <reactions in the sensitivity density file (default %d, 0 for all)>\n",
           Options().densityTop);
  printOut("\n--method <bvp or adjoint: how -s finds the sensitivities (default %s)>\n",
           sensitivityMethodName(Options().method));
  printOut(
      "\n--linear-solver <dense, sparse, gmres or auto: the integration's linear solver and the "
      "boundary value Jacobian's blocks (default %s)>\n",
      linearSolverName(Options().linearSolver));
  printOut("\nexample: <executable> ");
  printOut("-T 1200.0 -P 1.0 -m gri30.yaml");
  printOut(" -c H2:1.0,N2:3.76,O2:1.0");
  printOut(" -t 1e-03\n");
  printOut("\n%s\n", helpPointer);
}

int parseCommandLine(int argc, char* argv[], RunRequest* request) {
  *request = RunRequest();
  const GetoptTables tables = getoptTables();
  // getopt_long permutes its argument vector; the caller keeps its own.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  // 0 makes GNU getopt start afresh, also after an earlier parse that stopped
  // inside a cluster of options.
  optind = 0;
  opterr = 0;
  struct RestoreOpterr {
    ~RestoreOpterr() { opterr = 1; }
  } restoreOpterr;
  bool rejected = false;
  int opt;
  const char* word = nullptr;
  for (;;) {
    const OptionRow* row = nextOption(argc, args.data(), tables, &opt, &word);
    if (opt == -1) break;
    // After a rejected option only -q still counts: it decides where the usage goes.
    if (opt == '?' || rejected) {
      if (!rejected && row && row->needs) {
        printDiagnostic("Error: --%s needs %s\n", row->name, row->needs);
        return -1;
      }
      if (!rejected) complain(argv[0], row, optopt, word);
      if (opt == 'q') request->options.quiet++;
      rejected = true;
      continue;
    }
    OptionValue value;
    switch (row->kind) {
      case OptionKind::info: continue;  // answered before the run
      case OptionKind::flag: value = true; break;
      case OptionKind::counter: value = std::get<int>(row->get(*request)) + 1; break;
      default:
        if (!convert(*row, optarg, &value)) return -1;
    }
    row->set(request, value);
    request->given.insert(row->id());
  }

  if (rejected) {
    rejectCommandLine(request->options.quiet, nullptr);
    return -1;
  }
  // The mixture's options stand for -c here; checkRequest sees that they go together.
  const auto given = [&](const char* id) { return request->given.count(id) != 0; };
  const char* missing = nullptr;
  if (!given("T")) {
    missing = "Not specified initial Temperature! Exiting...";
  } else if (!given("P")) {
    missing = "Not specified Pressure! Exiting...";
  } else if (!given("m")) {
    missing = "Not specified Mechanism! Exiting...";
  } else if (!given("c") && !given("phi") && !given("fuel") && !given("oxidizer")) {
    missing = "Not specified Composition! Exiting...";
  }
  if (missing) {
    rejectCommandLine(request->options.quiet, missing);
    return -1;
  }
  return 0;
}

int parseInput(UserData* data, int argc, char* argv[]) {
  RunRequest request;
  if (parseCommandLine(argc, argv, &request) != 0) {
    return -1;
  }
  return prepareRun(data, request);
}
