/*
 * Checks a request against the rules for its options and turns it into the data of a run.
 * prepareRun copies the options, lets a pressure history replace the end time and first pressure,
 * and checks the request with those values before it imposes a pressure rise or volume history,
 * settles the sensitivity method and sets up the gas. The checks sit in RequestCheck, where the
 * first broken rule prints its message and ends the checking. Later steps change data->options,
 * and the local copy is refreshed from it so that the echo shows what will be used.
 */
#include "run_request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cantera/base/stringUtils.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/input_limits.h"
#include "core/output_directory.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"
#include "pressure/volume_history.h"
#include "reactor/ignition_events.h"
#include "run/gas_setup.h"
#include "run/uncertainty_budget.h"
#include "sensitivity/integration_adjoint.h"

namespace {

// --pressure-rise: the line P (1 + R t) as a pressure history of three rows
// (Steffen's spline of a line is the line itself).
int usePressureRise(UserData* data) {
  Options& o = data->options;
  const double R = o.pressureRise, t1 = o.t1, Patm = o.P / oneAtmosphere;
  // The pressure is a straight line in time, so being positive at the end time is enough for a
  // positive start to stay positive throughout. With R = -50 and t1 = 0.02 the factor is 0 and the
  // run is refused; with R = -40 it is 0.2 and passes. The negated test refuses NaN as well.
  if (!(1.0 + R * t1 > 0.0)) {
    printDiagnostic(
        "Error: a pressure rise of %g 1/s brings the pressure P (1 + R t) to 0 before the end "
        "time %g s\n",
        R, t1);
    return -1;
  }
  std::vector<PressureRow> rows;
  for (int i = 0; i < 3; i++) {
    // The rows fall at 0, t1/2 and t1. For 10 atm, R = 100 and t1 = 0.01 they hold 10, 15 and 20
    // atm, each with the slope 1000 atm/s.
    const double t = t1 * i / 2.0;
    rows.push_back({t, Patm * (1.0 + R * t), Patm * R, 3, i + 1});
  }
  std::optional<PressureHistory> history =
      usePressureRows(rows, {"the pressure rise", "row"}, data->sunctx.get());
  if (!history) return -1;
  // From here the run counts as one with an imposed pressure. This must come after checkRequest,
  // whose facilities() refuses a pressure rise together with imposedPdt.
  o.imposedPdt = true;
  data->history = std::move(history->table);
  return 0;
}

// --volume-history: the file, the end time (-t, or the history's last time)
// and the end of compression (--eoc, or the smallest volume's time).
int useVolumeHistory(UserData* data, const RunRequest& request) {
  Options& o = data->options;
  VolumeTable& v = data->volume;
  const bool endTimeGiven = request.given.count("t") != 0;
  // A negative end time stands for none given; the history's last time then becomes the end time
  // on the next line.
  if (readVolumeHistory(o.volumeHistory, endTimeGiven ? o.t1 : -1.0, &v) != 0) return -1;
  if (!endTimeGiven) o.t1 = v.tLast;
  // A negative value means that no end of compression was given, which is why facilities() refuses
  // a negative one from the user.
  v.endOfCompression = o.endOfCompression >= 0.0 ? o.endOfCompression : v.tSmallest;
  // Compared after both times are settled, because either may have come from the file: a short -t
  // can end the run before the smallest volume is reached.
  if (v.endOfCompression > o.t1) {
    printDiagnostic("Error: the end of compression %g s is after the end time %g s\n",
                    v.endOfCompression, o.t1);
    return -1;
  }
  return 0;
}

const RowSource givenRows = {"the pressure history", "row"};

// atm: the lowest pressure that a value in Pa is suggested as.
const double leastSuggestedPressure = 0.1;

// The checks of one request, with its names for the options.
struct RequestCheck {
  // Held by reference, so the request must outlive the check; checkRequest builds and uses the
  // check within one expression.
  const RunRequest& request;

  std::string name(const char* id) const { return optionName(id, request.spelling); }
  bool python() const { return request.spelling == Spelling::python; }
  bool given(const char* id) const { return request.given.count(id) != 0; }

