#include "parse_input.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/console.h"
#include "core/constants.h"
#include "core/diagnostics.h"
#include "run/run_request.h"

namespace {

const size_t textCapacity = 1000;

// The long options with a value that the command line gave.
struct LongOptionsGiven {
  bool densityTop = false;
  bool linearSolver = false;
  bool method = false;
};

// --eoc and --pressure-rise: a whole word that is a finite number.
bool parseFacilityNumber(const char* option, const char* what, const char* text, double* value) {
  char* end = nullptr;
  const double v = strtod(text, &end);
  if (end != text && *end == '\0' && std::isfinite(v)) {
    *value = v;
    return true;
  }
  printDiagnostic("Error: --%s takes a number (%s), not '%s'\n", option, what, text);
  return false;
}

const char* const helpPointer = "Run 'tausens --help' for all options.";

// Keeps at most textCapacity - 1 characters, as a fixed buffer of the
// command-line text would.
void copyText(char* dst, const char* src) {
  strncpy(dst, src, textCapacity - 1);
  dst[textCapacity - 1] = '\0';
}

// The whole of `text` as a whole number from `least` to INT_MAX. Spaces are
// refused before the number as after it (strtol alone skips the former).
bool wholeNumber(const char* text, long least, int* value) {
  if (isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < least || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// -g: a whole number of solver steps, at least 1.
bool parseGridEvery(const char* text, int* value) {
  if (wholeNumber(text, 1, value)) return true;
  printDiagnostic(
      "Error: -g must be a positive whole number of solver steps between grid samples, "
      "not '%s'\n",
      text);
  return false;
}

// --density-top: a whole number of reactions, 0 for all of them.
bool parseDensityTop(const char* text, int* value) {
  if (wholeNumber(text, 0, value)) return true;
  printDiagnostic(
      "Error: --density-top must be a whole number of reactions (0 for all), not '%s'\n", text);
  return false;
}

// The options that take a real number: where it goes, in what unit.
struct RealOption {
  char letter;
  double Options::*value;
  double toSI;       // the option's unit in the record's (SI)
  const char* what;  // for the messages
  const char* unit;  // "" for a pure number
};
const RealOption realOptions[] = {
    {'T', &Options::T0, 1.0, "the initial temperature", "K"},
    {'P', &Options::P, oneAtmosphere, "the initial pressure", "atm"},
    {'t', &Options::t1, 1.0, "the total simulated time", "seconds"},
    {'a', &Options::atol, 1.0, "the absolute tolerance of the time integration", ""},
    {'r', &Options::rtol, 1.0, "the relative tolerance of the time integration", ""},
    {'f', &Options::ftol, 1.0, "the residual-norm tolerance of the boundary value solve", ""},
};

const RealOption* realOption(int letter) {
  for (const RealOption& o : realOptions) {
    if (o.letter == letter) return &o;
  }
  return nullptr;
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

// -T, -P, -t, -a, -r, -f: a whole word that is a number, into the options.
bool parseReal(const RealOption& real, const char* text, Options* options) {
  double value;
  if (wholeReal(text, &value)) {
    options->*real.value = value * real.toSI;
    return true;
  }
  printDiagnostic("Error: -%c takes a number%s%s (%s), not '%s'%s\n", real.letter,
                  *real.unit ? " of " : "", real.unit, real.what, text,
                  numberHint(text, real.unit).c_str());
  return false;
}

// Says "Error: message" on standard error; false.
bool optionError(const char* message) {
  printDiagnostic("Error: %s\n", message);
  return false;
}

// --method: the sensitivity method by name.
bool parseMethod(const char* text, SensitivityMethod* method) {
  if (strcmp(text, "bvp") == 0 || strcmp(text, "adjoint") == 0) {
    *method = text[0] == 'b' ? SensitivityMethod::bvp : SensitivityMethod::adjoint;
    return true;
  }
  printDiagnostic(
      "Error: --method must be bvp (the boundary value problem, the default) or adjoint (the "
      "adjoint of the time integration), not '%s'\n",
      text);
  return false;
}

// --error-estimate: auto (the method's own estimate) or none.
bool parseErrorEstimate(const char* text, bool* estimate) {
  if (strcmp(text, "auto") == 0 || strcmp(text, "none") == 0) {
    *estimate = text[0] == 'a';
    return true;
  }
  printDiagnostic("Error: --error-estimate must be auto or none, not '%s'\n", text);
  return false;
}

// --linear-solver: one of the choices' words.
bool parseLinearSolver(const char* text, LinearSolverChoice* value) {
  for (LinearSolverChoice c : linearSolverChoices) {
    if (strcmp(text, linearSolverName(c)) == 0) {
      *value = c;
      return true;
    }
  }
  printDiagnostic("Error: --linear-solver must be dense, sparse or auto, not '%s'\n", text);
  return false;
}

// The value of the long option `name` ("--name VALUE" or "--name=VALUE") when
// argv[*i] is that option, moving *i past it; null otherwise, or, with
// *missing set, when the value is missing (the message printed).
const char* longOptionValue(const char* name, const char* needs, int argc, char* argv[], int* i,
                            bool* missing) {
  const char* word = argv[*i];
  const size_t n = strlen(name);
  if (strncmp(word, "--", 2) != 0 || strncmp(word + 2, name, n) != 0 ||
      (word[2 + n] != '\0' && word[2 + n] != '=')) {
    return nullptr;
  }
  if (word[2 + n] == '=') return word + 3 + n;
  if (*i + 1 < argc) return argv[++*i];
  printDiagnostic("Error: --%s needs %s\n", name, needs);
  *missing = true;
  return nullptr;
}

// Whether getopt, with optionLetters, takes argument letter `c` with a value.
bool takesValue(char c) {
  const char* p = strchr(optionLetters, c);
  return c != ':' && p && p[1] == ':';
}

// Takes --thermo, --quiet, --force, --density-top N, --method NAME,
// --error-estimate WORD and --linear-solver KIND (or =N, =NAME, =KIND) out of the command line
// wherever getopt would read an option, so that getopt sees the rest as before: a value of another
// option, a word after "--" and any other long word (an abbreviation too) keep their old meaning.
// Returns false after a rejected value.
bool takeLongOptions(Options* options, int argc, char* argv[], std::vector<char*>* rest,
                     LongOptionsGiven* given) {
  rest->assign(argv, argv + 1);
  int i = 1;
  for (; i < argc; i++) {
    const char* word = argv[i];
    if (strcmp(word, "--") == 0) break;
    if (strcmp(word, "--thermo") == 0) {
      options->thermoSensitivities = true;
      continue;
    }
    if (strcmp(word, "--quiet") == 0) {
      options->quiet++;
      continue;
    }
    if (strcmp(word, "--force") == 0) {
      options->force = true;
      continue;
    }
    bool missing = false;
    if (const char* value = longOptionValue("density-top", "a number of reactions (0 for all)",
                                            argc, argv, &i, &missing)) {
      if (!parseDensityTop(value, &options->densityTop)) return false;
      given->densityTop = true;
      continue;
    }
    if (const char* value =
            longOptionValue("method", "a method: bvp or adjoint", argc, argv, &i, &missing)) {
      if (!parseMethod(value, &options->method)) return false;
      given->method = true;
      continue;
    }
    if (const char* value =
            longOptionValue("error-estimate", "auto or none", argc, argv, &i, &missing)) {
      if (!parseErrorEstimate(value, &options->errorEstimate)) return false;
      continue;
    }
    if (const char* value =
            longOptionValue("linear-solver", "dense, sparse or auto", argc, argv, &i, &missing)) {
      if (!parseLinearSolver(value, &options->linearSolver)) return false;
      given->linearSolver = true;
      continue;
    }
    if (const char* value = longOptionValue("ignition", "a definition of the ignition delay", argc,
                                            argv, &i, &missing)) {
      std::string why;
      if (!parseIgnitionDefinition(value, &options->ignition, &why))
        return optionError(why.c_str());
      continue;
    }
    if (const char* value =
            longOptionValue("proxy", "a species (the ground state)", argc, argv, &i, &missing)) {
      options->proxy = value;
      continue;
    }
    if (const char* value = longOptionValue("volume-history", "a file of time and volume rows",
                                            argc, argv, &i, &missing)) {
      if (*value == '\0') return optionError("--volume-history needs a file name, not ''");
      options->volumeHistory = value;
      continue;
    }
    if (const char* value =
            longOptionValue("eoc", "the end of compression in s", argc, argv, &i, &missing)) {
      if (!parseFacilityNumber("eoc", "the end of compression in s", value,
                               &options->endOfCompression)) {
        return false;
      }
      if (options->endOfCompression < 0.0) {
        return optionError("--eoc takes a time of at least 0 s");
      }
      continue;
    }
    if (const char* value =
            longOptionValue("pressure-rise", "a rate in 1/s", argc, argv, &i, &missing)) {
      if (!parseFacilityNumber("pressure-rise", "the relative rate of pressure rise in 1/s", value,
                               &options->pressureRise)) {
        return false;
      }
      continue;
    }
    if (missing) return false;
    rest->push_back(argv[i]);
    // --phi, --fuel and --oxidizer take the next word as their value, whatever it is.
    bool mixtureWithValue = false;
    for (const option* o = mixtureOptions; o->name; o++) {
      mixtureWithValue =
          mixtureWithValue || (strncmp(word, "--", 2) == 0 && strcmp(word + 2, o->name) == 0);
    }
    if (mixtureWithValue) {
      if (i + 1 < argc) rest->push_back(argv[++i]);
      continue;
    }
    // A cluster of letters: a letter with a value takes the rest of the word
    // or, at its end, the next word.
    if (word[0] == '-' && word[1] != '\0' && word[1] != '-') {
      for (const char* c = word + 1; *c; c++) {
        if (takesValue(*c)) {
          if (c[1] == '\0' && i + 1 < argc) rest->push_back(argv[++i]);
          break;
        }
      }
    }
  }
  for (; i < argc; i++) rest->push_back(argv[i]);
  rest->push_back(nullptr);
  return true;
}

// getopt's own complaints (opterr is off: getopt_long would take an
// abbreviation of a long option that the parse refuses).
void complain(const char* program, int opt, const char* word) {
  if (opt >= phiOption) {
    printDiagnostic("%s: option '%s' requires an argument\n", program, word);
  } else if (opt != 0 && opt != ':' && strchr(optionLetters, opt) != nullptr) {
    printDiagnostic("%s: option requires an argument -- '%c'\n", program, opt);
  } else if (strncmp(word, "--", 2) == 0) {
    printDiagnostic("%s: unrecognized option '%s'\n", program, word);
  } else {
    printDiagnostic("%s: invalid option -- '%c'\n", program, opt != 0 ? opt : '-');
  }
}

// A command line without what a run needs: the reason (if any) and the usage
// text on standard output; under -q or -qq, the reason and the pointer to
// --help on stderr, where they are seen.
void rejectCommandLine(const Options& o, const char* reason) {
  if (o.quiet == 0) {
    if (reason) printOut("%s\n", reason);
    printInstructions();
  } else {
    printDiagnostic("%s%s%s\n", reason ? reason : "", reason ? "\n" : "", helpPointer);
  }
}

// The word of the long option getopt_long just returned, "--phi=1" or "--phi".
bool exactLongOption(const char* word, const char* name) {
  size_t n = strlen(name);
  return strncmp(word, "--", 2) == 0 && strncmp(word + 2, name, n) == 0 &&
         (word[2 + n] == '\0' || word[2 + n] == '=');
}

// The mixture options against -c, each other and phi's value.
bool checkMixture(bool haveComp, bool havePhi, bool haveFuel, bool haveOxidizer,
                  const char* phiText, double* phi) {
  if (!havePhi && !haveFuel && !haveOxidizer) {
    return true;
  }
  if (haveComp) {
    return optionError(
        "-c and --phi/--fuel/--oxidizer are alternatives: give the composition one way only");
  }
  if (!havePhi || !haveFuel || !haveOxidizer) {
    std::string m = "--phi, --fuel and --oxidizer go together; missing:";
    if (!havePhi) m += " --phi";
    if (!haveFuel) m += " --fuel";
    if (!haveOxidizer) m += " --oxidizer";
    return optionError(m.c_str());
  }
  char* end = nullptr;
  *phi = strtod(phiText, &end);
  if (end == phiText || *end != '\0' || !std::isfinite(*phi) || !(*phi > 0.0)) {
    std::string m =
        std::string("--phi must be a positive finite equivalence ratio, not '") + phiText + "'";
    return optionError(m.c_str());
  }
  return true;
}

}  // namespace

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
  printOut("\n-g <solver steps between grid samples of the BVP (default 10)>\n");
  printOut(
      "\n--thermo :Enables sensitivities to the enthalpies of formation (works only with -s)\n");
  printOut("\n--density-top <reactions in the sensitivity density file (default 20, 0 for all)>\n");
  printOut("\n--method <bvp or adjoint: how -s finds the sensitivities (default bvp)>\n");
  printOut(
      "\n--linear-solver <dense, sparse or auto: the integration's linear solver and the "
      "boundary value Jacobian's blocks (default auto)>\n");
  printOut("\nexample: <executable> ");
  printOut("-T 1200.0 -P 1.0 -m gri30.yaml");
  printOut(" -c H2:1.0,N2:3.76,O2:1.0");
  printOut(" -t 1e-03\n");
  printOut("\n%s\n", helpPointer);
}

int parseCommandLine(int argc, char* argv[], RunRequest* request) {
  Options o;  // the defaults
  char mech[textCapacity];
  // Any length: a cut composition would be another mixture.
  std::string comp, phiText, fuel, oxidizer;
  mech[0] = '\0';
  bool haveEnd = false;
  bool haveT = false, haveP = false, haveMech = false, haveComp = false, haveGrid = false;
  bool havePhi = false, haveFuel = false, haveOxidizer = false;
  LongOptionsGiven given;
  bool rejected = false;

  std::vector<char*> args;
  if (!takeLongOptions(&o, argc, argv, &args, &given)) return -1;
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();

  // 0 makes GNU getopt start afresh, also after an earlier parse that stopped
  // inside a cluster of options.
  optind = 0;
  opterr = 0;
  struct RestoreOpterr {
    ~RestoreOpterr() { opterr = 1; }
  } restoreOpterr;
  int opt;
  while ((opt = getopt_long(argc, argv, optionLetters, mixtureOptions, nullptr)) != -1) {
    // The option's own word: before its argument when that is the next word.
    const char* word = argv[optind - 1];
    if (opt >= phiOption && optarg == argv[optind - 1]) {
      word = argv[optind - 2];
    }
    int longOpt = opt == '?' ? optopt : opt;
    if (longOpt >= phiOption && !exactLongOption(word, mixtureOptions[longOpt - phiOption].name)) {
      opt = '?';  // an abbreviation, rejected like any unknown option
      optopt = 0;
    }
    // After a rejected option only -q still counts: it decides where the usage goes.
    if (opt == '?' || rejected) {
      if (!rejected) complain(argv[0], optopt, word);
      o.quiet += opt == 'q';
      rejected = true;
      continue;
    }
    if (const RealOption* real = realOption(opt)) {
      if (!parseReal(*real, optarg, &o)) return -1;
      haveT = haveT || opt == 'T';
      haveEnd = haveEnd || opt == 't';
      haveP = haveP || opt == 'P';
      continue;
    }
    switch (opt) {
      case phiOption:
        phiText = optarg;
        havePhi = true;
        break;
      case fuelOption:
        fuel = optarg;
        haveFuel = true;
        break;
      case oxidizerOption:
        oxidizer = optarg;
        haveOxidizer = true;
        break;
      case 'm':
        copyText(mech, optarg);
        haveMech = true;
        break;
      case 'c':
        comp = optarg;
        haveComp = true;
        break;
      case 'v': o.constantVolume = true; break;
      case 's': o.sensitivity = true; break;
      case 'S': o.writeSpeciesSensitivities = true; break;
      case 'd': o.imposedPdt = true; break;
      case 'g':
        if (!parseGridEvery(optarg, &o.gridEvery)) return -1;
        haveGrid = true;
        break;
      case 'o': o.outputDirectory = optarg; break;
      case 'q': o.quiet++; break;
      default: printInstructions(); return -1;
    }
  }

  if (rejected) {
    rejectCommandLine(o, nullptr);
    return -1;
  }

  if (o.writeSpeciesSensitivities && o.method == SensitivityMethod::adjoint) {
    optionError(
        "-S (species sensitivities) needs the boundary value method: it cannot be combined with "
        "--method adjoint");
    return -1;
  }

  double phi = 0.0;
  if (!checkMixture(haveComp, havePhi, haveFuel, haveOxidizer, phiText.c_str(), &phi)) {
    return -1;
  }
  haveComp = haveComp || havePhi;

  const char* missing = nullptr;
  if (!haveT) {
    missing = "Not specified initial Temperature! Exiting...";
  } else if (!haveP) {
    missing = "Not specified Pressure! Exiting...";
  } else if (!haveMech) {
    missing = "Not specified Mechanism! Exiting...";
  } else if (!haveComp) {
    missing = "Not specified Composition! Exiting...";
  }
  if (missing) {
    rejectCommandLine(o, missing);
    return -1;
  }
  *request = RunRequest();
  request->options = o;
  request->mechanism = mech;
  request->composition = comp;
  if (havePhi) {
    request->mixture = EquivalenceMixture{phi, fuel, oxidizer};
  }
  request->gridGiven = haveGrid;
  request->densityTopGiven = given.densityTop;
  request->linearSolverGiven = given.linearSolver;
  request->methodGiven = given.method;
  request->endTimeGiven = haveEnd;
  return 0;
}

int parseInput(UserData* data, int argc, char* argv[]) {
  RunRequest request;
  if (parseCommandLine(argc, argv, &request) != 0) {
    return -1;
  }
  return prepareRun(data, request);
}
