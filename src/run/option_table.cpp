/*
 * Describes the command line's options in one table, from which getopt's tables, the help entries
 * and the lookups by id, keyword or getopt value are derived. buildTable makes the rows through
 * chained calls, and a row that takes part in a request carries two functions that read and write
 * its value in a RunRequest as an OptionValue. optionTable builds the table at its first use and
 * keeps it, so pointers to rows stay valid and a row's position can stand for a long option
 * without a letter. getoptTables hands out these numbers and optionOfGetoptValue turns them back
 * into rows.
 */
#include "option_table.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/constants.h"
#include "core/input_limits.h"
#include "reactor/ignition_jacobian.h"
#include "run/run_request.h"

namespace {

using Get = OptionValue (*)(const RunRequest&);
using Set = void (*)(RunRequest*, const OptionValue&);

// An option that is a field of Options, of the type its value has.
template <auto M>
OptionValue getOption(const RunRequest& r) {
  // M is fixed at compile time, so each instantiation is a plain function without captured state,
  // which is what the pointer type Get can hold. The field's own type decides which alternative
  // the OptionValue takes.
  return r.options.*M;
}
template <auto M>
void setOption(RunRequest* r, const OptionValue& v) {
  // The value must already hold exactly the field's type: std::get does not convert, and an int
  // offered to a double field throws std::bad_variant_access. The decay is needed because decltype
  // gives a reference type here, which is no alternative of the value.
  r->options.*M = std::get<std::decay_t<decltype(r->options.*M)>>(v);
}
// One that is a text of the request itself.
template <std::string RunRequest::*M>
OptionValue getText(const RunRequest& r) {
  return r.*M;
}
template <std::string RunRequest::*M>
void setText(RunRequest* r, const OptionValue& v) {
  r->*M = std::get<std::string>(v);
}
// One of the mixture by equivalence ratio, which the first of them creates.
template <auto M>
OptionValue getMixture(const RunRequest& r) {
  // Reading does not create the mixture: when there is none, the default comes from a temporary
  // EquivalenceMixture. This also lets a row be read on a fresh request.
  return r.mixture ? OptionValue((*r.mixture).*M) : OptionValue(EquivalenceMixture().*M);
}
template <auto M>
void setMixture(RunRequest* r, const OptionValue& v) {
  // The test matters for the second and third of the three options: an unconditional emplace would
  // discard what the earlier ones had set. After "--phi 1 --fuel H2" the same mixture holds both,
  // and the oxidizer still has its default.
  if (!r->mixture) r->mixture.emplace();
  (*r->mixture).*M = std::get<std::decay_t<decltype((*r->mixture).*M)>>(v);
}

// Enumerations travel as their names, so that the value read here has the same text form that
// setMethod accepts.
OptionValue getMethod(const RunRequest& r) {
  return std::string(sensitivityMethodName(r.options.method));
}
void setMethod(RunRequest* r, const OptionValue& v) {
  // A word that matches no method leaves the field as it was, and nothing is reported from here.
  // The names compared are those of sensitivityMethodName, so the words listed in the --method row
  // have to agree with them.
  for (SensitivityMethod m : sensitivityMethods) {
    if (std::get<std::string>(v) == sensitivityMethodName(m)) r->options.method = m;
  }
}
OptionValue getLinearSolver(const RunRequest& r) {
  return std::string(linearSolverName(r.options.linearSolver));
}
void setLinearSolver(RunRequest* r, const OptionValue& v) {
  // Works as setMethod does: the words of the --linear-solver row must agree with
  // linearSolverName, and an unmatched word changes nothing.
  for (LinearSolverChoice c : linearSolverChoices) {
    if (std::get<std::string>(v) == linearSolverName(c)) r->options.linearSolver = c;
  }
}
// The definition's text is returned, not a name rebuilt from the parsed parts, so a text that
// failed to parse can be read back too.
OptionValue getIgnition(const RunRequest& r) { return r.options.ignition.text; }
// A text that names no definition stays, marked, for checkRequest's message.
void setIgnition(RunRequest* r, const OptionValue& v) {
  const std::string& text = std::get<std::string>(v);
  std::string why;
  if (!parseIgnitionDefinition(text, &r->options.ignition, &why)) {
    // The whole definition is replaced first, so that nothing of an earlier --ignition or of the
    // failed parse remains beside the new text. The text and the mark have to be set after this,
    // or the reset would wipe them. The parser's reason in `why` is not kept.
    r->options.ignition = IgnitionDefinition();
    r->options.ignition.text = text;
    r->options.ignition.valid = false;
  }
}
OptionValue getErrorEstimate(const RunRequest& r) {
  return std::string(r.options.errorEstimate ? "auto" : "none");
}
void setErrorEstimate(RunRequest* r, const OptionValue& v) {
  // The field is a bool, so only "auto" turns the estimate on, and any other word turns it off.
  r->options.errorEstimate = std::get<std::string>(v) == "auto";
}

// The form must consume exactly one double. A result of more than 255 characters is cut to fit the
// buffer, which matters to the help texts that pass through here whole: they have to stay short,
// and a literal percent sign in them must be doubled.
std::string format(const char* form, double value) {
  char text[256];
  snprintf(text, sizeof text, form, value);
  return text;
}

// Builds a row, one property at a time.
struct Row {
  OptionRow r;
  // The six properties that every row states, in a fixed order; the others keep OptionRow's
  // defaults until a chained call sets them. A letter of 0 means no short form, and a null name or
  // keyword means no long form or no keyword. Info rows pass null for both functions, so get has
  // to be tested before it is called, as helpEntry does. The texts passed as pointers are not
  // copied and must live as long as the table, which string literals do.
  Row(char letter, const char* name, const char* keyword, OptionKind kind, Get get, Set set) {
    r.letter = letter;
    r.name = name;
    r.keyword = keyword;
    r.kind = kind;
    r.get = get;
    r.set = set;
  }
  // The text is a std::string because some entries are computed. It may contain {default}, which
  // stays in place until helpEntry fills it in; only the first one is replaced, so a text should
  // have no more than one.
  Row& help(std::string text) {
    r.help = std::move(text);
    return *this;
  }
  // toSI is the size of the user's unit in the unit that is stored: -P is given in atm and kept in
  // Pa, hence oneAtmosphere. helpEntry divides a default by it, so it must not be 0. The --phi and
  // --bvp-budget rows are real without this call and keep OptionRow's own factor.
  Row& real(double toSI, const char* what, const char* unit) {
    r.toSI = toSI;
    r.what = what;
    r.unit = unit;
    return *this;
  }
  Row& range(double lo, double hi, const char* quantity) {
    r.lo = lo;
    r.hi = hi;
    r.quantity = quantity;
    return *this;
  }
  // For the whole-number options, least belongs with the wording: -g says "positive" and passes 1,
  // while --density-top and --species-top allow 0 for all reactions and pass 0. Changing one of
  // the two means changing the other.
  Row& rule(const char* text, int least = 0) {
    r.rule = text;
    r.least = least;
    return *this;
  }
  // The list is the set of accepted words as the user types them. The row's set function compares
  // with its own names, so a word added here also needs a value there.
  Row& words(std::vector<const char*> words) {
    r.words = std::move(words);
    return *this;
  }
  Row& needs(const char* text) {
    r.needs = text;
    return *this;
  }
  // The form is a printf format whose conversion must suit the type that the row's get returns: %e
  // or %g for a double, %d for an int or a flag, %s for a text or a word. The rank is independent
  // of the row's place: -T comes first in the table with rank 4, while -a has rank 1. Ranks can be
  // shared, as --density-top and --species-top share 14.
  Row& echo(const char* form, EchoWhen when, int rank) {
    r.echo = form;
    r.echoWhen = when;
    r.echoRank = rank;
    return *this;
  }
  // Keys of values with a unit name the stored unit, not the one typed: the pressure is P_Pa
  // although -P takes atm.
  Row& summary(const char* key) {
    r.summaryKey = key;
    return *this;
  }
};

using K = OptionKind;

// The order of the rows is visible outside: printHelp prints the entries in it, and
// longOptionValue numbers the rows by it. Letters, names and keywords must each be unique, because
// the lookups return the first match. A row without a letter must have a name, since optionName
// and getoptTables have nothing else to call it by.
std::vector<OptionRow> buildTable() {
  // The chained calls return a reference to a temporary, so each row is copied into the list while
  // that temporary still lives. Limits such as maxPlausiblePressure and sparseFromSpecies are
  // written into the help texts here, when the table is built, whereas {default} is left for
  // helpEntry.
  std::vector<Row> rows = {
      Row('T', nullptr, "T", K::real, getOption<&Options::T0>, setOption<&Options::T0>)
          .real(1.0, "the initial temperature", "K")
          .help("  -T K       initial temperature (required), within the mechanism's "
                "thermodynamic data\n")
          .echo("\nT0  : %15.6e K\n", EchoWhen::always, 4)
          .summary("T0_K"),
      Row('P', nullptr, "P_atm", K::real, getOption<&Options::P>, setOption<&Options::P>)
          .real(oneAtmosphere, "the initial pressure", "atm")
          .help(format("  -P atm     initial pressure (required), at most %g atm\n",
                       maxPlausiblePressure))
          .echo("\nP   : %15.6e Pa\n", EchoWhen::always, 5)
          .summary("P_Pa"),
      Row('m', nullptr, "mechanism", K::text, getText<&RunRequest::mechanism>,
          setText<&RunRequest::mechanism>)
          .help("  -m path    mechanism file: YAML, or legacy CTI/XML (required)\n")
          .echo("\nmech: %s\n", EchoWhen::always, 6),
      Row('c', nullptr, "X", K::text, getText<&RunRequest::composition>,
          setText<&RunRequest::composition>)
          .help("  -c text    composition in relative mole numbers, e.g. H2:1.0,N2:3.76,O2:1.0 "
                "(required)\n")
          .echo("\ncomp: %s\n", EchoWhen::always, 7),
      Row(0, "phi", "phi", K::real, getMixture<&EquivalenceMixture::phi>,
          setMixture<&EquivalenceMixture::phi>)
          .rule("must be a positive finite equivalence ratio")
          .help("  --phi PHI        instead of -c: a fuel/oxidizer mixture of equivalence ratio "
                "PHI\n"),
      Row(0, "fuel", "fuel", K::text, getMixture<&EquivalenceMixture::fuel>,
          setMixture<&EquivalenceMixture::fuel>)
          .help("  --fuel text      its fuel in relative mole numbers, e.g. CH4:1\n"),
      Row(0, "oxidizer", "oxidizer", K::text, getMixture<&EquivalenceMixture::oxidizer>,
          setMixture<&EquivalenceMixture::oxidizer>)
          .help("  --oxidizer text  its oxidizer in relative mole numbers, e.g. O2:1,N2:3.76\n"),
      Row('t', nullptr, "time", K::real, getOption<&Options::t1>, setOption<&Options::t1>)
          .real(1.0, "the total simulated time", "seconds")
          .help("  -t s       total simulated time (default {default})\n")
          .echo("\nt1  : %15.6e s\n", EchoWhen::always, 8)
          .summary("t1_s"),
      Row('a', nullptr, "atol", K::real, getOption<&Options::atol>, setOption<&Options::atol>)
          .real(1.0, "the absolute tolerance of the time integration", "")
          .range(minAbsoluteTolerance, maxAbsoluteTolerance, "the absolute tolerance")
          .help("  -a number  absolute tolerance of the time integration (default {default})\n")
          .echo("\natol: %15.6e\n", EchoWhen::always, 1)
          .summary("atol"),
      Row('r', nullptr, "rtol", K::real, getOption<&Options::rtol>, setOption<&Options::rtol>)
          .real(1.0, "the relative tolerance of the time integration", "")
          .range(minRelativeTolerance, maxRelativeTolerance, "the relative tolerance")
          .help("  -r number  relative tolerance of the time integration (default {default})\n")
          .echo("\nrtol: %15.6e\n", EchoWhen::always, 2)
          .summary("rtol"),
      Row('f', nullptr, "ftol", K::real, getOption<&Options::ftol>, setOption<&Options::ftol>)
          .real(1.0, "the residual-norm tolerance of the boundary value solve", "")
          .range(minFunctionTolerance, maxFunctionTolerance, "the function tolerance")
          .help("  -f number  residual-norm tolerance of the boundary value solve (default "
                "{default})\n")
          .echo("\nftol: %15.6e\n", EchoWhen::always, 3)
          .summary("ftol"),
      Row('v', nullptr, "constant_volume", K::flag, getOption<&Options::constantVolume>,
          setOption<&Options::constantVolume>)
          .help("  -v         constant-volume reactor\n")
          .echo("\nconstantVolume  : %d\n", EchoWhen::always, 9),
      Row('d', nullptr, "pressure_history", K::flag, getOption<&Options::imposedPdt>,
          setOption<&Options::imposedPdt>)
          .help("  -d         pressure follows dPdt.dat in the working directory (also with -o)\n")
          .echo("\nimposedPdt  : %d\n", EchoWhen::always, 10),
      Row('s', nullptr, "sensitivities", K::flag, getOption<&Options::sensitivity>,
          setOption<&Options::sensitivity>)
          .help("  -s         boundary value solve and reaction sensitivities\n")
          .summary("sensitivities"),
      Row('S', nullptr, "species_sensitivities", K::flag,
          getOption<&Options::writeSpeciesSensitivities>,
          setOption<&Options::writeSpeciesSensitivities>)
          .help("  -S         also species sensitivities (with -s)\n")
          .echo("\nwriteSpeciesSensitivities  : %d\n", EchoWhen::always, 11)
          .summary("species_sensitivities"),
      Row('g', nullptr, "grid_every", K::whole, getOption<&Options::gridEvery>,
          setOption<&Options::gridEvery>)
          .rule("must be a positive whole number of solver steps between grid samples", 1)
          .help("  -g N       keep a grid sample every N solver steps after the first microsecond\n"
                "             (default {default}); any other N also keeps the samples from 1e-3 "
                "of the\n"
                "             delay on, as every grid does for an ignition of fewer than 10 "
                "samples\n")
          .echo("\ngridEvery  : %d\n", EchoWhen::given, 12)
          .summary("grid_every"),
      Row(0, "thermo", "thermo", K::flag, getOption<&Options::thermoSensitivities>,
          setOption<&Options::thermoSensitivities>)
          .help("  --thermo   also the sensitivities to every species' enthalpy of formation "
                "(with -s)\n")
          .echo("\nthermoSensitivities  : %d\n", EchoWhen::changed, 13)
          .summary("thermo_sensitivities"),
      Row(0, "density-top", "density_top", K::whole, getOption<&Options::densityTop>,
          setOption<&Options::densityTop>)
          .rule("must be a whole number of reactions (0 for all)", 0)
          .needs("a number of reactions (0 for all)")
          .help("  --density-top N\n"
                "             reactions in sensitivityDensity.dat, by |S_k| (default {default}; "
                "0: all)\n")
          .echo("\ndensityTop  : %d\n", EchoWhen::given, 14)
          .summary("density_top"),
      Row(0, "species-top", "species_top", K::whole, getOption<&Options::speciesTop>,
          setOption<&Options::speciesTop>)
          .rule("must be a whole number of reactions (0 for all)", 0)
          .needs("a number of reactions (0 for all)")
          .help("  --species-top N\n"
                "             species sensitivities of the N reactions of largest |S_k| only "
                "(with -S;\n"
                "             default {default}: all); bounds speciesSensitivities.dat, whose "
                "size is\n"
                "             checked against the free space before it is written\n")
          .echo("\nspeciesTop  : %d\n", EchoWhen::given, 14)
          .summary("species_top"),
      Row(0, "method", "method", K::word, getMethod, setMethod)
          .words({"bvp", "adjoint"})
          .rule("must be bvp (the boundary value problem, the default) or adjoint (the adjoint "
                "of the time integration)")
          .needs("a method: bvp or adjoint")
          .help("  --method NAME\n"
                "             how -s finds the sensitivities: bvp, the boundary value problem "
                "over the\n"
                "             trajectory's samples (the default), or adjoint, the adjoint of the "
                "time\n"
                "             integration (CVODES; not with -S). Without --method the adjoint "
                "stands\n"
                "             in where the boundary value method gives up or cannot estimate "
                "its\n"
                "             errors (a note says so)\n")
          .echo("\nmethod  : %s\n", EchoWhen::changed, 18)
          .summary("method"),
      Row(0, "bvp-budget", "bvp_budget", K::real, getOption<&Options::bvpBudget>,
          setOption<&Options::bvpBudget>)
          .rule("must be a number of times the ignition run's processor time, 0 or more")
          .range(0.0, maxBvpBudget, "the boundary value budget")
          .needs("a multiple of the ignition run's processor time")
          .help("  --bvp-budget F\n"
                "             the boundary value solve, its retries and its error estimate stop "
                "after\n"
                "             F times the ignition run's processor time, a run under 1 s "
                "counting as\n"
                "             1 s (default {default}); without --method the adjoint then gives "
                "the S_k\n")
          .echo("\nbvpBudget  : %g\n", EchoWhen::given, 19)
          .summary("bvp_budget"),
      Row(0, "error-estimate", "error_estimate", K::word, getErrorEstimate, setErrorEstimate)
          .words({"auto", "none"})
          .rule("must be auto or none")
          .needs("auto or none")
          .help("  --error-estimate auto|none\n"
                "             beside every S_k an estimate of its error (default {default}: "
                "with bvp from\n"
                "             a second solve on the grid with midpoints, with adjoint from a "
                "second\n"
                "             backward pass at a 10 times looser tolerance); none: no "
                "estimate\n"),
      Row(0, "linear-solver", "linear_solver", K::word, getLinearSolver, setLinearSolver)
          .words({"dense", "sparse", "gmres", "auto"})
          .rule("must be dense, sparse, gmres or auto")
          .needs("dense, sparse, gmres or auto")
          .help("  --linear-solver dense|sparse|gmres|auto\n"
                "             the time integration's linear solver, and the blocks of the "
                "boundary\n"
                "             value and sensitivity Jacobians: dense LU, sparse KLU, GMRES on "
                "the\n"
                "             exact Jacobian preconditioned by sparse KLU (blocks as sparse), "
                "or by\n"
                "             the mechanism's size (default {default}: sparse from " +
                std::to_string(sparseFromSpecies) + " species)\n")
          .echo("\nlinearSolver  : %s\n", EchoWhen::given, 15)
          .summary("linear_solver"),
      Row(0, "ignition", "ignition", K::text, getIgnition, setIgnition)
          .needs("a definition of the ignition delay")
          .help("  --ignition DEF\n"
                "             the delay's definition (default {default}): T-threshold, "
                "T-rise:DT,\n"
                "             max-dTdt, max-dPdt, max:X, max-slope:X, half-max:X, first-stage "
                "or\n"
                "             extrapolated:Q (Q = T, P or a species X), as experiments define "
                "it;\n"
                "             its delay is printed beside the threshold's\n")
          .echo("\nignition  : %s\n", EchoWhen::changed, 19),
      Row(0, "proxy", "proxy", K::text, getOption<&Options::proxy>, setOption<&Options::proxy>)
          .needs("a species (the ground state)")
          .help("  --proxy SPECIES\n"
                "             the ground state a definition follows when the mechanism lacks "
                "the\n"
                "             excited state it names (OH* -> OH)\n")
          .echo("\nproxy  : %s\n", EchoWhen::changed, 20),
      Row(0, "uncertainty", "uncertainty", K::text, getOption<&Options::uncertaintyFile>,
          setOption<&Options::uncertaintyFile>)
          .needs("a CSV file of the rate constants' uncertainties")
          .help("  --uncertainty FILE\n"
                "             the delay's uncertainty from the rate constants' (with -s): FILE "
                "is CSV,\n"
                "             reaction (number from 1, equation, * or *:TYPE) and f "
                "(log10(k0/kmin) at\n"
                "             3 sigma) or UF (k0/kmin at 2 sigma); writes uncertainty.json\n")
          .echo("\nuncertainty  : %s\n", EchoWhen::given, 21),
      Row(0, "pressure-rise", "pressure_rise", K::real, getOption<&Options::pressureRise>,
          setOption<&Options::pressureRise>)
          .real(1.0, "the relative rate of pressure rise", "1/s")
          .needs("a rate in 1/s")
          .help("  --pressure-rise R\n"
                "             a shock tube's steady pressure rise: P(t) = P (1 + R t) imposed, "
                "R in 1/s\n"
                "             (not with -d or -v)\n")
          .echo("\npressureRise  : %g /s\n", EchoWhen::given, 21),
      Row(0, "volume-history", "volume_history", K::text, getOption<&Options::volumeHistory>,
          setOption<&Options::volumeHistory>)
          .needs("a file of time and volume rows")
          .help("  --volume-history FILE\n"
                "             a rapid compression machine: the closed reactor follows FILE's "
                "volume\n"
                "             (rows of time in s and volume in any unit; not with -v, -d or\n"
                "             --pressure-rise); without -t the end time is its last time\n")
          .echo("\nvolumeHistory  : %s\n", EchoWhen::changed, 22),
      Row(0, "eoc", "eoc", K::real, getOption<&Options::endOfCompression>,
          setOption<&Options::endOfCompression>)
          .real(1.0, "the end of compression", "seconds")
          .needs("the end of compression in s")
          .help("  --eoc s    with --volume-history: the end of compression, from which the "
                "delay is\n"
                "             also reported (default: the time of the smallest volume)\n")
          .echo("\nendOfCompression  : %15.6e s\n", EchoWhen::given, 23),
      Row('o', nullptr, "output_dir", K::text, getOption<&Options::outputDirectory>,
          setOption<&Options::outputDirectory>)
          .help("  -o DIR     write the output files into DIR (created if missing), not the "
                "working\n"
                "             directory\n")
          .echo("\noutputDirectory  : %s\n", EchoWhen::changed, 16),
      Row('q', "quiet", nullptr, K::counter, getOption<&Options::quiet>, setOption<&Options::quiet>)
          .help("  -q, --quiet\n"
                "             print only the results: delays, ranked sensitivities, notes, "
                "errors;\n"
                "             -qq only the errors\n"),
      Row(0, "force", "force", K::flag, getOption<&Options::force>, setOption<&Options::force>)
          .help(format("  --force    run a -T outside the mechanism's thermodynamic data, or a -P "
                       "above\n"
                       "             %g atm\n",
                       maxPlausiblePressure))
          .echo("\nforce  : %d\n", EchoWhen::changed, 17)
          .summary("force"),
      Row('h', "help", nullptr, K::info, nullptr, nullptr)
          .help("  -h, --help\n"
                "             print this text and exit\n"),
      Row(0, "version", nullptr, K::info, nullptr, nullptr)
          .help("  --version  print the versions of tausens, Cantera and SUNDIALS and exit\n"),
      Row(0, "limits", nullptr, K::info, nullptr, nullptr)
          .help("  --limits   print the accepted ranges as JSON and exit (with -m: also its -T "
                "range)\n"),
  };
  std::vector<OptionRow> table;
  // Only the finished OptionRow is kept; the builder around it is dropped. The rows are local and
  // not used again, so their strings and word lists can be moved out.
  for (Row& row : rows) table.push_back(std::move(row.r));
  return table;
}

// Lies above every character code, so the number of a long option cannot be mistaken for a letter
// or for getopt's '?'.
const int firstLongOptionValue = 1000;

}  // namespace