  // What sets a flag or a word: "-S", "--method adjoint"; "species_sensitivities=True",
  // "method='adjoint'".
  std::string setting(const char* id, const char* word = nullptr) const {
    if (!python()) return word ? name(id) + " " + word : name(id);
    return name(id) + (word ? std::string("='") + word + "'" : "=True");
  }

  // A value as its front end would have given it.
  std::string shown(const OptionValue& value) const {
    const std::string text = valueText(value);
    return python() ? text : "'" + text + "'";
  }

  // Returns false so that a check can print its message and fail in one return statement.
  bool refuse(const std::string& message) const {
    printDiagnostic("Error: %s\n", message.c_str());
    return false;
  }

  bool methods() const {
    const Options& o = request.options;
    if (o.writeSpeciesSensitivities && o.method == SensitivityMethod::adjoint) {
      return refuse(setting("S") +
                    " (species sensitivities) needs the boundary value method: it cannot be "
                    "combined with " +
                    setting("method", "adjoint"));
    }
    if (given("uncertainty") && !o.sensitivity) {
      return refuse(name("uncertainty") +
                    " budgets the delay's uncertainty from the reaction sensitivities: give it "
                    "with " +
                    setting("s"));
    }
    // prepareRun skips loading the uncertainties when the path is empty, so without this test a
    // named but empty file would silently give no budget.
    if (given("uncertainty") && o.uncertaintyFile.empty()) {
      return refuse(name("uncertainty") + " needs a file: an empty path names none");
    }
    if (given("species-top") && !o.writeSpeciesSensitivities) {
      return refuse(name("species-top") + " bounds the species sensitivities: give it with " +
                    setting("S"));
    }
    return true;
  }

  // The composition one way only; the mixture's three together, phi positive.
  bool mixture() const {
    // A caller can fill request.mixture without listing phi, fuel or oxidizer as given, so both
    // are looked at.
    const bool anyOfThree = request.mixture || given("phi") || given("fuel") || given("oxidizer");
    if (!anyOfThree) return true;
    const std::string three = name("phi") + "/" + name("fuel") + "/" + name("oxidizer");
    // An option c that was given but is empty still counts as a second way to state the
    // composition.
    if (!request.composition.empty() || given("c")) {
      return refuse(name("c") + " and " + three +
                    " are alternatives: give the composition one way only");
    }
    const bool someGiven = given("phi") || given("fuel") || given("oxidizer");
    // Applies when at least one of the three was named; a mixture set directly, with none named,
    // is already whole. The loop below lists each absent one: phi and fuel alone report the
    // oxidizer as missing.
    if (someGiven && !(given("phi") && given("fuel") && given("oxidizer"))) {
      std::string m =
          name("phi") + ", " + name("fuel") + " and " + name("oxidizer") + " go together; missing:";
      for (const char* id : {"phi", "fuel", "oxidizer"}) {
        if (!given(id)) m += " " + name(id);
      }
      return refuse(m);
    }
    // Without a mixture phi counts as 0, which the next test refuses, so passing here means that
    // request.mixture is set.
    const double phi = request.mixture ? request.mixture->phi : 0.0;
    if (!std::isfinite(phi) || !(phi > 0.0)) {
      return refuse(name("phi") + " " + optionById("phi")->rule + ", not " + shown(phi));
    }
    return true;
  }

  // Whole numbers at least their least, ranges, texts without a NUL.
  bool tableRules() const {
    for (const OptionRow& row : optionTable()) {
      // A row without a getter has no value to test.
      if (!row.get) continue;
      const OptionValue value = row.get(request);
      // The row's kind must agree with the type its getter returns: std::get throws when the
      // variant holds another type.
      if (row.kind == OptionKind::whole && std::get<int>(value) < row.least) {
        return refuse(optionName(row, request.spelling) + " " + row.rule + ", not " + shown(value));
      }
      // The mechanism, fuel, oxidizer and composition are later passed on as C strings, which stop
      // at the first NUL.
      if (row.kind == OptionKind::text &&
          std::get<std::string>(value).find('\0') != std::string::npos) {
        return refuse(optionName(row, request.spelling) +
                      " contains a NUL character, which would end the text there");
      }
    }
    if (given("m") && request.mechanism.empty()) {
      return refuse(name("m") +
                    " is an empty path: give a mechanism file, or a name on Cantera's data "
                    "path such as gri30.yaml");
    }
    if (given("o") && request.options.outputDirectory.empty()) {
      return refuse(name("o") +
                    " needs a directory: an empty one is not taken for the working "
                    "directory " +
                    (python() ? std::string("(give '.' to write there, None to "
                                            "write nothing to disk)")
                              : "(leave " + name("o") + " out to write there)"));
    }
    return true;
  }

