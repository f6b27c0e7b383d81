/*
 * Turns the text of an ignition option into a definition by trying fixed words and prefixes in
 * turn. The branch taken sets the kind; what follows a colon becomes a rise in K, a quantity or a
 * species name. The result is built in a local and copied to the caller only on success, so a
 * refused text leaves *def as it was and a message in *why.
 */
#include "ignition_definition.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const ignitionDefinitionList =
    "T-threshold, T-rise:DT, max-dTdt, max-dPdt, max:X, max-slope:X, half-max:X, first-stage or "
    "extrapolated:Q (Q = T, P or a species X)";

namespace {

bool startsWith(const std::string& s, const char* head, std::string* rest) {
  const std::string h = head;
  if (s.compare(0, h.size(), h) != 0) return false;
  *rest = s.substr(h.size());
  return true;
}

bool species(const std::string& name, const std::string& text, IgnitionDefinition* def,
             std::string* why) {
  if (name.empty()) {
    *why = "'" + text + "' names no species after its ':'";
    return false;
  }
  def->species = name;
  def->quantity = IgnitionQuantity::species;
  return true;
}

}  // namespace

bool parseIgnitionDefinition(const std::string& text, IgnitionDefinition* def, std::string* why) {
  IgnitionDefinition d;
  d.text = text;
  std::string rest;
  bool ok = true;
  if (text == "T-threshold") {
    d.kind = IgnitionKind::threshold;
  } else if (text == "max-dTdt" || text == "max-dPdt") {
    d.kind = IgnitionKind::maxRate;
    d.quantity = text == "max-dTdt" ? IgnitionQuantity::temperature : IgnitionQuantity::pressure;
  } else if (text == "first-stage") {
    d.kind = IgnitionKind::firstStage;
  } else if (startsWith(text, "T-rise:", &rest)) {
    d.kind = IgnitionKind::rise;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older value would make a
    // good number look bad.
    errno = 0;
    d.rise = rest.empty() ? NAN : strtod(rest.c_str(), &end);
    // The empty case is tested first because end is still null then. For 400K, end stops at the K;
    // 1e999 overflows and sets errno; nan fails isfinite.
    if (rest.empty() || *end != '\0' || errno != 0 || !std::isfinite(d.rise) || !(d.rise > 0.0)) {
      *why = "T-rise takes a positive temperature rise in K, as in T-rise:400, not '" + rest + "'";
      return false;
    }
  } else if (startsWith(text, "max-slope:", &rest)) {
    d.kind = IgnitionKind::maxSlope;
    ok = species(rest, text, &d, why);
  } else if (startsWith(text, "half-max:", &rest)) {
    d.kind = IgnitionKind::halfMax;
    ok = species(rest, text, &d, why);
  } else if (startsWith(text, "max:", &rest)) {
    d.kind = IgnitionKind::peak;
    ok = species(rest, text, &d, why);
  } else if (startsWith(text, "extrapolated:", &rest)) {
    d.kind = IgnitionKind::extrapolated;
    if (rest == "T" || rest == "P") {
      // T and P are tried before species names, so extrapolated:P follows the pressure even if a
      // species is called P.
      d.quantity = rest == "T" ? IgnitionQuantity::temperature : IgnitionQuantity::pressure;
    } else {
      ok = species(rest, text, &d, why);
    }
  } else {
    *why = std::string("'") + text + "' is not an ignition definition: give one of " +
           ignitionDefinitionList;
    return false;
  }
  if (ok) *def = d;
  return ok;
}