const std::vector<OptionRow>& optionTable() {
  // Built once, at the first call, and never changed afterwards. The pointers that the lookups
  // return, and the positions that longOptionValue computes, depend on the elements never moving.
  static const std::vector<OptionRow> table = buildTable();
  return table;
}

const OptionRow* optionById(const std::string& id) {
  for (const OptionRow& row : optionTable()) {
    if (row.id() == id) return &row;
  }
  return nullptr;
}

const OptionRow* optionByKeyword(const std::string& keyword) {
  for (const OptionRow& row : optionTable()) {
    // Rows such as -q and --version have no keyword, and comparing a std::string with a null
    // pointer is undefined, so the pointer is tested first.
    if (row.keyword && keyword == row.keyword) return &row;
  }
  return nullptr;
}

std::string optionName(const OptionRow& row, Spelling spelling) {
  // The keyword is used only for the Python spelling, and a row without one falls through to its
  // command-line form. So -P is "P_atm" in Python and "-P" otherwise, while -q is "-q" in both;
  // the letter wins over the long name "quiet".
  if (spelling == Spelling::python && row.keyword) return row.keyword;
  if (row.letter) return std::string("-") + row.letter;
  return std::string("--") + row.name;
}

std::string optionName(const char* id, Spelling spelling) {
  const OptionRow* row = optionById(id);
  // An id that no row has is returned as it is, so a message can still show it. The id itself must
  // not be null, because the lookup makes a std::string of it.
  return row ? optionName(*row, spelling) : id;
}