  // Cantera takes an infinite temperature or pressure and fails later, obscurely.
  bool positiveFinite(const char* what, double value, const char* unit) const {
    // An infinity fails the first test and NaN fails both, so later checks can divide and compare
    // these values freely.
    if (std::isfinite(value) && value > 0.0) return true;
    char text[160];
    snprintf(text, sizeof text, "the initial %s must be a positive number of %s, not %g", what,
             unit, value);
    return refuse(text);
  }

  bool within(double value, double lo, double hi, const std::string& what, const char* unit = "",
              const char* besides = "") const {
    // Both bounds are accepted, and NaN fails the comparisons and is refused.
    if (value >= lo && value <= hi) return true;
    char text[400];
    snprintf(text, sizeof text, "%s must be a number%s from %g to %g%s, not %g", what.c_str(), unit,
             lo, hi, besides, value);
    return refuse(text);
  }

  std::string historyName() const {
    return request.pressureHistory ? "the pressure history" : "dPdt.dat";
  }

  bool endTime() const {
    const Options& o = request.options;
    const std::string what = o.imposedPdt
                                 ? "the end time taken from " + historyName() + " (its last time)"
                                 : "the total simulation time (" + name("t") + ")";
    // Tested before the sign, since minus infinity would otherwise pass below as a request for no
    // integration.
    if (!std::isfinite(o.t1)) {
      char text[64];
      snprintf(text, sizeof text, " must be a finite number of seconds, not %g", o.t1);
      return refuse(what + text);
    }
    // Zero and negative times are accepted without a range; a positive one must lie between
    // minEndTime and maxEndTime.
    return o.t1 <= 0.0 || within(o.t1, minEndTime, maxEndTime, what, " of seconds",
                                 " (or 0 or less, for no integration)");
  }

  bool ranges() const {
    for (const OptionRow& row : optionTable()) {
      // A lower bound above the upper one marks a row that has no range. A row with a range must
      // yield a double, or std::get throws.
      if (row.lo > row.hi) continue;
      const double v = std::get<double>(row.get(request));
      if (!within(v, row.lo, row.hi,
                  std::string(row.quantity) + " (" + optionName(row, request.spelling) + ")")) {
        return false;
      }
    }
    return true;
  }

  // A pressure in Pa given where atm are expected is far likelier than a
  // real case above maxPlausiblePressure.
  bool plausiblePressure() const {
    const Options& o = request.options;
    const double atm = o.P / oneAtmosphere;
    // The force option lifts this limit but none of the other checks.
    if (o.force || atm <= maxPlausiblePressure) return true;
    // The value read as Pa, when that is a pressure a run would take.
    std::string meant;
    // o.P was made from a value in atm, so dividing by the atmosphere a second time reads the
    // user's number as Pa. An entry of 500000 gives 500000 / 101325, about 4.935 atm, which is
    // suggested if it lies between leastSuggestedPressure and maxPlausiblePressure.
    const double asPascal = atm / oneAtmosphere;
    if (asPascal >= leastSuggestedPressure && asPascal <= maxPlausiblePressure) {
      char text[96];
      snprintf(text, sizeof text, " Did you mean %.4g atm (%g Pa)?", asPascal, atm);
      meant = text;
    }
    char text[400];
    const std::string force = setting("force");
    // An imposed history supplies the pressure itself, so the message names the history and its
    // first value instead of the pressure option.
    if (o.imposedPdt) {
      snprintf(text, sizeof text,
               "the pressures of %s are in atm; its first, %g atm, is %.3g Pa, above the %g atm "
               "accepted without %s.%s Give %s to run at %g atm anyway",
               historyName().c_str(), atm, o.P, maxPlausiblePressure, force.c_str(), meant.c_str(),
               force.c_str(), atm);
    } else {
      snprintf(text, sizeof text,
               "%s is in atm; %g atm is %.3g Pa, above the %g atm accepted without %s.%s Give "
               "%s to run at %g atm anyway",
               name("P").c_str(), atm, o.P, maxPlausiblePressure, force.c_str(), meant.c_str(),
               force.c_str(), atm);
    }
    return refuse(text);
  }

  // Cantera clips negative amounts to zero silently and fails obscurely on an
  // empty composition; both are the user's to correct.
  bool composition(const std::string& comp) const {
    const char* problem = nullptr;
    std::string detail;
    try {
      double total = 0.0;
      for (const auto& [species, amount] : Cantera::parseCompString(comp)) {
        // Written as a negation so that NaN is refused along with negative amounts. The loop ends
        // at the first bad species, which the message then names.
        if (!(amount >= 0.0) || std::isinf(amount)) {
          problem = "amounts must be non-negative numbers";
          detail = species;
          break;
        }
        total += amount;
      }
      // Each amount may be zero but their sum may not: H2:0,O2:0 passes the loop and is refused
      // here. A problem found in the loop keeps its own message.
      if (!problem && !(total > 0.0)) problem = "no species has a positive amount";
    } catch (std::exception&) {
      problem = "expected species:amount pairs separated by commas, such as H2:1.0,O2:0.5,N2:1.88";
    }
    if (!problem) return true;
    return refuse("composition '" + comp + "'" +
                  (detail.empty() ? "" : " (species '" + detail + "')") + ": " + problem);
  }

  bool compositions() const {
    // With a mixture, request.composition is still empty at this point, since setupMixture fills
    // it in after the checks; the fuel and the oxidizer are judged in its place.
    if (request.mixture) {
      return composition(request.mixture->fuel) && composition(request.mixture->oxidizer);
    }
    return composition(request.composition);
  }

  // The ignition definition named, and one that follows the pressure only
  // where the reactor's volume moves the pressure.
  bool definition() const {
    const IgnitionDefinition& def = request.options.ignition;
    if (!def.valid) {
      // The text is parsed again just to obtain the reason for the refusal; the definition it
      // yields is dropped.
      IgnitionDefinition ignored;
      std::string why;
      parseIgnitionDefinition(def.text, &ignored, &why);
      return refuse(name("ignition") + ": " + why);
    }
    const Options& o = request.options;
    const bool rise = !std::isnan(o.pressureRise);
    // At constant pressure or under an imposed history the pressure does not respond to ignition,
    // so a definition that follows it would have nothing to detect.
    if (followsPressure(def) && !closedReactor(o)) {
      return refuse(name("ignition") + " " + def.text + " follows the pressure, which " +
                    (o.imposedPdt || rise ? "the imposed pressure history sets"
                                          : "a constant-pressure run holds fixed") +
                    ": it needs a closed volume (" + setting("v") + " or " +
                    name("volume-history") + ")");
    }
    return true;
  }