int longOptionValue(const OptionRow& row) {
  // The position comes from the row's address, so the reference must be to an element of
  // optionTable() itself; a copy of a row would give a meaningless number. --phi is the fifth row,
  // at index 4, and gets 1004.
  return firstLongOptionValue + static_cast<int>(&row - optionTable().data());
}

const OptionRow* optionOfGetoptValue(int value) {
  const std::vector<OptionRow>& table = optionTable();
  // The inverse of longOptionValue: 1004 gives index 4, the row of --phi. The upper bound keeps a
  // number past the last row from indexing outside the table.
  if (value >= firstLongOptionValue &&
      value < firstLongOptionValue + static_cast<int>(table.size())) {
    return &table[value - firstLongOptionValue];
  }
  for (const OptionRow& row : table) {
    // Rows without a letter hold 0 there, and the first test keeps a value of 0 from matching one
    // of them. getopt's '?' is no row's letter, so it ends in the null return below.
    if (row.letter != 0 && row.letter == value) return &row;
  }
  return nullptr;
}

GetoptTables getoptTables() {
  GetoptTables t;
  for (const OptionRow& row : optionTable()) {
    if (row.letter) {
      t.letters += row.letter;
      // A colon after a letter tells getopt that the option needs an argument. The string thus
      // begins "T:P:m:c:", while a flag such as -v adds its letter alone.
      if (row.takesValue()) t.letters += ':';
    }
    if (row.name) {
      // The null flag pointer makes getopt_long return the last member instead of storing it. A
      // row with both forms gives its letter there, so --help and -h come back as the same 'h';
      // the others give their number from longOptionValue. The name is a pointer into the table's
      // own texts, which outlive the returned tables.
      t.longOptions.push_back({row.name, row.takesValue() ? required_argument : no_argument,
                               nullptr, row.letter ? row.letter : longOptionValue(row)});
    }
  }
  // getopt_long finds the end of the array by an entry of zeros, so this one must stay last.
  t.longOptions.push_back({nullptr, 0, nullptr, 0});
  return t;
}