  // The facilities against each other and the modes; the sensitivities of
  // what the boundary value problem cannot pose.
  bool facilities() const {
    const Options& o = request.options;
    // NaN marks a pressure rise that was not given, so a rise of 0 still counts as one and meets
    // the exclusions below.
    const bool rise = !std::isnan(o.pressureRise);
    const bool volume = followsVolumeHistory(o);
    if (rise && o.imposedPdt) {
      return refuse(name("pressure-rise") +
                    " imposes a pressure history of its own: it cannot be combined with " +
                    setting("d"));
    }
    if (rise && o.constantVolume) {
      return refuse(name("pressure-rise") + " imposes the pressure: it cannot be combined with " +
                    setting("v"));
    }
    // Each of these would set the volume or the pressure a second time, in conflict with the
    // volume history.
    if (volume && (o.constantVolume || o.imposedPdt || rise)) {
      return refuse(name("volume-history") +
                    " sets the reactor's volume: it cannot be combined "
                    "with " +
                    setting("v") + ", " + setting("d") + " or " + name("pressure-rise"));
    }
    if (given("eoc") && !volume) {
      return refuse(name("eoc") + " (the end of compression) goes with " + name("volume-history"));
    }
    // Negative values are reserved for an end of compression that was not given; the negated test
    // refuses NaN too.
    if (given("eoc") && !(o.endOfCompression >= 0.0)) {
      return refuse(name("eoc") + " must be a time of at least 0 s");
    }
    if (o.sensitivity && (volume || !isThresholdDefinition(o.ignition))) {
      // When both the volume history and the ignition definition rule out the boundary value
      // problem, the messages name the volume history.
      const std::string what =
          volume ? name("volume-history") : name("ignition") + " " + o.ignition.text;
      // Refused only if the user named the method. When bvp is merely the default, the request
      // passes and prepareRun can switch it to the adjoint.
      if (o.method == SensitivityMethod::bvp && given("method")) {
        return refuse(setting("method", "bvp") + " cannot give the sensitivities with " + what +
                      ": the boundary value problem is posed on the threshold T = Tign at "
                      "constant pressure, constant volume or an imposed pressure; use " +
                      setting("method", "adjoint"));
      }
      if (o.writeSpeciesSensitivities) {
        return refuse(setting("S") + " needs the boundary value method, which " + what +
                      " cannot use");
      }
      if (o.thermoSensitivities) {
        return refuse(setting("thermo") +
                      " follows the threshold's equilibrium temperature: it "
                      "cannot be combined with " +
                      what);
      }
    }
    return true;
  }

  bool all() const {
    const Options& o = request.options;
    // The order matters: definition() rejects an unparsed ignition definition before facilities()
    // relies on it, and the pressure is known to be positive and finite before plausiblePressure()
    // compares it. Evaluation stops at the first failure, so one refusal is printed at most.
    return methods() && definition() && facilities() && mixture() && tableRules() &&
           positiveFinite("temperature", o.T0, "K") &&
           positiveFinite("pressure", o.P / oneAtmosphere, "atm") && endTime() && ranges() &&
           plausiblePressure() && compositions();
  }
};

bool echoed(const OptionRow& row, const RunRequest& request) {
  switch (row.echoWhen) {
    case EchoWhen::always: return true;
    case EchoWhen::given: return request.given.count(row.id()) != 0;
    // A default-constructed request supplies the value to compare with, so an option given
    // explicitly at its default is not echoed.
    case EchoWhen::changed: return row.get(request) != row.get(RunRequest());
    case EchoWhen::never: break;
  }
  return false;
}

// The options' values as the run will use them, `shown` with the
// composition its mixture came to.
void echoInputs(const RunRequest& shown) {
  std::vector<const OptionRow*> rows;
  for (const OptionRow& row : optionTable()) {
    // Pointers to the rows are kept after this loop, so they depend on the table staying in place.
    if (row.echo && echoed(row, shown)) rows.push_back(&row);
  }
  // Rows of equal rank keep their order in the table, which an ordinary sort would not promise.
  std::stable_sort(rows.begin(), rows.end(), [](const OptionRow* a, const OptionRow* b) {
    return a->echoRank < b->echoRank;
  });
  printOut("Required inputs provided:\n");
  for (const OptionRow* row : rows) {
    const OptionValue value = row->get(shown);
    // Each echo text is a printf format, and its conversion must fit the type held here: a
    // floating-point one for a double, an integer one for an int or a bool, and a string one for
    // text.
    if (const double* v = std::get_if<double>(&value)) {
      printOut(row->echo, *v);
    } else if (const int* v = std::get_if<int>(&value)) {
      printOut(row->echo, *v);
    } else if (const bool* v = std::get_if<bool>(&value)) {
      printOut(row->echo, static_cast<int>(*v));
    } else {
      printOut(row->echo, std::get<std::string>(value).c_str());
    }
  }
  printOut("Proceeding...\n\n");
}

// Options this run takes that change nothing in it: a note each, and the
// run goes on.
void noteIdleOptions(const RunRequest& request) {
  const Options& o = request.options;
  auto given = [&](const char* id) { return request.given.count(id) != 0; };
  // Without sensitivities there is at most the note about the method, and the tests below are not
  // reached.
  if (!o.sensitivity) {
    if (given("method")) {
      printDiagnostic(
          "Note: %s chooses how %s finds the sensitivities: without %s it has no effect\n",
          optionName("method", request.spelling).c_str(), optionName("s", request.spelling).c_str(),
          optionName("s", request.spelling).c_str());
    }
    return;
  }
  // The boundary value method uses both the grid and the budget, so neither is idle there.
  if (o.method != SensitivityMethod::adjoint) return;
  const std::string adjoint = optionName("method", request.spelling) + " adjoint";
  if (given("g")) {
    printDiagnostic(
        "Note: %s sets the grid of the boundary value problem, which %s does not solve: it has "
        "no effect on the sensitivities\n",
        optionName("g", request.spelling).c_str(), adjoint.c_str());
  }
  if (given("bvp-budget")) {
    printDiagnostic(
        "Note: %s bounds the boundary value solve, which %s does not make: it has no effect\n",
        optionName("bvp-budget", request.spelling).c_str(), adjoint.c_str());
  }
}

}  // namespace