std::string valueText(const OptionValue& value) {
  // Each get_if matches only the type actually held, so an int is never printed as a double. %g
  // keeps six significant digits: the text is meant for reading, and 0.12345678 would come out as
  // 0.123457.
  if (const double* v = std::get_if<double>(&value)) return format("%g", *v);
  if (const int* v = std::get_if<int>(&value)) return std::to_string(*v);
  if (const bool* v = std::get_if<bool>(&value)) return *v ? "1" : "0";
  // A text is what remains after the three tests. An alternative added to OptionValue needs its
  // own test above, or std::get throws here.
  return std::get<std::string>(value);
}

std::string helpEntry(const OptionRow& row) {
  std::string text = row.help;
  const std::string token = "{default}";
  const size_t at = text.find(token);
  // Info rows have no get function, so a token in their text would be left as it stands.
  if (at != std::string::npos && row.get) {
    // The default is read from a newly made RunRequest through the row's own get, so the help
    // follows the initial values of the structures and needs no second copy of them. The value is
    // in the stored unit and is divided by toSI before it is printed: a default of 2 *
    // oneAtmosphere in a row with that factor would appear as 2.
    OptionValue value = row.get(RunRequest());
    // A default in the unit the user gives.
    if (const double* v = std::get_if<double>(&value)) value = *v / row.toSI;
    text.replace(at, token.size(), valueText(value));
  }
  return text;
}