bool checkRequest(const RunRequest& request) { return RequestCheck{request}.all(); }

int prepareRun(UserData* data, const RunRequest& request) {
  // The run works on its own copy: later adjustments go into data->options and leave the caller's
  // request as it was.
  data->options = request.options;
  if (data->outputs.memory == nullptr && !settleOutputDirectory(data)) {
    return -1;
  }
  if (data->options.imposedPdt) {
    std::optional<PressureHistory> history =
        request.pressureHistory
            ? usePressureRows(*request.pressureHistory, givenRows, data->sunctx.get())
            : readPressureHistory(data->sunctx.get());
    if (!history) return -1;
    // The end time and the first pressure are separate members of the history, so they can still
    // be read after its table has been moved out.
    data->history = std::move(history->table);
    data->options.t1 = history->endTime;
    data->options.P = history->firstPressure;
  }
  // The rules hold for the end time and first pressure of the history.
  RunRequest used = request;
  used.options = data->options;
  if (!checkRequest(used)) {
    return -1;
  }
  noteIdleOptions(used);
  // Recorded before the method may be switched below, so that a method the user chose can still be
  // told from a default.
  data->options.methodGiven = request.given.count("method") != 0;
  Options& o = data->options;
  // Both calls follow checkRequest, which has ruled out a pressure rise together with a volume
  // history, so at most one of them applies. Either may change data->options, which o refers to.
  if (!std::isnan(o.pressureRise) && usePressureRise(data) != 0) return -1;
  if (followsVolumeHistory(o) && useVolumeHistory(data, request) != 0) return -1;
  // A bvp found here for a volume history or a definition other than the threshold is the default,
  // because facilities() has refused one that was named.
  if (o.sensitivity && adjointOfDefinition(o) && o.method == SensitivityMethod::bvp) {
    printDiagnostic(
        "Note: -s with %s takes the adjoint of the time integration (--method adjoint): the "
        "boundary value problem is the threshold's\n",
        followsVolumeHistory(o) ? "a volume history" : ("--ignition " + o.ignition.text).c_str());
    o.method = SensitivityMethod::adjoint;
  }
  // Brings in an end time from the volume history and a switched method, so that the echo reports
  // them.
  used.options = o;
  const char* mech = request.mechanism.c_str();
  // Writes the composition the mixture comes to into used.composition, which both the echo and
  // setupGas read; it must therefore run before them. Without a mixture the request's own
  // composition stays there.
  if (request.mixture &&
      setupMixture(data, mech, request.mixture->phi, request.mixture->fuel.c_str(),
                   request.mixture->oxidizer.c_str(), &used.composition) != 0) {
    return -1;
  }
  // Printed before the gas is set up, so a failure in setupGas appears after the inputs that led
  // to it.
  echoInputs(used);
  if (setupGas(data, mech, used.composition.c_str()) != 0) return -1;
  if (!data->options.uncertaintyFile.empty() && !loadRateUncertainties(data)) return -1;
  // The last step's status becomes the result of the whole preparation.
  return resolveIgnitionTarget(data);
}
